#include "heat_integrals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "gauss_legendre.h"

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
constexpr std::size_t capacity = 4096;
constexpr double ruleError = 1e-18;
constexpr std::size_t piecePoints = HeatIntegrals::mostPoints;
constexpr std::size_t mostPieces = 4096;
// 12 points on a piece of |A| times its length 2 err by C_12 4^24, 4e-17.
constexpr double pieceNorm = 2.0;

// The rules by their number of points, built once for the whole program.
const GaussRule& gaussRule(std::size_t points) {
    static const std::array<GaussRule, HeatIntegrals::mostPoints + 1> rules = [] {
        std::array<GaussRule, HeatIntegrals::mostPoints + 1> built;
        for (std::size_t m = 1; m < built.size(); ++m) built[m] = gaussLegendre(m);
        return built;
    }();
    return rules[points];
}

// Gauss-Legendre's error on [0, 1] is C_m f^(2m) somewhere inside, with
// C_m = (m!)^4 / ((2m + 1) ((2m)!)^3).
double errorConstant(std::size_t m) {
    double factorial = 1.0, doubleFactorial = 1.0;  // m!, (2m)!
    for (std::size_t k = 1; k <= 2 * m; ++k) {
        doubleFactorial *= static_cast<double>(k);
        if (k <= m) factorial *= static_cast<double>(k);
    }
    return std::pow(factorial, 4) / (static_cast<double>(2 * m + 1) * std::pow(doubleFactorial, 3));
}

// A product of two of the plant's modes varies at most at 2 |A| per second,
// so its 2m-th derivative in the step's fraction is at most (2 |A| h)^(2m) of it.
std::size_t pointsFor(double stepNorm) {
    std::size_t m = 1;
    while (m < HeatIntegrals::mostPoints &&
           errorConstant(m) * std::pow(2.0 * stepNorm, static_cast<double>(2 * m)) > ruleError) {
        ++m;
    }
    return m;
}

// T_q(2 r - 1), the Chebyshev polynomials on [0, 1], as polynomials in r.
struct ShiftedChebyshev {
    std::array<NodeValues, maxVoltageNodes> coefficients{};  // [q][p]: of r^p in T_q
    double at(std::size_t q, double r) const {
        double previous = 1.0, current = 2.0 * r - 1.0;
        if (q == 0) return previous;
        for (std::size_t k = 1; k < q; ++k) {
            const double next = 2.0 * (2.0 * r - 1.0) * current - previous;
            previous = current;
            current = next;
        }
        return current;
    }
};

// Each node's basis polynomial in the Chebyshev terms, [q][l], for nodes of
// each degree, built once: the nodes are Chebyshev's x_l = 2 r_l - 1 =
// -cos(pi l / d), so its coefficients are a discrete cosine transform, the
// ends' weights and the first and last coefficient halved.
const NodeMatrix& chebyshevOfNodes(int degree) {
    static const std::array<NodeMatrix, maxVoltageNodes> tables = [] {
        std::array<NodeMatrix, maxVoltageNodes> built{};
        const long double pi = std::numbers::pi_v<long double>;
        built[0][0][0] = 1.0;
        for (std::size_t d = 1; d < maxVoltageNodes; ++d) {
            for (std::size_t q = 0; q <= d; ++q) {
                for (std::size_t l = 0; l <= d; ++l) {
                    const auto n = static_cast<long double>(d);
                    long double weight =
                        2.0L / n * (q % 2 == 0 ? 1.0L : -1.0L) * std::cos(pi * static_cast<long double>(q * l) / n);
                    if (l == 0 || l == d) weight /= 2;
                    if (q == 0 || q == d) weight /= 2;
                    built[d][q][l] = static_cast<double>(weight);
                }
            }
        }
        return built;
    }();
    return tables[static_cast<std::size_t>(degree)];
}

const ShiftedChebyshev& shiftedChebyshev() {
    static const ShiftedChebyshev table = [] {
        // T_(q+1) = 2 (2r - 1) T_q - T_(q-1), in exact integers.
        std::array<std::array<long double, maxVoltageNodes>, maxVoltageNodes> c{};
        c[0][0] = 1.0L;
        c[1][0] = -1.0L;
        c[1][1] = 2.0L;
        for (std::size_t q = 1; q + 1 < maxVoltageNodes; ++q) {
            for (std::size_t p = 0; p < maxVoltageNodes; ++p) {
                c[q + 1][p] = -2.0L * c[q][p] - c[q - 1][p] + (p > 0 ? 4.0L * c[q][p - 1] : 0.0L);
            }
        }
        ShiftedChebyshev built;
        for (std::size_t q = 0; q < maxVoltageNodes; ++q) {
            for (std::size_t p = 0; p < maxVoltageNodes; ++p) built.coefficients[q][p] = static_cast<double>(c[q][p]);
        }
        return built;
    }();
    return table;
}

