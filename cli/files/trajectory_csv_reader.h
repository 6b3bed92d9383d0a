// Streaming reader of a trajectory CSV: a header that names the columns
// t,z,z1,z2,z3,z4,z5 in any order among others (trajectory_header.h), then one
// sample a line with strictly increasing, finite time and finite z..z5
// (unless the user asked for non-finite values to pass). A regular file is
// mapped and walked through once, its pages released behind the reader;
// anything else (a pipe, standard input) is read through buffers of a fixed
// size, which is then also the longest line it takes. Either way nothing is
// kept per row, so memory stays flat however long the file.
//
// The rows come out in batches (nextBatch), or as chunks of raw lines
// (nextChunk) for workers that parse them on their own, each from its
// chunk's start, with the same parser (trajectory_rows.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "files/sample_batch.h"
#include "files/trajectory_rows.h"

namespace drive {

// A piece of the input that ends at a line boundary (or at the end of the
// input), and what stopped the reader right after it, if anything.
struct TrajectoryChunk {
    const char* first = nullptr;
    const char* last = nullptr;
    // The chunk's own bytes for input that cannot be mapped: `capacity`
    // bytes, allocated on first use and then reused.
    std::unique_ptr<char[]> storage;

    enum class Stop { none, lineTooLong, readFailed };
    Stop stop = Stop::none;
    // Its message (whole for readFailed; lineTooLong belongs to the line
    // after the chunk's lines, whose number only the chunk's reader knows).
    RowFault stopFault;
};

class TrajectoryCsvReader final : public SampleBatchSource {
public:
    static constexpr std::size_t defaultCapacity = std::size_t{1} << 20;

    // "-" reads standard input. Throws UserError if the file cannot be opened
    // or its header lacks a column. `capacity` is the buffer size
    // for input that cannot be mapped, and so its longest line.
    explicit TrajectoryCsvReader(const std::string& path, std::size_t capacity = defaultCapacity,
                                 bool mapRegularFiles = true);
    ~TrajectoryCsvReader() override;
    TrajectoryCsvReader(const TrajectoryCsvReader&) = delete;
    TrajectoryCsvReader& operator=(const TrajectoryCsvReader&) = delete;

    // inf and nan among z..z5 are refused with the line and column unless
    // allowed here; a non-finite time is refused always.
    // `keepingOption`: the command's option that allows them, named where
    // one is refused (none where the command has no such option).
    void allowNonFinite(bool allowed, const char* keepingOption = nullptr) {
        nonFiniteAllowed_ = allowed;
        keepingOption_ = keepingOption;
    }
    bool nonFiniteAllowed() const { return nonFiniteAllowed_; }
    // The rules of this file's rows: its columns as its header named them.
    // Valid while the reader lives.
    RowRules rowRules() const { return {nonFiniteAllowed_, plainLayout_ ? nullptr : &layout_, keepingOption_}; }

    bool nextBatch(SampleBatch& batch) override;
    std::string sampleOrigin(const SampleBatch& batch, std::size_t k) const override {
        return name_ + ":" + std::to_string(batch.lines[k]);
    }

    // The input after the header as chunks of whole lines: of about
    // `chunkBytes` from a mapped file, of up to `capacity` bytes (in
    // chunk.storage) otherwise. False at the end of the input. Faults of
    // reading itself come as chunk.stop, in their place after the lines
    // before them. Not to be mixed with nextBatch.
    bool nextChunk(TrajectoryChunk& chunk, std::size_t chunkBytes);
    // Lets the kernel drop the mapped pages before `position` (a chunk's
    // end) once they are done with.
    void releaseBefore(const char* position);
    // How much of the input has been read, from 0 to 1, or nullopt when its
    // size is not known (a pipe).
    std::optional<double> fractionRead() const;

    // The first rows whose derivative columns do not fit (derivative_fit.h),
    // as nextBatch met them or as the chunks' reader notes them, in order.
    std::optional<DerivativeMisfit> derivativeMisfit() const { return order_.fit.confirmed(); }
    void noteFit(const DerivativeFit& chunk, std::uint64_t linesBefore) { order_.fit.append(chunk, linesBefore); }
    // The first row of the next chunk, for the misfit that ends at the last
    // row noted.
    void seeNextRow(double t, const std::array<double, trajectoryOrder>& z) { order_.fit.seeNext(t, z); }

    const std::string& name() const { return name_; }
    // Lines read so far by the header check and nextBatch.
    std::uint64_t lineNumber() const { return lineNumber_; }

private:
    // The header line without its terminator, or false for an empty input.
    bool headerLine(const char*& first, const char*& last);
    // The next run of whole lines for nextBatch, or false at the end.
    bool nextText();
    bool fill();
    // read(2) of up to `size` bytes, again when interrupted, keeping count
    // of the bytes and of the end of the input; a failure's errno is left
    // for the caller, who decides whether it ends the run now.
    ssize_t readSome(char* into, std::size_t size);
    // The message for the system's refusal to open, examine or read the input.
    std::string readFailure(int error) const;
    [[noreturn]] void failLine(const std::string& message) const;
    // Unmaps the file and closes the descriptor the reader opened.
    void release();

    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;

    // A mapped regular file: [cursor_, mapEnd_) is still to be read.
    const char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::size_t mapReleased_ = 0;  // pages before this offset are given back

    // Buffered reading of anything else: [begin_, end_) is read but not yet
    // taken; after the header, only a line's unfinished start.
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool endOfFile_ = false;
    std::uint64_t bytesRead_ = 0;     // by read(), in all
    std::optional<std::uint64_t> inputSize_;  // of a regular file

    bool nonFiniteAllowed_ = false;
    const char* keepingOption_ = nullptr;
    ColumnLayout layout_;
    bool plainLayout_ = true;

    // nextBatch: the text being parsed and where parsing stands in it.
    const char* cursor_ = nullptr;
    const char* textEnd_ = nullptr;
    std::uint64_t lineNumber_ = 0;
    TimeOrder order_;
    std::optional<RowFault> pendingFault_;  // met after a batch's last row
};

}  // namespace drive
