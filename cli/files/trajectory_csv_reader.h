// Streaming reader of a trajectory CSV: header t,z,z1,z2,z3,z4,z5, then one
// sample a line with strictly increasing, finite time and finite z..z5
// (unless the user asked for non-finite values to pass). A regular file is
// mapped and walked through once, its pages released behind the reader;
// anything else (a pipe, standard input) is read through one large buffer.
// Either way nothing is kept per row, so memory stays flat however long the
// file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "trajectory_sample.h"

namespace drive {

class TrajectoryCsvReader final : public TrajectorySource {
public:
    static constexpr std::size_t defaultCapacity = std::size_t{1} << 20;

    // "-" reads standard input. Throws UserError if the file cannot be opened
    // or its header is not the expected one. `capacity` is the buffer size
    // for input that cannot be mapped, and so its longest line.
    explicit TrajectoryCsvReader(const std::string& path, std::size_t capacity = defaultCapacity,
                                 bool mapRegularFiles = true);
    ~TrajectoryCsvReader() override;
    TrajectoryCsvReader(const TrajectoryCsvReader&) = delete;
    TrajectoryCsvReader& operator=(const TrajectoryCsvReader&) = delete;

    // inf and nan among z..z5 are refused with the line and column unless
    // allowed here; a non-finite time is refused always.
    void allowNonFinite(bool allowed) { nonFiniteAllowed_ = allowed; }

    bool next(TrajectorySample& sample) override;
    std::string sampleOrigin() const override;
    // How much of the input has been read, from 0 to 1, or nullopt when its
    // size is not known (a pipe).
    std::optional<double> fractionRead() const;
    const std::array<std::string_view, 1 + trajectoryOrder>* sampleText() const override {
        return textIsExact_ ? &text_ : nullptr;
    }

    const std::string& name() const { return name_; }
    std::uint64_t lineNumber() const { return lineNumber_; }

private:
    // The next line without its terminator, or false at the end of the file.
    bool nextLine(const char*& first, const char*& last);
    bool nextMappedLine(const char*& first, const char*& last);
    bool nextBufferedLine(const char*& first, const char*& last);
    bool fill();
    void parseRow(const char* first, const char* last, TrajectorySample& sample);
    [[noreturn]] void failField(const char* lineStart, const char* lineEnd, const char* fieldStart,
                                std::size_t column, bool outOfRange) const;
    [[noreturn]] void fail(const char* lineStart, const char* where, const std::string& message) const;
    [[noreturn]] void failLine(const std::string& message) const;

    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;

    // A mapped regular file.
    const char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::size_t mapCursor_ = 0;
    std::size_t mapReleased_ = 0;  // pages before this offset are given back

    // Buffered reading of anything else.
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last byte read
    bool endOfFile_ = false;
    std::uint64_t bytesRead_ = 0;     // by read(), in all
    std::optional<std::uint64_t> inputSize_;  // of a regular file

    bool nonFiniteAllowed_ = false;

    std::uint64_t lineNumber_ = 0;
    bool havePrevious_ = false;
    double previousTime_ = 0.0;
    std::array<std::string_view, 1 + trajectoryOrder> text_{};
    bool textIsExact_ = false;
};

}  // namespace drive
