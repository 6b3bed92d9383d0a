/*
 * Draws a one-line progress report on a terminal and redraws it in place. Counts come in through
 * advance or showDone, and look decides by the clock whether draw may write. The sample threshold
 * nextLook_ doubles as the off switch: at its maximum value nothing is drawn, which is how both a
 * negative descriptor and a finished line stay silent.
 */
#include "driving/progress_line.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>

namespace drive {
namespace {

constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto redrawInterval = std::chrono::milliseconds(250);

// Carriage return, the text, and "erase to the end of the line" for what a
// longer earlier line left.
constexpr const char* returnToStart = "\r";
constexpr const char* eraseToEnd = "\x1b[K";

std::string rateText(double perSecond, const std::string& unit) {
    char text[48];
    if (perSecond >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f M ", perSecond / 1e6);
    } else if (perSecond >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f k ", perSecond / 1e3);
    } else if (perSecond >= 10) {
        std::snprintf(text, sizeof text, "%.0f ", perSecond);
    } else {
        std::snprintf(text, sizeof text, "%.2g ", perSecond);
    }
    return text + unit + "/s";
}

// Seconds and minutes round up, so work still to do never shows as 0: 0.3 gives "1 s", and 100
// gives "2 min" (1.67 rounded up).
std::string durationText(double seconds) {
    char text[48];
    if (seconds < 100) {
        std::snprintf(text, sizeof text, "%.0f s", std::ceil(seconds));
    } else if (seconds < 6000) {
        std::snprintf(text, sizeof text, "%.0f min", std::ceil(seconds / 60));
    } else {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    }
    return text;
}

void writeAll(int fd, const std::string& text) noexcept {
    std::size_t done = 0;
    while (done < text.size()) {
        // A short write is legal, so the loop goes on from the first byte not yet taken.
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;  // a terminal that refuses is no reason to stop the run
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

ProgressLine::ProgressLine(int terminalFd, Extent extent, ProgressWording wording)
    : fd_(terminalFd),
      extent_(std::move(extent)),
      wording_(std::move(wording)),
      nextLook_(terminalFd < 0 ? std::numeric_limits<std::uint64_t>::max() : samplesBetweenLooks),
      start_(Clock::now()),
      nextDraw_(start_ + quietStart) {}

ProgressLine::~ProgressLine() {
    finish();
}

// Safe to call more than once: drawn_ is cleared after the wipe, so the destructor's call after an
// explicit one writes nothing.
void ProgressLine::finish() noexcept {
    if (drawn_) writeAll(fd_, std::string(returnToStart) + eraseToEnd);
    drawn_ = false;
    nextLook_ = std::numeric_limits<std::uint64_t>::max();
}

void ProgressLine::showDone(std::uint64_t done) {
    done_ = done;
    // look() would set a new threshold and so switch a finished or disabled line back on.
    if (nextLook_ == std::numeric_limits<std::uint64_t>::max()) return;
    look();
}

void ProgressLine::look() {
    nextLook_ = done_ + samplesBetweenLooks;
    const Clock::time_point now = Clock::now();
    if (now < nextDraw_) return;
    // Counted from now rather than from the missed due time, so a long pause is not followed by a
    // burst of redraws.
    nextDraw_ = now + redrawInterval;
    draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
    // At least quietStart has passed by the first draw, so the division below is never by zero.
    // The rate is the average since the start.
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(done_) / elapsed;
    std::optional<double> total;
    bool estimated = false;
    if (extent_.samples) {
        total = static_cast<double>(*extent_.samples);
    } else if (extent_.fractionRead) {
        const auto fraction = extent_.fractionRead();
        if (fraction && *fraction > 0) {
            // With 3000 samples done and a quarter of the input read, the total is taken as 12000.
            total = static_cast<double>(done_) / *fraction;
            estimated = true;
        }
    }
    std::string line = std::string(returnToStart) + wording_.speaker + ": " + std::to_string(done_);
    if (total) {
        char share[96];
        std::snprintf(share, sizeof share, " of %s%.0f ", estimated ? "about " : "", *total);
        line += share + wording_.unit;
        // Rounded down so that 100 % appears only when the count reaches the total: 4999 of 5000
        // shows 99 %.
        std::snprintf(share, sizeof share, " (%.0f %%)", std::floor(100.0 * static_cast<double>(done_) / *total));
        line += share;
    } else {
        line += " " + wording_.unit;
    }
    line += ", " + rateText(rate, wording_.unit);
    if (total && rate > 0) line += ", " + durationText(std::max(0.0, *total - static_cast<double>(done_)) / rate) + " left";
    if (!detail_.empty()) line += "; " + detail_;
    line += eraseToEnd;
    writeAll(fd_, line);
    drawn_ = true;
}

}  // namespace drive
