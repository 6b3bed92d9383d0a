/*
 * Turns failed verdicts into the lines a LimitsExceeded carries. requireLimitsMet gathers a line
 * for each failure before it throws, so one run reports them all, and violationLine words each
 * from the verdict and its signal's peak time.
 */
#include "commands/limits_exceeded.h"

#include "number_text.h"

namespace drive {

std::string violationLine(const LimitVerdict& verdict, double peakTime) {
    const std::string unit(signalUnit(verdict.limit.signal));
    // An rms figure belongs to the whole run up to t, not to a moment, so peakTime goes unused
    // here.
    if (verdict.limit.signal == DriveSignal::rmsCurrent) {
        return std::string(signalName(verdict.limit.signal)) + " limit " + reportedFigure(verdict.limit.value) + " " +
               unit + " exceeded: " + reportedFigure(verdict.peak) + " " + unit + " over the run to t = " +
               reportedFigure(verdict.t) + " s";
    }
    return std::string(signalName(verdict.limit.signal)) + " limit " + reportedFigure(verdict.limit.value) + " " +
           unit + " exceeded: peak " + reportedFigure(verdict.peak) + " " + unit + " at t = " +
           reportedFigure(peakTime) + " s, first above the limit at t = " + reportedFigure(verdict.t) + " s";
}

void requireLimitsMet(const std::vector<LimitVerdict>& verdicts, const std::array<Peak, driveSignalCount>& peaks) {
    std::vector<std::string> lines;
    for (const LimitVerdict& verdict : verdicts) {
        // The signal's enum value is the index, so peaks must be in the order of DriveSignal.
        if (!verdict.ok) lines.push_back(violationLine(verdict, peaks[static_cast<std::size_t>(verdict.limit.signal)].t));
    }
    if (!lines.empty()) throw LimitsExceeded(std::move(lines));
}

}  // namespace drive
