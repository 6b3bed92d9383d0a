// The run's two integrals over the motor's current: of I^2 (what heats the
// winding) and of V I (the energy the amplifier delivers), step by step on
// the exact state inside each step.
//
// A step short for the plant (|A| h <= 1) is integrated by an m-point
// Gauss-Legendre rule. I at its points is a fixed linear function of the
// step's start state and of V at the fewest nodes that give it in the step
// (StepVoltage::fewest, of degree d; from the series of the exact solution,
// summed once per plant, step length and d), V there their polynomial. m is
// at least d + 1, so that the rule is exact for the polynomial part of I^2
// and V I (degree at most 2 d); and large enough that its error on the
// plant's own modes, at most C_m (2 |A| h)^(2m) of the step's integral, is
// below 1e-18. On a fine grid V is nearly a low polynomial in each step, and
// a few points do.
// A step within 1e-9 of a length already seen takes that length's rules,
// their weights scaled to its own length: an error of the sliver times
// |A| h, below 1e-9. A longer step is cut into pieces of |A| times the length
// at most 2, each integrated by 12 points on the exact interior of the step
// (an error of at most 4e-17 on the plant's modes).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "forward_model.h"
#include "step_interior.h"
#include "step_map.h"
#include "voltage_nodes.h"

namespace drive {

// A step's shares of the two integrals.
struct HeatShares {
    double currentSquared = 0.0;  // [A^2 s]
    double energy = 0.0;          // [J]
};

class HeatIntegrals {
public:
    HeatIntegrals(const LinearForwardModel& model, const VoltageNodes& nodes);

    // Over a step of length h <= 1 / |A| from y0, V over it `voltage`.
    void addShortStep(const ForwardState& y0, const StepVoltage& voltage, double h) {
        add(sharesOf(lengthFor(h), y0, voltage, h));
    }
    // Over any step, from its exact interior.
    void addStep(const StepInterior& interior, double t0, double h);
    // A step whose interior cannot be followed: the trapezoid on the exact
    // current and V at its ends.
    void addSampledStep(double h, double current0, double voltage0, double current1, double voltage1) {
        add(sampledStep(h, current0, voltage0, current1, voltage1));
    }
    static HeatShares sampledStep(double h, double current0, double voltage0, double current1, double voltage1);

    // The same in parts, for a check that integrates its short steps on
    // other threads: the length whose rules the step takes, decided in the
    // steps' order as addShortStep decides it; the step's shares from
    // those rules (Rules, one for each thread); and the shares added, in
    // the steps' order again.
    double shortStepLength(double h) { return lengthFor(h).nominal; }
    class Rules;
    void add(const HeatShares& shares) {
        currentSquared_ += shares.currentSquared;
        energy_ += shares.energy;
    }
    // The same for each in turn, summed in locals: the integrals may share
    // a cache line with what another thread reads.
    void add(std::span<const HeatShares> shares) {
        double currentSquared = currentSquared_, energy = energy_;
        for (const HeatShares& step : shares) {
            currentSquared += step.currentSquared;
            energy += step.energy;
        }
        currentSquared_ = currentSquared;
        energy_ = energy;
    }

    double currentSquared() const { return currentSquared_; }  // of I^2 [A^2 s]
    double energy() const { return energy_; }                  // of V I [J]

    static constexpr std::size_t mostPoints = maxVoltageNodes;

private:
    static constexpr std::size_t inputs = forwardStateCount + maxVoltageNodes + 1;  // y0, V's terms, 1
    // By input, then by point: a step's sums run across the points side by
    // side, each point's in the order of its inputs.
    using ByPoint = std::array<double, mostPoints>;
    struct Rule {
        ByPoint weight{};  // on [0, 1]
        std::size_t points = 0;
        std::array<ByPoint, inputs> current{};           // I at the points: entry j times (y0, v, 1)[j]
        std::array<ByPoint, maxVoltageNodes> voltage_{};  // V at the points: entry l times v[l]
        // The sums of w I^2 and w V I over the points, y0 and V over the
        // step given.
        // `fixedCount` nodes of V, or `count` when it is 0.
        template <std::size_t points, std::size_t fixedCount = 0>
        std::pair<double, double> sums(const ForwardState& y0, const StepVoltage& voltage, std::size_t count,
                                       double currentFromVoltage) const;
    };
    // The rules of one step length, by the degree of V's nodes.
    struct Length {
        double nominal = 0.0;          // the length its rules are made for
        std::size_t fewestPoints = 1;  // for the plant's modes
        std::array<std::unique_ptr<Rule>, maxVoltageNodes> rules;
    };

    // A grid's steps are one length but for their last bits: the last
    // one's rules first, at once.
    Length& lengthFor(double h) {
        if (last_ && last_->nominal >= h * (1.0 - sameLength) && last_->nominal <= h * (1.0 + sameLength)) {
            return *last_;
        }
        return lookUpLength(h);
    }
    Length& lookUpLength(double h);
    Length lengthOf(double nominal) const;  // with no rules yet
    // By the rule of `length` for V's degree, made if it is not yet; at
    // every step of a check, so inline but for making a rule and the sums.
    HeatShares sharesOf(Length& length, const ForwardState& y0, const StepVoltage& voltage, double h) const {
        const auto degree = static_cast<std::size_t>(voltage.fewestDegree);
        const Rule& rule = length.rules[degree] ? *length.rules[degree] : makeRule(length, voltage.fewestDegree);
        const auto [squared, delivered] = sumsOf(rule, y0, voltage);
        return {h * squared, h * delivered};
    }
    const Rule& makeRule(Length& length, int degree) const;
    std::pair<double, double> sumsOf(const Rule& rule, const ForwardState& y0, const StepVoltage& voltage) const;
    Rule ruleOf(double h, int degree, std::size_t points) const;

    static constexpr double sameLength = 1e-9;
    static constexpr std::size_t seriesTerms = 26;  // 1 / 26! is below 1e-26

    const LinearForwardModel& model_;
    const VoltageNodes& nodes_;
    double plantNorm_;
    std::array<ForwardState, seriesTerms> rowPowers_{};             // C A^j
    std::array<double, seriesTerms> inputPowers_{}, offsetPowers_{};  // C A^j b, C A^j c
    std::map<double, Length> lengths_;
    Length* last_ = nullptr;
    // On a cache line of their own: on several threads another reads the
    // lengths above while one thread adds to these.
    alignas(64) double currentSquared_ = 0.0;
    double energy_ = 0.0;
};

// A thread's own rules of one plant's integrals, by the length decided for
// each step: the same bits as the integrals' own.
class HeatIntegrals::Rules {
public:
    explicit Rules(const HeatIntegrals& integrals) : integrals_(integrals) {}
    HeatShares shortStep(const ForwardState& y0, const StepVoltage& voltage, double h, double nominal);

private:
    static constexpr std::size_t capacity = 4096;
    const HeatIntegrals& integrals_;
    std::map<double, Length> lengths_;
    Length* last_ = nullptr;
};

}  // namespace drive
