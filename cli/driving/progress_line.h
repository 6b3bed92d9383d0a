// The line on a terminal that tells how a long run is getting on: samples
// done of the total, the rate and the time left. It appears only once the
// run has lasted about a second, is redrawn a few times a second in place,
// and is wiped when the run ends or fails, so that it never stays among what
// the program prints. The pipeline ticks it once a sample; the clock is read
// only every few thousand samples, so that it costs the run nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace drive {

class ProgressLine {
public:
    // How far along the run is: the number of samples when it is known, or
    // the fraction of the input read so far (nullopt when not known either).
    struct Extent {
        std::optional<std::uint64_t> samples;
        std::function<std::optional<double>()> fractionRead;
    };

    // Draws on `terminalFd`; -1 draws nothing at all.
    ProgressLine(int terminalFd, Extent extent);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(std::uint64_t samples = 1) {
        done_ += samples;
        if (done_ >= nextLook_) [[unlikely]] look();
    }
    // Wipes the line, if one was drawn.
    void finish() noexcept;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t samplesBetweenLooks = 4096;

    void look();
    void draw(Clock::time_point now);

    int fd_;
    Extent extent_;
    std::uint64_t done_ = 0;
    std::uint64_t nextLook_;
    Clock::time_point start_;
    Clock::time_point nextDraw_;
    bool drawn_ = false;
};

}  // namespace drive
