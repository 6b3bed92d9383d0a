// What the checks share of a step's V: its values at the nodes, and the
// refusal of one that is not finite.
#pragma once

#include <cmath>
#include <cstdint>

#include "forward_model.h"

#include "voltage_nodes.h"
#include "voltage_source.h"

namespace drive {

// The source's V at the nodes strictly inside the step from t0 of length h,
// into those entries of `values`.
void voltagesInside(VoltageSource& source, const VoltageNodes& nodes, double t0, double h, NodeValues& values);

// V at the step's nodes: the samples' V at its ends (t0, v0) and (t1, v1),
// the source's own V between them, when both ends are finite.
inline NodeValues voltagesAtNodes(VoltageSource& source, const VoltageNodes& nodes, double t0, double v0, double t1,
                                  double v1) {
    const std::size_t count = nodes.count();
    NodeValues v{};
    v[0] = v0;
    if (count > 1) v[count - 1] = v1;
    if (count > 2 && std::isfinite(v0) && std::isfinite(v1)) {
        source.enterInterval(t0, v0, t1, v1);
        voltagesInside(source, nodes, t0, t1 - t0, v);
    }
    return v;
}

// The step's V as the checks describe it, from its values at the nodes.
StepVoltage describedStep(VoltageSource& source, const VoltageNodes& nodes, double t0, double v0, double t1,
                          double v1);

bool isFinite(const ForwardState& state);
// Throws UserError unless every entry of the state at the trajectory's
// first sample, at t, is finite.
void requireFiniteInitialState(const ForwardState& state, double t);

// Throws UserError naming the first V in time order that is not finite: at
// a node of the step from t0 (when `inStep`), else the sample's own at t.
// `sample` counts from 1.
[[noreturn]] void refuseNonfiniteVoltage(const VoltageNodes& nodes, bool inStep, double t0, double t, double voltage,
                                         const StepVoltage& step, std::uint64_t sample);
// Asked at every sample of a check: inline.
inline void requireFiniteVoltage(const VoltageNodes& nodes, bool inStep, double t0, double t, double voltage,
                                 const StepVoltage& step, std::uint64_t sample) {
    if (std::isfinite(voltage) && (!inStep || step.finite)) return;
    refuseNonfiniteVoltage(nodes, inStep, t0, t, voltage, step, sample);
}

}  // namespace drive
