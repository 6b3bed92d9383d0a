/*
 * Turns the peaks and first crossings of a run into one verdict per limit, and maps signals to and
 * from the names and units that limits are given in. The texts, peaks and crossings share one
 * index, the DriveSignal value.
 */
#include "drive_limits.h"

#include <cmath>

namespace drive {
namespace {

struct SignalText {
    std::string_view name, unit;
};

// Rows follow DriveSignal's values; one out of place would give a signal another's name and unit.
constexpr std::array<SignalText, driveSignalCount> signalTexts = {{
    {"voltage", "V"},
    {"current", "A"},
    {"speed", "rad/s"},
    {"error", "m"},
    {"torque", "N m"},
    {"power", "W"},
    {"acceleration", "m/s^2"},
    {"rms_current", "A"},
}};

const SignalText& textOf(DriveSignal signal) {
    return signalTexts[static_cast<std::size_t>(signal)];
}

}  // namespace

std::string_view signalName(DriveSignal signal) { return textOf(signal).name; }
std::string_view signalUnit(DriveSignal signal) { return textOf(signal).unit; }

std::optional<DriveSignal> signalNamed(std::string_view name) {
    for (DriveSignal signal : driveSignals) {
        if (signalName(signal) == name) return signal;
    }
    return std::nullopt;
}

std::vector<LimitVerdict> judgeLimits(const std::array<Peak, driveSignalCount>& peaks,
                                      const FirstViolations& firstViolations, const Limits& limits) {
    std::vector<LimitVerdict> verdicts;
    for (const Limit& limit : limits) {
        const auto index = static_cast<std::size_t>(limit.signal);
        const Peak& peak = peaks[index];
        // A peak equal to the limit passes. With limit 10, a peak of 12 at 3 s that first crossed
        // at 2 s fails with t = 2.
        LimitVerdict verdict{limit, peak.value, peak.t, peak.value <= limit.value};
        // A nan peak fails every limit: nothing is known to hold.
        if (!verdict.ok && firstViolations[index]) verdict.t = *firstViolations[index];
        verdicts.push_back(verdict);
    }
    return verdicts;
}

// An empty list counts as met.
bool allMet(const std::vector<LimitVerdict>& verdicts) {
    for (const LimitVerdict& verdict : verdicts) {
        if (!verdict.ok) return false;
    }
    return true;
}

}  // namespace drive
