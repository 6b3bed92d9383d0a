#include "commands/limits_exceeded.h"

#include <cstdio>

namespace drive {
namespace {

std::string figure(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

std::string violationLine(const LimitVerdict& verdict, double peakTime) {
    const std::string unit(signalUnit(verdict.limit.signal));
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
