// The end of a run whose outputs are complete but whose drive broke a limit:
// not a mistake of the user's, so it has an exit status of its own (3), and
// one line of its own for every limit broken.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "drive_limits.h"

namespace drive {

inline constexpr int limitsExceededExit = 3;

class LimitsExceeded : public std::runtime_error {
public:
    explicit LimitsExceeded(std::vector<std::string> lines)
        : std::runtime_error(lines.empty() ? std::string("a limit is exceeded") : lines.front()),
          lines_(std::move(lines)) {}
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// "current limit 40 A exceeded: peak 47.9 A at t = 0.3 s, first above it at t = 0.21 s";
// "rms_current limit 10 A exceeded: 12.5 A over the run to t = 1.5 s"
std::string violationLine(const LimitVerdict& verdict, double peakTime);

// Throws LimitsExceeded naming each verdict that failed; nothing when all hold.
void requireLimitsMet(const std::vector<LimitVerdict>& verdicts, const std::array<Peak, driveSignalCount>& peaks);

}  // namespace drive
