// The signals of a drive that follows z exactly, written out in the test from
// the physics, and their true largest magnitudes over a time span: an
// evaluation that owes nothing to the solver or to any sampling.
//   F = m z'' + dvtrans z' + cbreak (z - x0),  omega = i z' + F'/cgear,
//   I = (J omega' + dvrot omega + F/i) / K
// and the motor's torque K I, the power V I and the mass's acceleration z''.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "drive_formula_reference.h"
#include "drive_parameters.h"

namespace drive_test {

struct ExactSignals {
    double current, speed, voltage, torque, power, acceleration;
};

inline ExactSignals exactFollowing(const drive::DriveParameters& p, const std::array<double, 6>& z) {
    const double force = p.m * z[2] + p.dvtrans * z[1] + p.cbreak * (z[0] - p.x0);
    const double force1 = p.m * z[3] + p.dvtrans * z[2] + p.cbreak * z[1];
    const double force2 = p.m * z[4] + p.dvtrans * z[3] + p.cbreak * z[2];
    const double omega = p.i * z[1] + force1 / p.cgear;
    const double omega1 = p.i * z[2] + force2 / p.cgear;
    const double current = (p.J * omega1 + p.dvrot * omega + force / p.i) / p.K;
    const double voltage = referenceVoltage(p, z);
    return {current, omega, voltage, p.K * current, voltage * current, z[2]};
}

// max |f| over [t0, t1]: the best of a dense scan, then golden-section search
// between its neighbours, to the last digits.
inline double largestMagnitude(const std::function<double(double)>& f, double t0, double t1,
                               int points = 20000) {
    const double h = (t1 - t0) / points;
    int best = 0;
    double bestValue = -1.0;
    for (int k = 0; k <= points; ++k) {
        const double value = std::abs(f(t0 + k * h));
        if (value > bestValue) {
            bestValue = value;
            best = k;
        }
    }
    double a = t0 + std::max(best - 1, 0) * h;
    double b = t0 + std::min(best + 1, points) * h;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int iteration = 0; iteration < 100 && b - a > 1e-15 * (1.0 + std::abs(b)); ++iteration) {
        const double c = b - ratio * (b - a);
        const double d = a + ratio * (b - a);
        if (std::abs(f(c)) > std::abs(f(d))) {
            b = d;
        } else {
            a = c;
        }
    }
    return std::max(bestValue, std::abs(f(0.5 * (a + b))));
}

// The largest |signal| of exact following over [t0, t1] of a move.
template <class Move>
double largestExact(const drive::DriveParameters& p, const Move& move, double ExactSignals::*signal, double t0,
                    double t1) {
    return largestMagnitude([&](double t) { return exactFollowing(p, move.at(t)).*signal; }, t0, t1);
}

// The first time |f| exceeds `limit` in [t0, t1] (t0 itself when it starts
// above), by a dense scan and bisection; t1 + 1 when it never does.
inline double firstTimeAbove(const std::function<double(double)>& f, double limit, double t0, double t1,
                             int points = 20000) {
    if (std::abs(f(t0)) > limit) return t0;
    const double h = (t1 - t0) / points;
    for (int k = 1; k <= points; ++k) {
        if (!(std::abs(f(t0 + k * h)) > limit)) continue;
        double below = t0 + (k - 1) * h;
        double above = t0 + k * h;
        for (int iteration = 0; iteration < 80; ++iteration) {
            const double middle = 0.5 * (below + above);
            (std::abs(f(middle)) > limit ? above : below) = middle;
        }
        return above;
    }
    return t1 + 1.0;
}

// The built-in move's speed shape s'(tau) = 2772 (tau (1 - tau))^5 at
// mid-move: s'(1/2) and s'''(1/2).
inline constexpr double midMoveSpeedShape = 2772.0 / 1024.0;
inline constexpr double midMoveJerkShape = -10.0 * 2772.0 / 256.0;

// Without brake and translational damping, omega = i z' + m z'''/cgear; with
// a stiff gear it peaks mid-move, at D (i s'(1/2)/T + m s'''(1/2)/(cgear T^3)).
inline double midMoveSpeed(double i, double m, double cgear, double length, double T) {
    return length * (i * midMoveSpeedShape / T + m * midMoveJerkShape / (cgear * T * T * T));
}

// The duration of the shortest move within a speed limit under those
// conditions: the root of that cubic, by Newton's method from the answer of
// a rigid gear.
inline double speedLimitedDuration(double i, double m, double cgear, double length, double limit) {
    const auto excess = [&](double T) { return midMoveSpeed(i, m, cgear, length, T) - limit; };
    double T = i * length * midMoveSpeedShape / limit;
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double h = 1e-7 * T;
        T -= excess(T) / ((excess(T + h) - excess(T - h)) / (2 * h));
    }
    return T;
}

}  // namespace drive_test
