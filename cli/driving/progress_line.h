// The line on a terminal that tells how a long run is getting on: samples
// done of the total, the rate and the time left. It appears only once the
// run has lasted about a second, is redrawn a few times a second in place,
// and is wiped when the run ends or fails, so that it never stays among what
// the program prints. The pipeline ticks it once a sample; the clock is read
// only every few thousand samples, so that it costs the run nothing. Work
// whose units take milliseconds each (a plan's moves, a study's samples)
// reports its count with showDone instead, which looks at the clock every
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace drive {

// Who speaks on the line and what it counts: "drive-voltage: 1200 of 5000
// samples", "plan: 17 moves".
struct ProgressWording {
    std::string speaker = "drive-voltage";
    std::string unit = "samples";
};

class ProgressLine {
public:
    // How far along the run is: the number of samples when it is known, or
    // the fraction of the input read so far (nullopt when not known either).
    struct Extent {
        std::optional<std::uint64_t> samples;
        std::function<std::optional<double>()> fractionRead;
    };

    // Draws on `terminalFd`; -1 draws nothing at all.
    ProgressLine(int terminalFd, Extent extent, ProgressWording wording = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(std::uint64_t samples = 1) {
        done_ += samples;
        if (done_ >= nextLook_) [[unlikely]] look();
    }
    // `done` units in all so far.
    void showDone(std::uint64_t done);
    // Text after the count and rate, say the best answer so far.
    void setDetail(std::string detail) { detail_ = std::move(detail); }
    // Wipes the line, if one was drawn.
    void finish() noexcept;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t samplesBetweenLooks = 4096;

    void look();
    void draw(Clock::time_point now);

    int fd_;
    Extent extent_;
    ProgressWording wording_;
    std::string detail_;
    std::uint64_t done_ = 0;
    std::uint64_t nextLook_;
    Clock::time_point start_;
    Clock::time_point nextDraw_;
    bool drawn_ = false;
};

}  // namespace drive
