// What an amplifier, a motor and a machine can take: bounds on the
// magnitudes of the drive's signals (and on the motor's rms current, its
// heating), and the verdict of a simulated run against them.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace drive {

// The signals the check follows, each with the name a limit is given by and
// its SI unit: V, I, omega and x - z; the motor's torque K I, the power V I
// that the amplifier delivers, the mass's acceleration v'; and the rms of I
// over the run, which is not a signal at an instant but is limited as one.
enum class DriveSignal : std::size_t {
    voltage = 0,
    current,
    speed,
    trackingError,
    torque,
    power,
    acceleration,
    rmsCurrent
};
inline constexpr std::size_t driveSignalCount = 8;
inline constexpr std::array<DriveSignal, driveSignalCount> driveSignals = {
    DriveSignal::voltage, DriveSignal::current, DriveSignal::speed,        DriveSignal::trackingError,
    DriveSignal::torque,  DriveSignal::power,   DriveSignal::acceleration, DriveSignal::rmsCurrent};
// Those with a value at each instant, whose peak is the largest magnitude.
inline constexpr std::size_t instantSignalCount = 7;
inline constexpr std::array<DriveSignal, instantSignalCount> instantSignals = {
    DriveSignal::voltage, DriveSignal::current, DriveSignal::speed,       DriveSignal::trackingError,
    DriveSignal::torque,  DriveSignal::power,   DriveSignal::acceleration};

// "voltage", "current", "speed", "error", "torque", "power", "acceleration", "rms_current"
std::string_view signalName(DriveSignal signal);
// "V", "A", "rad/s", "m", "N m", "W", "m/s^2", "A"
std::string_view signalUnit(DriveSignal signal);
std::optional<DriveSignal> signalNamed(std::string_view name);

// |signal| must stay at or below `value` over the whole run.
struct Limit {
    DriveSignal signal;
    double value;
};
using Limits = std::vector<Limit>;  // at most one per signal

// A signal's largest magnitude and where it was reached; for the rms
// current, its value over the run and the run's end.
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