// f.template operator()<points>() for a count known only at run time: the
// loops over a rule's points unrolled for each count.
template <class F>
auto byPointCount(std::size_t points, F&& f) {
    return [&]<std::size_t... counts>(std::index_sequence<counts...>) {
        using Result = decltype(f.template operator()<1>());
        Result result{};
        ((points == counts + 1 ? (result = f.template operator()<counts + 1>(), true) : false) || ...);
        return result;
    }(std::make_index_sequence<HeatIntegrals::mostPoints>());
}

}  // namespace

template <std::size_t points, std::size_t fixedCount>
std::pair<double, double> HeatIntegrals::Rule::sums(const ForwardState& y0, const StepVoltage& voltage,
                                                    std::size_t nodes, double currentFromVoltage) const {
    const std::size_t count = fixedCount == 0 ? nodes : fixedCount;
    std::array<double, points> at{}, voltageAt{};
    std::copy_n(current[n + count].begin(), points, at.begin());
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < points; ++k) at[k] += current[j][k] * y0[j];
    }
    for (std::size_t l = 0; l < count; ++l) {
        const double v = voltage.fewest[l];
        for (std::size_t k = 0; k < points; ++k) {
            at[k] += current[n + l][k] * v;
            voltageAt[k] += voltage_[l][k] * v;
        }
    }
    for (std::size_t k = 0; k < points; ++k) at[k] += currentFromVoltage * voltageAt[k];
    double squared = 0.0, delivered = 0.0;
    for (std::size_t k = 0; k < points; ++k) {
        squared += weight[k] * at[k] * at[k];
        delivered += weight[k] * voltageAt[k] * at[k];
    }
    return {squared, delivered};
}

HeatIntegrals::HeatIntegrals(const LinearForwardModel& model, const VoltageNodes& nodes)
    : model_(model), nodes_(nodes), plantNorm_(columnSumNorm(model)) {
    // C A^j, and its products with b and c: I = C y + D V (C picks the
    // state's I but for L = 0).
    ForwardState row = model.currentFromState;
    for (std::size_t j = 0; j < seriesTerms; ++j) {
        rowPowers_[j] = row;
        double input = 0.0, offset = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            input += row[k] * model.b[k];
            offset += row[k] * model.c[k];
        }
        inputPowers_[j] = input;
        offsetPowers_[j] = offset;
        ForwardState next{};
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t column = 0; column < n; ++column) next[column] += row[k] * model.A[k * n + column];
        }
        row = next;
    }
}

// I at s inside a step, from the step's start: its Taylor series in s,
//   I(s) = sum_j s^j / j! C A^j y0 + sum_j s^(j+1) / (j+1)! C A^j c
//          + sum_j C A^j b  integral_0^s (s - u)^j / j! V(u) du,
//          + D V(s),
// and for V(u) = (u / h)^p the last integral is s^(j+1) r^p p! / (j+p+1)!,
// r = s / h. |A| s <= 1, so the terms fall at least as 1 / j!.
HeatIntegrals::Rule HeatIntegrals::ruleOf(double h, int degree, std::size_t points) const {
    const VoltageNodes& nodes = VoltageNodes::ofDegree(degree);
    const std::size_t count = nodes.count();
    const GaussRule& gauss = gaussRule(points);
    const ShiftedChebyshev& chebyshev = shiftedChebyshev();
    // Term j is at most (|A| s)^j / j! of the first: beyond 1e-18 of it
    // nothing changes.
    std::size_t terms = 1;
    for (double bound = 1.0; terms < seriesTerms && bound > 1e-18; ++terms) {
        bound *= plantNorm_ * h / static_cast<double>(terms);
    }
    const NodeMatrix& basis = chebyshevOfNodes(degree);
    Rule rule;
    rule.points = points;
    for (std::size_t k = 0; k < points; ++k) {
        const double r = static_cast<double>(gauss.r[k]);
        const double s = r * h;
        rule.weight[k] = static_cast<double>(gauss.weight[k]);
        std::array<double, n> state{};
        double offset = 0.0;
        NodeValues monomial{};  // I's share of V = (u / h)^p
        double power = 1.0;     // s^j / j!
        for (std::size_t j = 0; j < terms; ++j) {
            for (std::size_t column = 0; column < n; ++column) state[column] += rowPowers_[j][column] * power;
            offset += offsetPowers_[j] * power * s / static_cast<double>(j + 1);
            power *= s / static_cast<double>(j + 1);
        }
        double rPower = 1.0;  // r^p
        for (std::size_t p = 0; p < count; ++p) {
            double term = s * rPower / static_cast<double>(p + 1);  // s^(j+1) r^p p! / (j+p+1)!
            double sum = 0.0;
            for (std::size_t j = 0; j < terms; ++j) {
                sum += inputPowers_[j] * term;
                term *= s / static_cast<double>(j + p + 2);
            }
            monomial[p] = sum;
            rPower *= r;
        }
        for (std::size_t j = 0; j < n; ++j) rule.current[j][k] = state[j];
        NodeValues byTerm{}, voltageByTerm{};
        for (std::size_t q = 0; q < count; ++q) {
            for (std::size_t p = 0; p <= q; ++p) byTerm[q] += chebyshev.coefficients[q][p] * monomial[p];
            voltageByTerm[q] = chebyshev.at(q, r);
        }
        for (std::size_t l = 0; l < count; ++l) {
            double current = 0.0, voltage = 0.0;
            for (std::size_t q = 0; q < count; ++q) {
                current += byTerm[q] * basis[q][l];
                voltage += voltageByTerm[q] * basis[q][l];
            }
            rule.current[n + l][k] = current;
            rule.voltage_[l][k] = voltage;
        }
        rule.current[n + count][k] = offset;
    }
    return rule;
}

