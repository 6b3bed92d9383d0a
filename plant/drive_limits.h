// What an amplifier and a motor can take: bounds on the magnitudes of the
// drive's four signals, and the verdict of a simulated run against them.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace drive {

// The signals the check follows, each with the name a limit is given by and
// its SI unit.
enum class DriveSignal : std::size_t { voltage = 0, current, speed, trackingError };
inline constexpr std::size_t driveSignalCount = 4;
inline constexpr std::array<DriveSignal, driveSignalCount> driveSignals = {
    DriveSignal::voltage, DriveSignal::current, DriveSignal::speed, DriveSignal::trackingError};

std::string_view signalName(DriveSignal signal);  // "voltage", "current", "speed", "error"
std::string_view signalUnit(DriveSignal signal);  // "V", "A", "rad/s", "m"
std::optional<DriveSignal> signalNamed(std::string_view name);

// |signal| must stay at or below `value` over the whole run.
struct Limit {
    DriveSignal signal;
    double value;
};
using Limits = std::vector<Limit>;  // at most one per signal

// A signal's largest magnitude and where it was reached.
struct Peak {
    double value = 0.0;  // largest magnitude seen (nan once a nan was seen)
    double t = 0.0;      // time where it was seen
    bool seen = false;   // the first offer is taken whatever it is: a zero peak has a time in the run
    // Inline: offered at every sample of every check.
    void offer(double magnitude, double time) {
        if (seen && std::isnan(value)) return;
        if (!seen || std::isnan(magnitude) || magnitude > value) {
            value = magnitude;
            t = time;
            seen = true;
        }
    }
};

struct LimitVerdict {
    Limit limit;
    double peak = 0.0;
    // The first time the limit was exceeded, or the time of the peak when it
    // holds.
    double t = 0.0;
    bool ok = true;
};

// The first time each watched signal went above its limit, if it did.
using FirstViolations = std::array<std::optional<double>, driveSignalCount>;

std::vector<LimitVerdict> judgeLimits(const std::array<Peak, driveSignalCount>& peaks,
                                      const FirstViolations& firstViolations, const Limits& limits);

bool allMet(const std::vector<LimitVerdict>& verdicts);

}  // namespace drive
