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
