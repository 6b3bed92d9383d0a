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
#include <memory>

#include "forward_model.h"
#include "state_rate.h"
#include "voltage_nodes.h"

namespace drive {

// The largest column sum of |A|, the model's rate of change per second:
// what a step's length is measured against.
double columnSumNorm(const LinearForwardModel& model);

// Stored by columns of six (the five states and a lane that makes each
// column three pairs for the vector unit): the change over the step is the
// sum of column k times entry k of (y(0), v, 1).
struct StepMap {
    static constexpr std::size_t rows = 6;
    static constexpr std::size_t nodeColumn = forwardStateCount;            // G's first
    static constexpr std::size_t gColumn = nodeColumn + maxVoltageNodes;     // g
    static constexpr std::size_t constantColumn = gColumn + 1;               // G's nodes summed: V staying at 1
    using Column = std::array<double, rows>;
    std::array<Column, constantColumn + 1> columns{};
    // G times the nodes' shrinking(): how the map's state changes per unit
    // e when the step's V is taken over the first 1 - e of the step.
    std::array<Column, maxVoltageNodes> shrink{};

    double& E(std::size_t row, std::size_t column) { return columns[column][row]; }
    double& G(std::size_t row, std::size_t node) { return columns[nodeColumn + node][row]; }
    double& g(std::size_t row) { return columns[gColumn][row]; }

    ForwardState apply(const ForwardState& y, std::span<const double> v, std::size_t nodes) const;
    // apply() for `fixedNodes` nodes, or for `nodes` when it is 0.
    template <std::size_t fixedNodes>
    ForwardState applyWith(const ForwardState& y, std::span<const double> v, std::size_t nodes) const;
    ForwardState applyConstant(const ForwardState& y, double v) const;
    // After apply(): the map's length a fraction e short of the step whose
    // V `v` is, which it then covers on V over that length, not squeezed.
    void shortOfTheStep(ForwardState& next, std::span<const double> v, std::size_t nodes, double e) const;
    // shrink from the map's G, for V at `nodes`.
    void makeShrink(const VoltageNodes& nodes);
    // The same map for V given at the nodes of `fewer` rather than at
    // `nodes`: each of the fewer nodes' columns the sum of the nodes'
    // columns, weighted by its share in the polynomial at those nodes.
    StepMap withFewerNodes(const VoltageNodes& nodes, const VoltageNodes& fewer) const;
};

StepMap stepMap(const LinearForwardModel& model, const VoltageNodes& nodes, double h);

// The maps of one plant and one kind of nodes, each computed once per
// distinct step length. Sample times rounded to doubles make steps of one
// nominal length differ in their last bits (a dozen lengths in a study's
// grid): a step within 1e-9 of a length already mapped takes that map, on
// the step's V over the map's length (to first order in d / h), and the
// state after it goes on for the sliver d between the lengths, by
// d (A y + b V + c) with V at the step's end. Its error is of d^2, far below
// rounding for the last bits of a step's length. Beyond `capacity` nominal
// lengths the maps are dropped and made anew. A step whose V is given at
// fewer nodes (StepVoltage::fewest) gets the nominal map made for those
// nodes from the map for all of them.
class StepMaps {
public:
    StepMaps(const LinearForwardModel& model, const VoltageNodes& nodes);
    // The state after a step of length h from y, V the polynomial through
    // `values` at the nodes (all equal: `constant`).
    ForwardState propagate(const ForwardState& y, std::span<const double> values, bool constant, double h) {
        return propagate(y, nodes_.degree(), values, constant, h);
    }
    // The same with V given at the nodes of `degree`, at most the nodes' own.
    ForwardState propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                           double h);
    // The same, with the state's rate at the step's end and its scale
    // (StateRate::rateAndScale), V there the last node's: where the step
    // goes on for a sliver, the rate it went on by, before it.
    ForwardState propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                           double h, StateRate::Lanes& rate, StateRate::Lanes& scale);
    // The same, with the state before that sliver into `beforeSliver` and
    // the sliver into `sliver`: the rate and scale at the step's end of the
    // version above are StateRate::rateAndScale of it, V there the last
    // node's, and the state after is it plus the sliver times that rate,
    // which is left in `rate` where the sliver is not 0.
    ForwardState propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                           double h, ForwardState& beforeSliver, double& sliver, StateRate::Lanes& rate);
    const VoltageNodes& nodes() const { return nodes_; }

private:
    struct Nominal {
        double length = 0.0;
        StepMap all;  // for V at the nodes
        std::array<std::unique_ptr<StepMap>, maxVoltageNodes> fewer{};  // by degree, made when first used
    };
    // A grid's steps are one length but for their last bits: the last
    // one's map first, at once.
    Nominal& nominalFor(double h) {
        if (last_ && last_->length >= h * (1.0 - sameLength) && last_->length <= h * (1.0 + sameLength)) {
            return *last_;
        }
        return lookUpNominal(h);
    }
    Nominal& lookUpNominal(double h);
    const StepMap& withDegree(Nominal& nominal, int degree) const;
    const StepMap& makeWithDegree(Nominal& nominal, int degree) const;
    // The nominal map's part of a step; then goOn(state, V at the end, the
    // sliver left over from the map's length) takes the state on.
    template <class Sliver>
    ForwardState propagateBy(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                             double h, Sliver&& goOn);

    static constexpr std::size_t capacity = 4096;
    static constexpr double sameLength = 1e-9;
    const LinearForwardModel& model_;
    const VoltageNodes& nodes_;
    std::map<double, Nominal> nominal_;
    Nominal* last_ = nullptr;  // the last one used: a grid's steps are one length
    StateRate rate_;
};

}  // namespace drive
