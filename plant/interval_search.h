// Two searches inside one short interval where a signal is smooth: the
// largest magnitude when the signal turns there, and the first time it rises
// above a level. Both take a fixed number of evaluations, so noise can make
// them less exact but never longer.
#pragma once

#include <cmath>

namespace drive {

struct Maximum {
    double t = 0.0;
    double value = 0.0;
};

// max |f| over [a, b] by golden-section search, for an |f| with one turn there.
template <class F>
Maximum goldenMaximum(F&& f, double a, double b) {
    constexpr double ratio = 0.6180339887498949;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = std::abs(f(c)), fd = std::abs(f(d));
    for (int iteration = 0; iteration < 60; ++iteration) {  // 0.618^60: 3e-13 of the interval
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = std::abs(f(c));
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = std::abs(f(d));
        }
    }
    return fc > fd ? Maximum{c, fc} : Maximum{d, fd};
}

// Whether the cubic through f0, f1 with slopes d0, d1 (per unit of r) at
// r = 0, 1 turns inside (0, 1) although its slopes at both ends have the
// same sign: the quadratic of its slope dips through zero between.
inline bool hermiteTurns(double f0, double f1, double d0, double d1) {
    const double a = 6 * (f0 - f1) + 3 * d0 + 3 * d1;
    const double b = -6 * (f0 - f1) - 4 * d0 - 2 * d1;
    if (a == 0.0) return false;
    // The vertex -b / (2 a) inside (0, 1), the slope there d0 - b^2 / (4 a):
    // both tested by a's sign, with no division in the way of every step.
    const double sign = a > 0.0 ? 1.0 : -1.0;
    if (!(-b * sign > 0.0 && -b * sign < 2 * a * sign)) return false;
    const bool lowestPositive = (4 * a * d0 - b * b) * sign > 0.0;
    return lowestPositive != (d0 > 0.0);
}

// The time in (a, b] where |f| first exceeds `level`, given |f(a)| <= level
// < |f(b)|, by bisection to a few ulps of the interval.
template <class F>
double firstAbove(F&& f, double level, double a, double b) {
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double middle = 0.5 * (a + b);
        if (!(middle > a && middle < b)) break;
        (std::abs(f(middle)) > level ? b : a) = middle;
    }
    return b;
}

}  // namespace drive
