/*
 * Gathers V at a step's nodes and turns non-finite input into a UserError. The samples supply V at
 * the step's ends and the source is asked only for the nodes between; voltagesAtNodes enters the
 * interval before voltagesInside asks. The refusal of a voltage makes no test of its own need: it
 * throws even if every V is finite, so requireFiniteVoltage decides first.
 */
#include "step_voltage_samples.h"

#include <cmath>
#include <span>
#include <string>

#include "number_text.h"
#include "user_error.h"

namespace drive {

void voltagesInside(VoltageSource& source, const VoltageNodes& nodes, double t0, double h, NodeValues& values) {
    const std::size_t count = nodes.count();
    // One or two nodes are all ends; returning here also keeps the unsigned count - 2 below from
    // wrapping.
    if (count <= 2) return;
    NodeValues times{};
    // Shifted by one: with four nodes, nodes 1 and 2 fill times[0] and times[1], and their V lands
    // in values[1] and values[2].
    for (std::size_t l = 1; l + 1 < count; ++l) times[l - 1] = t0 + nodes.fraction(l) * h;
    source.voltagesAt(std::span<const double>(times.data(), count - 2), values.data() + 1);
}

StepVoltage describedStep(VoltageSource& source, const VoltageNodes& nodes, double t0, double v0, double t1,
                          double v1) {
    const NodeValues values = voltagesAtNodes(source, nodes, t0, v0, t1, v1);
    return nodes.describe(std::span<const double>(values.data(), nodes.count()));
}

bool isFinite(const ForwardState& state) {
    for (double value : state) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

void requireFiniteInitialState(const ForwardState& state, double t) {
    if (!isFinite(state)) {
        throw UserError("the trajectory's first sample at t = " + numberText(t) + " gives no finite initial state");
    }
}

void refuseNonfiniteVoltage(const VoltageNodes& nodes, bool inStep, double t0, double t, double voltage,
                            const StepVoltage& step, std::uint64_t sample) {
    std::size_t l = 0;
    while (inStep && l < nodes.count() && std::isfinite(step.values[l])) ++l;
    // With every node finite l reaches the count, and the sample's own V is named.
    const bool inside = inStep && l < nodes.count();
    const double value = inside ? step.values[l] : voltage;
    // A sample's time reads back as the table wrote it; a time between
    // samples is the check's own.
    const std::string at = inside ? reportedFigure(t0 + nodes.fraction(l) * (t - t0)) : numberText(t);
    throw UserError("V is " + numberText(value) + " at t = " + at + " (sample " + std::to_string(sample) +
                    "); the forward model needs a finite voltage");
}

}  // namespace drive
