// The run's two integrals over the motor's current: of I^2 (what heats the
// winding) and of V I (the energy the amplifier delivers), step by step on
// the exact state inside each step.
//
// A step short for the plant (|A| h <= 1) is integrated by an m-point
// Gauss-Legendre rule. I at its points is a fixed linear function of the
// step's start state and of V at the step's nodes (the current's row of the
// exact map to each point, computed once per plant and step length), V there
// the nodes' polynomial. m is at least the number of V's nodes, so that the
// rule is exact for the polynomial part of I^2 and V I (degree at most
// 2 (nodes - 1)); and large enough that its error on the plant's own modes,
// at most C_m (2 |A| h)^(2m) of the step's integral, is below 1e-18. A step
// within 1e-9 of a length already seen takes that length's rule, its
// weights scaled to its own length: an error of the sliver times |A| h,
// below 1e-9. A longer step is cut into pieces of |A| times the length at most
// 1, each integrated by 12 points on the exact interior of the step.
#pragma once

#include <array>
#include <map>
#include <span>

#include "forward_model.h"
#include "step_interior.h"
#include "step_map.h"
#include "voltage_nodes.h"

namespace drive {

class HeatIntegrals {
public:
    HeatIntegrals(const LinearForwardModel& model, const VoltageNodes& nodes);

    // Over a step of length h <= 1 / |A| from y0, V through `voltages` at the nodes.
    void addShortStep(const ForwardState& y0, std::span<const double> voltages, double h);
    // Over any step, from its exact interior.
    void addStep(const StepInterior& interior, double t0, double h);

    double currentSquared() const { return currentSquared_; }  // of I^2 [A^2 s]
    double energy() const { return energy_; }                  // of V I [J]

    static constexpr std::size_t mostPoints = maxVoltageNodes;

private:
    static constexpr std::size_t inputs = forwardStateCount + maxVoltageNodes + 1;  // y0, V's nodes, 1
    struct Rule {
        std::size_t points = 0;
        std::array<double, mostPoints> weight{};                    // on [0, 1]
        std::array<std::array<double, inputs>, mostPoints> current{};  // I at point k: row k times (y0, v, 1)
        std::array<NodeValues, mostPoints> voltage{};                  // V at point k: row k times v
    };

    const Rule& ruleFor(double h);
    Rule ruleOf(double h) const;

    const LinearForwardModel& model_;
    const VoltageNodes& nodes_;
    double plantNorm_;
    std::map<double, Rule> rules_;
    double lastLength_ = 0.0;
    const Rule* lastRule_ = nullptr;
    double currentSquared_ = 0.0, energy_ = 0.0;
};

}  // namespace drive
