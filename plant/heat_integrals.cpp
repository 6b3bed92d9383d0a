#include "heat_integrals.h"

#include <algorithm>
#include <cmath>

#include "gauss_legendre.h"

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
constexpr std::size_t capacity = 4096;
constexpr double sameLength = 1e-9;
constexpr double ruleError = 1e-18;
constexpr std::size_t piecePoints = HeatIntegrals::mostPoints;
constexpr std::size_t mostPieces = 4096;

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
std::size_t pointsFor(double stepNorm, std::size_t nodes) {
    std::size_t m = std::max<std::size_t>(nodes, 1);
    while (m < HeatIntegrals::mostPoints &&
           errorConstant(m) * std::pow(2.0 * stepNorm, static_cast<double>(2 * m)) > ruleError) {
        ++m;
    }
    return m;
}

}  // namespace

HeatIntegrals::HeatIntegrals(const LinearForwardModel& model, const VoltageNodes& nodes)
    : model_(model), nodes_(nodes), plantNorm_(columnSumNorm(model)) {}

HeatIntegrals::Rule HeatIntegrals::ruleOf(double h) const {
    const std::size_t count = nodes_.count();
    const GaussRule& gauss = gaussRule(pointsFor(plantNorm_ * h, count));
    Rule rule;
    rule.points = gauss.r.size();
    const ForwardState zero{};
    const NodeValues none{};
    for (std::size_t k = 0; k < rule.points; ++k) {
        const double r = static_cast<double>(gauss.r[k]);
        rule.weight[k] = static_cast<double>(gauss.weight[k]);
        // The exact map over [0, r h], V there given at that interval's own
        // nodes: each input's share of I at its end.
        const StepMap map = stepMap(model_, nodes_, r * h);
        const auto currentAfter = [&](const ForwardState& y, std::span<const double> v) {
            return map.apply(y, v, count)[stateI];
        };
        const double offset = currentAfter(zero, none);
        for (std::size_t j = 0; j < n; ++j) {
            ForwardState unit{};
            unit[j] = 1.0;
            rule.current[k][j] = currentAfter(unit, none) - offset;
        }
        for (std::size_t l = 0; l < count; ++l) {
            NodeValues unit{};
            unit[l] = 1.0;
            const std::span<const double> nodeUnit(unit.data(), count);
            const NodeValues there = nodes_.resampled(nodeUnit, 0.0, r);
            rule.current[k][n + l] = currentAfter(zero, there) - offset;
            rule.voltage[k][l] = nodes_.valueAt(nodeUnit, r);
        }
        rule.current[k][n + count] = offset;
    }
    return rule;
}

const HeatIntegrals::Rule& HeatIntegrals::ruleFor(double h) {
    if (h == lastLength_ && lastRule_) return *lastRule_;
    auto found = rules_.lower_bound(h * (1.0 - sameLength));
    if (found == rules_.end() || found->first > h * (1.0 + sameLength)) {
        if (rules_.size() == capacity) rules_.clear();
        found = rules_.emplace(h, ruleOf(h)).first;
    }
    lastLength_ = h;
    lastRule_ = &found->second;
    return found->second;
}

void HeatIntegrals::addShortStep(const ForwardState& y0, std::span<const double> voltages, double h) {
    const Rule& rule = ruleFor(h);
    const std::size_t count = nodes_.count();
    double squared = 0.0, delivered = 0.0;
    for (std::size_t k = 0; k < rule.points; ++k) {
        const auto& row = rule.current[k];
        double current = row[n + count];
        for (std::size_t j = 0; j < n; ++j) current += row[j] * y0[j];
        double voltage = 0.0;
        for (std::size_t l = 0; l < count; ++l) {
            current += row[n + l] * voltages[l];
            voltage += rule.voltage[k][l] * voltages[l];
        }
        squared += rule.weight[k] * current * current;
        delivered += rule.weight[k] * voltage * current;
    }
    currentSquared_ += h * squared;
    energy_ += h * delivered;
}

void HeatIntegrals::addStep(const StepInterior& interior, double t0, double h) {
    const auto pieces =
        static_cast<std::size_t>(std::clamp(std::ceil(plantNorm_ * h), 1.0, static_cast<double>(mostPieces)));
    const GaussRule& gauss = gaussRule(piecePoints);
    const double length = h / static_cast<double>(pieces);
    for (std::size_t p = 0; p < pieces; ++p) {
        const double start = t0 + static_cast<double>(p) * length;
        double squared = 0.0, delivered = 0.0;
        for (std::size_t k = 0; k < piecePoints; ++k) {
            const double t = start + static_cast<double>(gauss.r[k]) * length;
            const double current = interior.stateAt(t)[stateI];
            const double weight = static_cast<double>(gauss.weight[k]);
            squared += weight * current * current;
            delivered += weight * interior.voltageAt(t) * current;
        }
        currentSquared_ += length * squared;
        energy_ += length * delivered;
    }
}

}  // namespace drive
