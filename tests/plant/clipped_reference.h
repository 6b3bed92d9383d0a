// The figures of a plant driven through an amplifier that clips, by other
// means than the clipped check's: the drive's equations of
// interval_integration.h, the classical Runge-Kutta method in long double
// with steps of at most 15 us, each interval between two samples cut at the
// times where the demanded V crosses +-level (found here by a scan of 64
// probes and bisection in long double, on V as the caller gives it), so that
// no step spans a kink of the applied V. Peaks between the steps are placed
// by the parabola through the best step and its neighbours, as there; the
// integrals of I^2 and V I are summed by the same Runge-Kutta stages. For
// L = 0 the current's slot holds (V - K omega) / R under the applied V, set
// after every step and at each sample, where both values of a jump count.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "interval_integration.h"
#include "recent_peak.h"

namespace drive_test {

struct ClippedFigures {
    std::array<drive::Peak, drive::driveSignalCount> peaks{};  // I, omega, x - z; V is not followed
    drive::Peak power, acceleration;  // |V I| of the applied V, |v'| of the mass
    long double currentSquared = 0.0L, energy = 0.0L;  // the integrals of I^2 and of V I, the applied V
    long double clippedTime = 0.0L;
    LongState last{};  // the state at the last sample
};

// The demanded V at t inside interval k (from sample k to k + 1).
using DemandedVoltage = std::function<long double(std::size_t k, long double t)>;

// The times in (t0, t1) where V crosses +-level, in order.
inline std::vector<long double> levelCrossings(const DemandedVoltage& v, std::size_t k, long double t0,
                                               long double t1, long double level) {
    constexpr int probes = 64;
    std::vector<long double> crossings;
    for (int p = 0; p < probes; ++p) {
        long double a = t0 + (t1 - t0) * p / probes, b = p + 1 == probes ? t1 : t0 + (t1 - t0) * (p + 1) / probes;
        for (const long double side : {level, -level}) {
            const auto g = [&](long double t) { return v(k, t) - side; };
            if ((g(a) > 0) == (g(b) > 0)) continue;
            long double lo = a, hi = b;
            const bool aboveAtLo = g(lo) > 0;
            for (int iteration = 0; iteration < 80; ++iteration) {
                const long double middle = (lo + hi) / 2;
                ((g(middle) > 0) == aboveAtLo ? lo : hi) = middle;
            }
            crossings.push_back(hi);
        }
    }
    std::sort(crossings.begin(), crossings.end());
    return crossings;
}

inline ClippedFigures clippedIntegration(const drive::DriveParameters& p, const ReferenceRun& run,
                                         const DemandedVoltage& demanded, long double level) {
    using drive::DriveSignal;
    constexpr long double longest = 1.5e-5L;
    ClippedFigures figures;
    const auto offer = [&](DriveSignal signal, long double value, long double t) {
        figures.peaks[static_cast<std::size_t>(signal)].offer(static_cast<double>(std::abs(value)),
                                                              static_cast<double>(t));
    };
    const drive::ForwardState start = drive::consistentState(p, run.samples.front().z);
    LongState y{};
    for (std::size_t k = 0; k < 5; ++k) y[k] = start[k];
    const auto error = [&](long double t, const LongState& state) -> long double {
        return state[3] - run.reference->at(static_cast<double>(t))[0];
    };
    // The last three step points of |I|, |omega|, |x - z|, |V I| and |v'|, for the parabola.
    std::array<RecentSamples, 5> recent{};
    const auto offerFollowed = [&](std::size_t s, long double value, long double t) {
        constexpr DriveSignal followed[] = {DriveSignal::current, DriveSignal::speed, DriveSignal::trackingError};
        if (s < 3) return offer(followed[s], value, t);
        (s == 3 ? figures.power : figures.acceleration)
            .offer(static_cast<double>(std::abs(value)), static_cast<double>(t));
    };
    // Of the applied V at t.
    const auto signalOf = [&](std::size_t s, long double t, const LongState& state, long double applied) {
        switch (s) {
            case 0: return state[0];
            case 1: return state[2];
            case 2: return error(t, state);
            case 3: return applied * state[0];
            default: return drivePhysics(p, applied, state)[4];
        }
    };
    const auto see = [&](long double t, const LongState& state, long double applied) {
        for (std::size_t s = 0; s < 5; ++s) {
            if (s == 2 && !run.reference) continue;
            const long double f = std::abs(signalOf(s, t, state, applied));
            // Where the applied V kinks, so may a signal that it enters: its
            // peak may be a corner, which no parabola finds.
            offerFollowed(s, f, t);
            if (const auto peak = recent[s].add(t, f)) offerFollowed(s, peak->second, peak->first);
        }
    };
    // At a sample, V I and v' of the V that follows it.
    const auto observeSample = [&](std::size_t k, long double applied) {
        const long double t = run.samples[k].t;
        offer(DriveSignal::current, y[0], t);
        if (p.L == 0.0) {
            y[0] = followingCurrent(p, std::clamp(static_cast<long double>(run.voltages[k]), -level, level), y);
            offer(DriveSignal::current, y[0], t);
        }
        offer(DriveSignal::speed, y[2], t);
        offer(DriveSignal::trackingError, y[3] - run.samples[k].z[0], t);
        offerFollowed(3, applied * y[0], t);
        offerFollowed(4, drivePhysics(p, applied, y)[4], t);
    };
    const auto appliedAt = [&](std::size_t k, long double t) { return std::clamp(demanded(k, t), -level, level); };
    const auto currentAt = [&](long double applied, const LongState& state) {
        return p.L == 0.0 ? followingCurrent(p, applied, state) : state[0];
    };
    observeSample(0, appliedAt(0, run.samples.front().t));
    for (std::size_t k = 0; k + 1 < run.samples.size(); ++k) {
        const long double t0 = run.samples[k].t, t1 = run.samples[k + 1].t;
        std::vector<long double> ends = levelCrossings(demanded, k, t0, t1, level);
        ends.push_back(t1);
        long double from = t0;
        for (const long double to : ends) {
            if (!(to > from)) continue;
            const auto applied = [&](long double t) { return appliedAt(k, t); };
            if (std::abs(demanded(k, (from + to) / 2)) > level) figures.clippedTime += to - from;
            // The applied V kinks here: no parabola spans it. A current that
            // follows V kinks too, and may peak here.
            recent = {};
            if (p.L == 0.0) offer(DriveSignal::current, y[0], from);
            see(from, y, applied(from));
            const long double steps = std::ceil((to - from) / longest);
            const long double h = (to - from) / steps;
            for (long double step = 0; step < steps; ++step) {
                const long double t = from + step * h;
                const auto plus = [](LongState a, const LongState& b, long double scale) {
                    for (std::size_t i = 0; i < 5; ++i) a[i] += scale * b[i];
                    return a;
                };
                const long double v1 = applied(t), v2 = applied(t + h / 2), v4 = applied(t + h);
                const LongState k1 = drivePhysics(p, v1, y);
                const LongState y2 = plus(y, k1, h / 2);
                const LongState k2 = drivePhysics(p, v2, y2);
                const LongState y3 = plus(y, k2, h / 2);
                const LongState k3 = drivePhysics(p, v2, y3);
                const LongState y4 = plus(y, k3, h);
                const LongState k4 = drivePhysics(p, v4, y4);
                // The integrals by the same stages: their rates depend on the state alone
                // (and, for L = 0, on V through the current).
                const long double i1 = currentAt(v1, y), i2 = currentAt(v2, y2), i3 = currentAt(v2, y3),
                                  i4 = currentAt(v4, y4);
                figures.currentSquared += h / 6 * (i1 * i1 + 2 * i2 * i2 + 2 * i3 * i3 + i4 * i4);
                figures.energy += h / 6 * (v1 * i1 + 2 * v2 * i2 + 2 * v2 * i3 + v4 * i4);
                for (std::size_t i = 0; i < 5; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
                const long double reached = step + 1 == steps ? to : t + h;
                if (p.L == 0.0) y[0] = followingCurrent(p, applied(reached), y);
                see(reached, y, v4);
            }
            from = to;
        }
        observeSample(k + 1, k + 2 < run.samples.size() ? appliedAt(k + 1, t1) : appliedAt(k, t1));
    }
    figures.last = y;
    return figures;
}

}  // namespace drive_test
