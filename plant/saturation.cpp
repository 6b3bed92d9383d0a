#include "saturation.h"

#include <cmath>

namespace drive {
namespace {

constexpr std::size_t probesPerDegree = 16;

// The r in (a, b] where f changes sign, given it has opposite signs at the
// two ends (f(a) <= 0 < f(b) or the other way).
template <class F>
double signChange(F&& f, double a, double b) {
    const bool aboveAtA = f(a) > 0.0;
    for (int iteration = 0; iteration < 64; ++iteration) {
        const double middle = 0.5 * (a + b);
        if (!(middle > a && middle < b)) break;
        ((f(middle) > 0.0) == aboveAtA ? a : b) = middle;
    }
    return b;
}

}  // namespace

double largestMagnitudeBound(const VoltageNodes& nodes, std::span<const double> values) {
    if (nodes.degree() == 0) return std::abs(values[0]);
    if (nodes.degree() == 1) return std::max(std::abs(values[0]), std::abs(values[1]));
    const NodeValues taylor = nodes.middleTaylor(values);
    double bound = 0.0, half = 1.0;
    for (std::size_t k = 0; k < nodes.count(); ++k) {
        bound += std::abs(taylor[k]) * half;
        half *= 0.5;
    }
    // The coefficients' own rounding.
    return bound * (1.0 + 1e-12);
}

std::vector<ClipPiece> clipPieces(const VoltageNodes& nodes, std::span<const double> values, double level) {
    // A V the same at every node (at rest, in a dwell) is that constant; its
    // interpolation rounds about it and would cross a level it only touches.
    if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values[0]; })) {
        return {{0.0, 1.0, std::abs(values[0]) > level}};
    }
    const auto voltage = [&](double r) { return nodes.valueAt(values, r); };
    std::vector<double> crossings;
    if (nodes.degree() > 0 && largestMagnitudeBound(nodes, values) > level) {
        // A linear V crosses each level at most once: its ends tell.
        const std::size_t intervals = nodes.degree() == 1 ? 1 : probesPerDegree * static_cast<std::size_t>(nodes.degree());
        double before = voltage(0.0);
        for (std::size_t k = 1; k <= intervals; ++k) {
            const double a = static_cast<double>(k - 1) / static_cast<double>(intervals);
            const double b = k == intervals ? 1.0 : static_cast<double>(k) / static_cast<double>(intervals);
            const double after = voltage(b);
            for (const double side : {level, -level}) {
                if ((before > side) != (after > side)) {
                    crossings.push_back(signChange([&](double r) { return voltage(r) - side; }, a, b));
                }
            }
            before = after;
        }
    }
    std::sort(crossings.begin(), crossings.end());
    std::vector<ClipPiece> pieces;
    double from = 0.0;
    const auto addPiece = [&](double to) {
        if (!(to > from)) return;
        const bool clipped = std::abs(voltage(0.5 * (from + to))) > level;
        if (!pieces.empty() && pieces.back().clipped == clipped) {
            pieces.back().to = to;
        } else {
            pieces.push_back({from, to, clipped});
        }
        from = to;
    };
    for (const double r : crossings) {
        if (r < 1.0) addPiece(r);
    }
    addPiece(1.0);
    if (pieces.empty()) pieces.push_back({0.0, 1.0, std::abs(voltage(0.0)) > level});
    return pieces;
}

double voltageSlope(const VoltageNodes& nodes, std::span<const double> values, double r) {
    if (nodes.degree() == 0) return 0.0;
    // The weights of the second kind's points: alternating, halved at the ends.
    const std::size_t count = nodes.count();
    const auto weight = [&](std::size_t j) {
        return (j % 2 == 0 ? 1.0 : -1.0) * (j == 0 || j + 1 == count ? 0.5 : 1.0);
    };
    for (std::size_t k = 0; k < count; ++k) {
        if (r != nodes.fraction(k)) continue;
        double slope = 0.0;
        for (std::size_t j = 0; j < count; ++j) {
            if (j != k) slope += (weight(j) / weight(k)) * (values[j] - values[k]) / (nodes.fraction(k) - nodes.fraction(j));
        }
        return slope;
    }
    const double value = nodes.valueAt(values, r);
    double numerator = 0.0, denominator = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const double a = weight(j) / (r - nodes.fraction(j));
        numerator += a * (value - values[j]) / (r - nodes.fraction(j));
        denominator += a;
    }
    return numerator / denominator;
}

double clippedTimeOf(const std::vector<ClipPiece>& pieces, double h) {
    double fraction = 0.0;
    for (const ClipPiece& piece : pieces) {
        if (piece.clipped) fraction += piece.to - piece.from;
    }
    return fraction * h;
}

}  // namespace drive
