// Where inside a step V is given, as fractions of the step: the start alone
// for a held V, both ends for a linear one, and for a polynomial of degree n
// the n + 1 Chebyshev points of the second kind (both ends among them), on
// which interpolation is stable at any degree the block's moves need. V in
// the step is the polynomial through its values at these nodes; everything
// here is about that polynomial in the step's own fraction r in [0, 1].
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace drive {

// A built-in move's V is a polynomial of this degree at most.
inline constexpr int maxVoltageDegree = 11;
inline constexpr std::size_t maxVoltageNodes = maxVoltageDegree + 1;

using NodeValues = std::array<double, maxVoltageNodes>;
using NodeMatrix = std::array<NodeValues, maxVoltageNodes>;  // [row][node]

// V over one step as the check needs it: its values at the step's nodes and
// what follows from them alone, the same for every plant it drives.
struct StepVoltage {
    NodeValues values{};
    // The same V at the fewest nodes that give it to within 2^-43 (1.1e-13)
    // of its largest magnitude in the step: what the step is propagated by.
    int fewestDegree = 0;
    NodeValues fewest{};
    double startSlope = 0.0, endSlope = 0.0;  // dV/dr at the two ends
    double slopeScale = 0.0;                  // the size of the terms that cancel in those slopes
    bool leavesItsCubic = false;  // V is not the cubic of its ends' values and slopes, to 1e-3 of its size
    bool finite = true;           // every value is
    bool constant = true;         // all values are the same
};

class VoltageNodes {
public:
    // One table per degree for the whole program: building one takes a
    // quadrature in long double.
    static const VoltageNodes& ofDegree(int degree);
    explicit VoltageNodes(int degree);

    int degree() const { return degree_; }
    std::size_t count() const { return count_; }
    double fraction(std::size_t node) const { return fractions_[node]; }

    // The polynomial through `values` at r.
    double valueAt(std::span<const double> values, double r) const;
    // The step's V from its values at these nodes; the fewest nodes are
    // found from them alone, so that every check that asks the same V of
    // a step propagates it by the same bits.
    StepVoltage describe(std::span<const double> values) const;
    // The same into a step described before, whose values past this
    // table's nodes are left as they were: a check that streams its samples
    // describes every step into one.
    void describe(std::span<const double> values, StepVoltage& step) const;
    // The values at the nodes of the sub-interval [a, b] of the step: the
    // same polynomial, sampled there.
    NodeValues resampled(std::span<const double> values, double a, double b) const;
    // Its Taylor coefficients about the middle of the step, in powers of
    // (r - 1/2): well conditioned there, unlike at either end.
    NodeValues middleTaylor(std::span<const double> values) const;
    // The same polynomial at the nodes of another degree's table.
    NodeValues valuesAtNodesOf(const VoltageNodes& other, std::span<const double> values) const;
    // Row l: the share of each of `fewer`'s nodes in the value at node l of
    // the polynomial through them.
    NodeMatrix fromNodesOf(const VoltageNodes& fewer) const;
    // The same for the nodes of a lower degree's table, kept.
    const NodeMatrix& fromFewerNodes(int degree) const;
    // The lowest degree whose interpolant at its own nodes is this
    // polynomial to within `tolerance` all over the step: twice the sum of
    // the Chebyshev coefficients above that degree bounds the difference
    // (cut off, and folded back onto the lower ones by the fewer nodes).
    int degreeWithin(std::span<const double> values, double tolerance) const;

    // The weight of node l in the integral of (1 - r)^j / j! times V over
    // the step: [j][l], for j < momentCount.
    static constexpr std::size_t momentCount = 26;
    const std::array<NodeValues, momentCount>& moments() const { return moments_; }

    // Row l: the values at the nodes of the first (second) half of the
    // step, from the values at the step's nodes.
    const NodeMatrix& firstHalf() const { return firstHalf_; }
    const NodeMatrix& secondHalf() const { return secondHalf_; }
    // Row l: r_l times row l of the differentiation matrix. The values at
    // the nodes of [0, 1 - e] are v - e (this v) to within e^2: what a step
    // taken over a length e shorter than its own needs of its V.
    const NodeMatrix& shrinking() const { return shrinking_; }

private:
    double basisAt(std::size_t node, double r) const;
    // describe() for `fixedCount` nodes, or for count() when it is 0.
    template <std::size_t fixedCount>
    void describeWith(std::span<const double> values, StepVoltage& step) const;

    int degree_;
    std::size_t count_;
    NodeValues fractions_{}, weights_{}, startSlope_{}, endSlope_{};
    NodeMatrix middleTaylor_{}, firstHalf_{}, secondHalf_{}, shrinking_{};
    NodeMatrix chebyshev_{};
    std::array<NodeMatrix, maxVoltageNodes> fromFewer_{};  // by the lower degree  // [k][l]: node l's share of the Chebyshev coefficient k
    std::array<NodeValues, momentCount> moments_{};
};

}  // namespace drive