HeatIntegrals::Length& HeatIntegrals::lookUpLength(double h) {
    auto found = lengths_.lower_bound(h * (1.0 - sameLength));
    if (found == lengths_.end() || found->first > h * (1.0 + sameLength)) {
        if (lengths_.size() == capacity) lengths_.clear();
        found = lengths_.emplace(h, lengthOf(h)).first;
    }
    last_ = &found->second;
    return found->second;
}

const HeatIntegrals::Rule& HeatIntegrals::makeRule(Length& length, int degree) const {
    const auto nodes = static_cast<std::size_t>(degree);
    const std::size_t points = std::max(length.fewestPoints, nodes + 1);
    length.rules[nodes] = std::make_unique<Rule>(ruleOf(length.nominal, degree, points));
    return *length.rules[nodes];
}

std::pair<double, double> HeatIntegrals::sumsOf(const Rule& rule, const ForwardState& y0,
                                                const StepVoltage& voltage) const {
    const auto count = static_cast<std::size_t>(voltage.fewestDegree) + 1;
    // A table's linear V on a short step, at every sample of a long run:
    // its two points and two nodes known to the compiler.
    if (rule.points == 2 && count == 2) return rule.sums<2, 2>(y0, voltage, count, model_.currentFromVoltage);
    return byPointCount(rule.points, [&]<std::size_t points>() {
        return rule.sums<points>(y0, voltage, count, model_.currentFromVoltage);
    });
}

HeatIntegrals::Length HeatIntegrals::lengthOf(double nominal) const {
    Length length;
    length.nominal = nominal;
    length.fewestPoints = pointsFor(plantNorm_ * nominal);
    return length;
}

HeatShares HeatIntegrals::Rules::shortStep(const ForwardState& y0, const StepVoltage& voltage, double h,
                                           double nominal) {
    if (!last_ || last_->nominal != nominal) {
        auto found = lengths_.find(nominal);
        if (found == lengths_.end()) {
            if (lengths_.size() == capacity) lengths_.clear();
            found = lengths_.emplace(nominal, integrals_.lengthOf(nominal)).first;
        }
        last_ = &found->second;
    }
    return integrals_.sharesOf(*last_, y0, voltage, h);
}

HeatShares HeatIntegrals::sampledStep(double h, double current0, double voltage0, double current1, double voltage1) {
    return {0.5 * h * (current0 * current0 + current1 * current1), 0.5 * h * (voltage0 * current0 + voltage1 * current1)};
}

void HeatIntegrals::addStep(const StepInterior& interior, double t0, double h) {
    const auto pieces =
        static_cast<std::size_t>(std::clamp(std::ceil(plantNorm_ * h / pieceNorm), 1.0, static_cast<double>(mostPieces)));
    const GaussRule& gauss = gaussRule(piecePoints);
    const double length = h / static_cast<double>(pieces);
    for (std::size_t p = 0; p < pieces; ++p) {
        const double start = t0 + static_cast<double>(p) * length;
        double squared = 0.0, delivered = 0.0;
        for (std::size_t k = 0; k < piecePoints; ++k) {
            const double t = start + static_cast<double>(gauss.r[k]) * length;
            const double voltage = interior.voltageAt(t);
            double current = model_.currentFromVoltage * voltage;
            for (std::size_t j = 0; j < n; ++j) {
                if (model_.currentFromState[j] != 0.0) current += model_.currentFromState[j] * interior.componentAt(j, t);
            }
            const double weight = static_cast<double>(gauss.weight[k]);
            squared += weight * current * current;
            delivered += weight * voltage * current;
        }
        currentSquared_ += length * squared;
        energy_ += length * delivered;
    }
}

}  // namespace drive
