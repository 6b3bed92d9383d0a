#include "commands/limits_exceeded.h"

#include "number_text.h"

namespace drive {
namespace {

std::string figure(double value) {
    return significantFigures(value, 9);
}

}  // namespace

std::string violationLine(const LimitVerdict& verdict, double peakTime) {
    const std::string unit(signalUnit(verdict.limit.signal));
    if (verdict.limit.signal == DriveSignal::rmsCurrent) {
        return std::string(signalName(verdict.limit.signal)) + " limit " + figure(verdict.limit.value) + " " + unit +
               " exceeded: " + figure(verdict.peak) + " " + unit + " over the run to t = " + figure(verdict.t) + " s";
    }
    return std::string(signalName(verdict.limit.signal)) + " limit " + figure(verdict.limit.value) + " " + unit +
           " exceeded: peak " + figure(verdict.peak) + " " + unit + " at t = " + figure(peakTime) +
           " s, first above the limit at t = " + figure(verdict.t) + " s";
}

void requireLimitsMet(const std::vector<LimitVerdict>& verdicts, const std::array<Peak, driveSignalCount>& peaks) {
    std::vector<std::string> lines;
    for (const LimitVerdict& verdict : verdicts) {
        if (!verdict.ok) lines.push_back(violationLine(verdict, peaks[static_cast<std::size_t>(verdict.limit.signal)].t));
    }
    if (!lines.empty()) throw LimitsExceeded(std::move(lines));
}

}  // namespace drive
