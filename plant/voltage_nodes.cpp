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

    // The nodes are Chebyshev's x_l = 2 r_l - 1 = -cos(pi l / n): the
    // coefficients are the discrete cosine transform of the values, the
    // ends' weights and the first and last coefficient halved.
    for (std::size_t q = 0; q < count_; ++q) {
        for (std::size_t l = 0; l < count_; ++l) {
            if (degree_ == 0) {
                chebyshev_[q][l] = 1.0;
                continue;
            }
            const long double n = degree_;
            const long double sign = q % 2 == 0 ? 1.0L : -1.0L;
            long double weight = 2.0L / n * sign * std::cos(pi * static_cast<long double>(q * l) / n);
            if (l == 0 || l + 1 == count_) weight /= 2;
            if (q == 0 || q + 1 == count_) weight /= 2;
            chebyshev_[q][l] = static_cast<double>(weight);
        }
    }

    for (std::size_t l = 0; l < count_; ++l) {
        for (std::size_t m = 0; m < count_; ++m) {
            firstHalf_[l][m] = basisAt(m, 0.5 * fractions_[l]);
            secondHalf_[l][m] = basisAt(m, 0.5 + 0.5 * fractions_[l]);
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

double VoltageNodes::slopeAtStart(std::span<const double> values) const {
    double slope = 0.0;
    for (std::size_t m = 0; m < count_; ++m) slope += startSlope_[m] * values[m];
    return slope;
}

double VoltageNodes::slopeAtEnd(std::span<const double> values) const {
    double slope = 0.0;
    for (std::size_t m = 0; m < count_; ++m) slope += endSlope_[m] * values[m];
    return slope;
}

StepVoltage VoltageNodes::describe(std::span<const double> values) const {
    // How far V may leave that cubic, as a fraction of its size, before the
    // step counts as long for V.
    constexpr double cubicTolerance = 1e-3;
    constexpr double chebyshevRounding = 1e-14;
    StepVoltage step;
    std::copy_n(values.begin(), count_, step.values.begin());
    double largest = 0.0;
    for (std::size_t l = 0; l < count_; ++l) {
        step.finite = step.finite && std::isfinite(values[l]);
        step.constant = step.constant && values[l] == values[0];
        largest = std::max(largest, std::abs(values[l]));
    }
    double coefficientSum = 0.0;
    for (std::size_t q = 0; q < count_; ++q) {
        double sum = 0.0;
        for (std::size_t l = 0; l < count_; ++l) sum += chebyshev_[q][l] * values[l];
        step.chebyshev[q] = sum;
        coefficientSum += std::abs(sum);
    }
    step.chebyshevTerms = count_;
    while (step.chebyshevTerms > 1 &&
           std::abs(step.chebyshev[step.chebyshevTerms - 1]) <= chebyshevRounding * coefficientSum) {
        --step.chebyshevTerms;
    }
    if (count_ == 1) return step;
    step.startSlope = slopeAtStart(values);
    step.endSlope = slopeAtEnd(values);
    // The differentiation's weights at an end add up to about 2 n^2.
    step.slopeScale = 2.0 * degree_ * degree_ * largest;
    if (degree_ <= 3) return step;
    const double size = std::max(largest, std::abs(step.startSlope) + std::abs(step.endSlope));
    for (std::size_t l : {count_ / 4, (3 * count_) / 4}) {
        const double r = fractions_[l], r2 = r * r, r3 = r2 * r;
        const double cubic = values[0] * (2 * r3 - 3 * r2 + 1) + step.startSlope * (r3 - 2 * r2 + r) +
                             values[count_ - 1] * (3 * r2 - 2 * r3) + step.endSlope * (r3 - r2);
        if (std::abs(values[l] - cubic) > cubicTolerance * size) step.leavesItsCubic = true;
    }
    return step;
}

NodeValues VoltageNodes::resampled(std::span<const double> values, double a, double b) const {
    NodeValues result{};
    for (std::size_t l = 0; l < count_; ++l) result[l] = valueAt(values, a + (b - a) * fractions_[l]);
    return result;
}

NodeValues VoltageNodes::middleTaylor(std::span<const double> values) const {
    NodeValues result{};
    for (std::size_t k = 0; k < count_; ++k) {
        for (std::size_t m = 0; m < count_; ++m) result[k] += middleTaylor_[k][m] * values[m];
    }
    return result;
}

}  // namespace drive
