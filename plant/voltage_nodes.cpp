#include "voltage_nodes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

#include "gauss_legendre.h"

namespace drive {
namespace {

constexpr std::size_t gaussPoints = 20;  // exact for the moments' degrees, up to 39

}  // namespace

const VoltageNodes& VoltageNodes::ofDegree(int degree) {
    static std::array<std::once_flag, maxVoltageNodes> built;
    static std::array<std::unique_ptr<VoltageNodes>, maxVoltageNodes> tables;
    const auto index = static_cast<std::size_t>(std::clamp(degree, 0, maxVoltageDegree));
    std::call_once(built[index], [&] { tables[index] = std::make_unique<VoltageNodes>(static_cast<int>(index)); });
    return *tables[index];
}

VoltageNodes::VoltageNodes(int degree) : degree_(degree), count_(static_cast<std::size_t>(degree) + 1) {
    const long double pi = std::numbers::pi_v<long double>;
    for (std::size_t l = 0; l < count_; ++l) {
        if (degree_ == 0) break;
        const long double half = std::sin(pi * static_cast<long double>(l) / (2.0L * degree_));
        fractions_[l] = static_cast<double>(half * half);
        weights_[l] = (l % 2 == 0 ? 1.0 : -1.0) * (l == 0 || l + 1 == count_ ? 0.5 : 1.0);
    }
    fractions_[0] = 0.0;
    fractions_[count_ - 1] = degree_ == 0 ? 0.0 : 1.0;
    if (degree_ == 0) weights_[0] = 1.0;

    // The derivative of the interpolant at the two ends (the rows of the
    // differentiation matrix there).
    for (std::size_t end : {std::size_t{0}, count_ - 1}) {
        NodeValues& row = end == 0 ? startSlope_ : endSlope_;
        double diagonal = 0.0;
        for (std::size_t j = 0; j < count_; ++j) {
            if (j == end) continue;
            row[j] = (weights_[j] / weights_[end]) / (fractions_[end] - fractions_[j]);
            diagonal -= row[j];
        }
        row[end] = diagonal;
    }

    // Each basis polynomial's Taylor coefficients about r = 1/2, from the
    // product of its linear factors.
    for (std::size_t l = 0; l < count_; ++l) {
        std::array<long double, maxVoltageNodes> coefficients{};
        coefficients[0] = 1.0L;
        std::size_t order = 0;
        for (std::size_t m = 0; m < count_; ++m) {
            if (m == l) continue;
            const long double root = static_cast<long double>(fractions_[m]) - 0.5L;
            const long double scale =
                static_cast<long double>(fractions_[l]) - static_cast<long double>(fractions_[m]);
            ++order;
            for (std::size_t k = order; k > 0; --k) {
                coefficients[k] = (coefficients[k - 1] - root * coefficients[k]) / scale;
            }
            coefficients[0] = -root * coefficients[0] / scale;
        }
        for (std::size_t k = 0; k < count_; ++k) middleTaylor_[k][l] = static_cast<double>(coefficients[k]);
    }

    const GaussRule rule = gaussLegendre(gaussPoints);
    for (std::size_t l = 0; l < count_; ++l) {
        std::array<long double, momentCount> sums{};
        for (std::size_t q = 0; q < gaussPoints; ++q) {
            const long double basis = basisAt(l, static_cast<double>(rule.r[q]));
            long double power = 1.0L;  // (1 - r)^j / j!
            for (std::size_t j = 0; j < momentCount; ++j) {
                sums[j] += rule.weight[q] * power * basis;
                power *= (1.0L - rule.r[q]) / static_cast<long double>(j + 1);
            }
        }
        for (std::size_t j = 0; j < momentCount; ++j) moments_[j][l] = static_cast<double>(sums[j]);
    }

    for (std::size_t l = 0; l < count_; ++l) {
        for (std::size_t m = 0; m < count_; ++m) {
            firstHalf_[l][m] = basisAt(m, 0.5 * fractions_[l]);
            secondHalf_[l][m] = basisAt(m, 0.5 + 0.5 * fractions_[l]);
        }
    }

    for (int fewer = 0; fewer < degree_; ++fewer) {
        fromFewer_[static_cast<std::size_t>(fewer)] = fromNodesOf(ofDegree(fewer));
    }

    for (std::size_t l = 0; l < count_ && degree_ > 0; ++l) {
        double diagonal = 0.0;
        for (std::size_t m = 0; m < count_; ++m) {
            if (m == l) continue;
            const double derivative = (weights_[m] / weights_[l]) / (fractions_[l] - fractions_[m]);
            shrinking_[l][m] = fractions_[l] * derivative;
            diagonal -= derivative;
        }
        shrinking_[l][l] = fractions_[l] * diagonal;
    }

    // The nodes are Chebyshev's extrema, x = 2 r - 1 = -cos(pi l / n): the
    // coefficients by the discrete cosine transform that they make exact,
    // ends and top coefficient halved.
    if (degree_ > 0) {
        for (std::size_t k = 0; k < count_; ++k) {
            for (std::size_t l = 0; l < count_; ++l) {
                const long double x = -std::cos(pi * static_cast<long double>(l) / degree_);
                const long double Tk = std::cos(static_cast<long double>(k) * std::acos(x));
                const long double end = (l == 0 || l + 1 == count_) ? 0.5L : 1.0L;
                const long double top = (k == 0 || k + 1 == count_) ? 0.5L : 1.0L;
                chebyshev_[k][l] = static_cast<double>(2.0L / degree_ * end * top * Tk);
            }
        }
    }
}

double VoltageNodes::basisAt(std::size_t node, double r) const {
    if (count_ == 1) return 1.0;
    double sum = 0.0;
    for (std::size_t m = 0; m < count_; ++m) {
        if (r == fractions_[m]) return m == node ? 1.0 : 0.0;
        sum += weights_[m] / (r - fractions_[m]);
    }
    return weights_[node] / (r - fractions_[node]) / sum;
}

double VoltageNodes::valueAt(std::span<const double> values, double r) const {
    if (count_ == 1) return values[0];
    double numerator = 0.0, denominator = 0.0;
    for (std::size_t m = 0; m < count_; ++m) {
        if (r == fractions_[m]) return values[m];
        const double term = weights_[m] / (r - fractions_[m]);
        numerator += term * values[m];
        denominator += term;
    }
    return numerator / denominator;
}

StepVoltage VoltageNodes::describe(std::span<const double> values) const {
    StepVoltage step;
    describe(values, step);
    return step;
}

void VoltageNodes::describe(std::span<const double> values, StepVoltage& step) const {
    // A linear V, a table's, is described at every sample: its two nodes
    // known to the compiler.
    if (count_ == 2) {
        describeWith<2>(values, step);
    } else {
        describeWith<0>(values, step);
    }
}

template <std::size_t fixedCount>
void VoltageNodes::describeWith(std::span<const double> values, StepVoltage& step) const {
    const std::size_t count = fixedCount == 0 ? count_ : fixedCount;
    // Known to the compiler with the count: a table's linear V needs none
    // of what a higher degree does.
    const int degree = fixedCount == 0 ? degree_ : static_cast<int>(fixedCount) - 1;
    // How far V may leave that cubic, as a fraction of its size, before the
    // step counts as long for V.
    constexpr double cubicTolerance = 1e-3;
    // On a step short against V's polynomial, fewer nodes give V as well as
    // the block does: the few 1e-14 of V that the formula's own rounding
    // leaves in it is what the highest Chebyshev coefficients of such a step
    // hold. A linear V at the least, whose nodes are both ends; and one of a
    // few degrees, so that a plant needs the maps of few of them.
    constexpr double fewestTolerance = 0x1p-43;
    constexpr std::array<int, 6> fewestDegrees = {1, 2, 3, 5, 7, maxVoltageDegree};
    std::copy_n(values.begin(), count, step.values.begin());
    step.fewestDegree = degree;
    std::copy_n(values.begin(), count, step.fewest.begin());
    step.startSlope = step.endSlope = step.slopeScale = 0.0;
    step.leavesItsCubic = false;
    step.finite = step.constant = true;
    double largest = 0.0;
    for (std::size_t l = 0; l < count; ++l) {
        step.finite = step.finite && std::isfinite(values[l]);
        step.constant = step.constant && values[l] == values[0];
        largest = std::max(largest, std::abs(values[l]));
    }
    if (count == 1) return;
    if (degree > 1) {
        // A constant V is linear: the map and the heat's rule of two nodes.
        const int needed = step.constant ? 1 : degreeWithin(values, fewestTolerance * largest);
        step.fewestDegree = std::min(degree, *std::lower_bound(fewestDegrees.begin(), fewestDegrees.end(), needed));
        if (step.fewestDegree < degree) step.fewest = valuesAtNodesOf(ofDegree(step.fewestDegree), values);
    }
    // The polynomial's derivative by r at the step's start and end.
    double startSlope = 0.0, endSlope = 0.0;
    for (std::size_t m = 0; m < count; ++m) startSlope += startSlope_[m] * values[m];
    for (std::size_t m = 0; m < count; ++m) endSlope += endSlope_[m] * values[m];
    step.startSlope = startSlope;
    step.endSlope = endSlope;
    // The differentiation's weights at an end add up to about 2 n^2.
    step.slopeScale = 2.0 * degree * degree * largest;
    if (degree <= 3) return;
    const double size = std::max(largest, std::abs(step.startSlope) + std::abs(step.endSlope));
    for (std::size_t l : {count / 4, (3 * count) / 4}) {
        const double r = fractions_[l], r2 = r * r, r3 = r2 * r;
        const double cubic = values[0] * (2 * r3 - 3 * r2 + 1) + step.startSlope * (r3 - 2 * r2 + r) +
                             values[count - 1] * (3 * r2 - 2 * r3) + step.endSlope * (r3 - r2);
        if (std::abs(values[l] - cubic) > cubicTolerance * size) step.leavesItsCubic = true;
    }
}

NodeValues VoltageNodes::resampled(std::span<const double> values, double a, double b) const {
    NodeValues result{};
    for (std::size_t l = 0; l < count_; ++l) result[l] = valueAt(values, a + (b - a) * fractions_[l]);
    return result;
}

NodeValues VoltageNodes::valuesAtNodesOf(const VoltageNodes& other, std::span<const double> values) const {
    NodeValues result{};
    for (std::size_t l = 0; l < other.count(); ++l) result[l] = valueAt(values, other.fraction(l));
    return result;
}

NodeMatrix VoltageNodes::fromNodesOf(const VoltageNodes& fewer) const {
    NodeMatrix shares{};
    for (std::size_t l = 0; l < count_; ++l) {
        for (std::size_t m = 0; m < fewer.count(); ++m) shares[l][m] = fewer.basisAt(m, fractions_[l]);
    }
    return shares;
}

const NodeMatrix& VoltageNodes::fromFewerNodes(int degree) const {
    return fromFewer_[static_cast<std::size_t>(std::clamp(degree, 0, degree_))];
}

int VoltageNodes::degreeWithin(std::span<const double> values, double tolerance) const {
    double tail = 0.0;
    for (std::size_t k = count_; k-- > 1;) {
        double coefficient = 0.0;
        for (std::size_t l = 0; l < count_; ++l) coefficient += chebyshev_[k][l] * values[l];
        tail += std::abs(coefficient);
        if (!(2.0 * tail <= tolerance)) return static_cast<int>(k);
    }
    return 0;
}

NodeValues VoltageNodes::middleTaylor(std::span<const double> values) const {
    NodeValues result{};
    for (std::size_t k = 0; k < count_; ++k) {
        for (std::size_t m = 0; m < count_; ++m) result[k] += middleTaylor_[k][m] * values[m];
    }
    return result;
}

}  // namespace drive
