// The exact affine map of the linear drive over one step of length h, with V
// over the step the polynomial through its values v at the step's nodes:
//   y(h) = y(0) + (E y(0) + G v + g),
//   E = e^(A h) - I = sum_{j>=1} (A h)^j / j!,
//   G = h sum_j (A h)^j b M_j,  g = h sum_j (A h)^j c / (j + 1)!,
// where M_j holds the nodes' weights in the integral of (1 - r)^j / j! V
// (voltage_nodes.h). The map keeps e^(A h) - I rather than e^(A h): applied a
// million times, a rounding of e^(A h) near I, the same at every step, would
// add up to a drift far above the bound of a check (2e-14 m in 1024 steps of
// the example, against 1e-15 m this way). The series are summed where
// |A h| <= 1/2, so their terms only shrink; a longer step is halved until it
// is that short and the map doubled back up, each doubling composing the map
// with itself on the two halves' nodes (E' = E E + 2 E).
#pragma once

#include <array>
#include <map>

#include "forward_model.h"
#include "voltage_nodes.h"

namespace drive {

struct StepMap {
    std::array<double, forwardStateCount * forwardStateCount> E{};  // e^(A h) - I, row-major
    std::array<NodeValues, forwardStateCount> G{};                  // [state][node]
    ForwardState g{};
    ForwardState constantG{};  // G's rows summed: the response to a V that stays at 1

    ForwardState apply(const ForwardState& y, std::span<const double> v, std::size_t nodes) const;
    ForwardState apply(const ForwardState& y, std::span<const double, maxVoltageNodes> v) const;
    ForwardState applyConstant(const ForwardState& y, double v) const;
};

StepMap stepMap(const LinearForwardModel& model, const VoltageNodes& nodes, double h);

// The maps of one plant and one kind of nodes, each computed once per
// distinct step length. Tables with ragged times would make a map per row:
// beyond `capacity` lengths the oldest are dropped.
class StepMaps {
public:
    StepMaps(const LinearForwardModel& model, const VoltageNodes& nodes) : model_(model), nodes_(nodes) {}
    const StepMap& forLength(double h);
    const VoltageNodes& nodes() const { return nodes_; }

private:
    static constexpr std::size_t capacity = 4096;
    const LinearForwardModel& model_;
    const VoltageNodes& nodes_;
    std::map<double, StepMap> maps_;
    double lastLength_ = -1.0;
    const StepMap* last_ = nullptr;
};

}  // namespace drive
