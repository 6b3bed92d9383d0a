// A table's figures integrated interval by interval, by other means than the
// check's: the drive's equations written out again here, the classical
// Runge-Kutta method in long double with steps of at most 15 us inside each
// interval (V linear or held there), and each peak between the steps placed
// by the parabola through the best step and its neighbours in the interval. Its own error is
// below 1e-15 m for the example drive over a second. With L = 0 the current is
// no state: its slot holds (V - K omega) / R, set anew after every step and,
// where a held V jumps, at the interval's start too, both values seen.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "cvode_reference.h"
#include "drive_parameters.h"
#include "recent_peak.h"

namespace drive_test {

using LongState = std::array<long double, 5>;  // I, phi, omega, x, v

inline long double followingCurrent(const drive::DriveParameters& p, long double voltage, const LongState& y) {
    return (voltage - p.K * y[2]) / p.R;
}

inline LongState drivePhysics(const drive::DriveParameters& p, long double voltage, const LongState& y) {
    const long double force = p.cgear * (y[1] - static_cast<long double>(p.i) * y[3]);
    const bool reduced = p.L == 0.0;
    const long double current = reduced ? followingCurrent(p, voltage, y) : y[0];
    return {reduced ? 0.0L : (voltage - p.R * y[0] - p.K * y[2]) / p.L, y[2],
            (p.K * current - p.dvrot * y[2] - force / p.i) / p.J, y[4],
            (force - p.dvtrans * y[4] - p.cbreak * (y[3] - p.x0)) / p.m};
}

// The signals whose peaks it finds.
inline constexpr std::array<drive::DriveSignal, 4> intervalSignals = {
    drive::DriveSignal::voltage, drive::DriveSignal::current, drive::DriveSignal::speed,
    drive::DriveSignal::trackingError};

inline std::array<drive::Peak, drive::driveSignalCount> intervalPeaks(const drive::DriveParameters& p,
                                                                        const ReferenceRun& table, bool held) {
    using drive::DriveSignal;
    constexpr long double longest = 1.5e-5L;
    std::array<drive::Peak, drive::driveSignalCount> peaks{};
    const auto offer = [&](DriveSignal signal, double value, double t) {
        peaks[static_cast<std::size_t>(signal)].offer(std::abs(value), t);
    };
    const drive::ForwardState start = drive::consistentState(p, table.samples.front().z);
    LongState y{};
    for (std::size_t k = 0; k < 5; ++k) y[k] = start[k];
    // The last three step points of I and omega, for the parabola.
    std::array<RecentSamples, 2> recent{};
    const auto see = [&](long double t, const LongState& state) {
        for (std::size_t s = 0; s < 2; ++s) {
            const auto peak = recent[s].add(t, std::abs(state[s == 0 ? 0 : 2]));
            if (!peak) continue;
            offer(s == 0 ? DriveSignal::current : DriveSignal::speed, static_cast<double>(peak->second),
                  static_cast<double>(peak->first));
        }
    };
    const auto observeSample = [&](std::size_t k) {
        const double t = table.samples[k].t;
        offer(DriveSignal::voltage, table.voltages[k], t);
        offer(DriveSignal::current, static_cast<double>(y[0]), t);
        offer(DriveSignal::speed, static_cast<double>(y[2]), t);
        offer(DriveSignal::trackingError, static_cast<double>(y[3] - table.samples[k].z[0]), t);
    };
    const auto follow = [&](long double voltage) {
        if (p.L == 0.0) y[0] = followingCurrent(p, voltage, y);
    };
    follow(table.voltages.front());
    observeSample(0);
    for (std::size_t k = 1; k < table.samples.size(); ++k) {
        const long double t0 = table.samples[k - 1].t, t1 = table.samples[k].t;
        const long double v0 = table.voltages[k - 1], v1 = table.voltages[k];
        follow(v0);
        offer(DriveSignal::current, static_cast<double>(y[0]), static_cast<double>(t0));
        // V kinks or jumps at a sample: no parabola spans one.
        recent = {};
        see(t0, y);
        const auto voltage = [&](long double t) { return held ? v0 : v0 + (v1 - v0) * ((t - t0) / (t1 - t0)); };
        const long double steps = std::ceil((t1 - t0) / longest);
        const long double h = (t1 - t0) / steps;
        for (long double step = 0; step < steps; ++step) {
            const long double t = t0 + step * h;
            const auto plus = [](LongState a, const LongState& b, long double scale) {
                for (std::size_t i = 0; i < 5; ++i) a[i] += scale * b[i];
                return a;
            };
            const LongState k1 = drivePhysics(p, voltage(t), y);
            const LongState k2 = drivePhysics(p, voltage(t + h / 2), plus(y, k1, h / 2));
            const LongState k3 = drivePhysics(p, voltage(t + h / 2), plus(y, k2, h / 2));
            const LongState k4 = drivePhysics(p, voltage(t + h), plus(y, k3, h));
            for (std::size_t i = 0; i < 5; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            follow(voltage(t + h));
            see(step + 1 == steps ? t1 : t + h, y);
        }
        observeSample(k);
    }
    return peaks;
}

}  // namespace drive_test
