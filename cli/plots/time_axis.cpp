#include "plots/time_axis.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "number_text.h"

namespace drive {
namespace {

constexpr int mostIntervals = 8;
// A tic nearer an end than this share of the step would crowd its label.
constexpr double crowdedShare = 0.4;

// k step written with as many decimals as the step has, so that 3 x 0.1
// reads 0.3, and no trailing zeros; far from 1, in the exponent form.
std::string roundLabel(long long k, double step) {
    const double value = static_cast<double>(k) * step;
    if (step >= 1e5 || step < 1e-4) return significantFigures(value, 6);
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // 1.0 reads 1, as the ends and gnuplot's own tics do.
    std::string label = text;
    if (label.find('.') != std::string::npos) {
        label.erase(label.find_last_not_of('0') + 1);
        if (label.back() == '.') label.pop_back();
    }
    return label == "-0" ? "0" : label;
}

// Six figures, or as many more as it takes to tell the ends apart.
std::pair<std::string, std::string> endLabels(double first, double last) {
    for (int digits = 6;; ++digits) {
        std::string from = significantFigures(first, digits), to = significantFigures(last, digits);
        if (from != to || digits == 17) return {from, to};
    }
}

}  // namespace

double roundTicStep(double span, int intervals) {
    const double rough = span / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10.0 * power;
}

std::vector<TimeTic> timeTics(double first, double last) {
    const double step = roundTicStep(last - first, mostIntervals);
    const auto [firstLabel, lastLabel] = endLabels(first, last);
    std::vector<TimeTic> tics{{first, firstLabel}};
    // Far from zero compared with its span, an axis has no round tics to
    // speak of (and their count would not fit an integer).
    const bool roundTicsFit = std::abs(first) / step < 1e15 && std::abs(last) / step < 1e15;
    for (auto k = static_cast<long long>(std::ceil(first / step)); roundTicsFit && static_cast<double>(k) * step < last; ++k) {
        const double t = static_cast<double>(k) * step;
        if (t - first < crowdedShare * step || last - t < crowdedShare * step) continue;
        tics.push_back({t, roundLabel(k, step)});
    }
    tics.push_back({last, lastLabel});
    return tics;
}

std::string timeAxisLines(double first, double last) {
    if (!(std::isfinite(first) && std::isfinite(last) && first < last)) return {};
    std::string lines = "set xrange [" + numberText(first) + ":" + numberText(last) + "]\nset xtics (";
    bool separator = false;
    for (const TimeTic& tic : timeTics(first, last)) {
        if (separator) lines += ", ";
        separator = true;
        lines += "'" + tic.label + "' " + numberText(tic.t);
    }
    return lines + ")\n";
}

}  // namespace drive
