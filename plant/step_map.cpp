/*
 * Carries the state of a linear model over a step in which V is a polynomial given by its values
 * at nodes. stepMap sums a series over a step halved until it converges fast, then doubles the map
 * back to full length. StepMaps keeps such maps by step length, with variants for lower degrees of
 * V, and propagate looks one up, applies it and corrects for the small difference between the
 * map's length and the step asked for. Maps hold the change of the state, not the new state, and
 * the doubling and the final addition both depend on that.
 */
#include "step_map.h"

#include <utility>

#include <algorithm>
#include <cmath>

#include <Eigen/Core>

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
using Matrix = Eigen::Matrix<double, n, n, Eigen::RowMajor>;
using Vector = Eigen::Matrix<double, n, 1>;
using InputMatrix = Eigen::Matrix<double, n, Eigen::Dynamic>;

// The largest |A| h the series is summed for directly; stepMap halves longer steps until they come
// down to it.
constexpr double seriesNorm = 0.5;

Matrix matrixOf(const std::array<double, n * n>& entries) {
    return Eigen::Map<const Matrix>(entries.data());
}

// The largest column sum of magnitudes. In this norm |X^j| is at most |X|^j, on which the cut-off
// of the series in shortStep rests.
double columnSumNorm(const Matrix& matrix) {
    return matrix.cwiseAbs().colwise().sum().maxCoeff();
}

// E is e^(A h) - I, without the identity; G has a column for each node's voltage, and g is the
// change that the constant c makes.
struct Pieces {
    Matrix E;
    InputMatrix G;
    Vector g;
};

// The map over a step short enough that the series' terms fall from the first.
Pieces shortStep(const LinearForwardModel& model, const VoltageNodes& nodes, double h) {
    const Matrix X = matrixOf(model.A) * h;
    const Vector b = Eigen::Map<const Vector>(model.b.data());
    const Vector c = Eigen::Map<const Vector>(model.c.data());
    const std::size_t count = nodes.count();
    Pieces pieces{Matrix::Zero(), InputMatrix::Zero(n, static_cast<Eigen::Index>(count)), Vector::Zero()};
    Matrix powerX = X;  // X^j / j!
    // These hold X^j b h and X^j c h without a factorial: powerC is divided when it is added,
    // while for powerB the moments have to carry it.
    Vector powerB = b * h, powerC = c * h;
    double factorial = 1.0;  // (j + 1)!
    // Term j is at most |X|^j / j! of the first: beyond a hundredth of an
    // ulp of it nothing changes.
    const double norm = columnSumNorm(X);
    double bound = 1.0;
    // At |X| = 0.5 the bound falls below 1e-18 after 16 terms, unless momentCount ends the loop
    // first. With A zero it is 0 after the first term, which is then the whole sum.
    for (std::size_t j = 0; j < VoltageNodes::momentCount && bound > 1e-18; ++j) {
        bound *= norm / static_cast<double>(j + 1);
        factorial *= static_cast<double>(j + 1);
        for (std::size_t l = 0; l < count; ++l) {
            pieces.G.col(static_cast<Eigen::Index>(l)) += powerB * nodes.moments()[j][l];
        }
        pieces.g += powerC / factorial;
        pieces.E += powerX;
        // E takes X^(j+1) / (j+1)! in round j, so it starts at X and the identity never enters it.
        powerX = X * powerX / static_cast<double>(j + 2);
        powerB = X * powerB;
        powerC = X * powerC;
    }
    return pieces;
}

Eigen::MatrixXd nodeMatrix(const NodeMatrix& rows, std::size_t count) {
    Eigen::MatrixXd matrix(count, count);
    for (std::size_t l = 0; l < count; ++l) {
        for (std::size_t m = 0; m < count; ++m) {
            matrix(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(m)) = rows[l][m];
        }
    }
    return matrix;
}

}  // namespace

// The change over the step first, then added: rounded once, to the state's
// last bit, and not to that of e^(A h)'s entries near 1.
ForwardState StepMap::apply(const ForwardState& y, std::span<const double> v, std::size_t nodes) const {
    // A table's linear V, at every sample of a long run: its two nodes
    // known to the compiler.
    return nodes == 2 ? applyWith<2>(y, v, nodes) : applyWith<0>(y, v, nodes);
}

// fixedNodes = 0 takes the count at run time; any other value replaces `nodes`, so the caller must
// have matched the two.
template <std::size_t fixedNodes>
ForwardState StepMap::applyWith(const ForwardState& y, std::span<const double> v, std::size_t nodes) const {
    const std::size_t count = fixedNodes == 0 ? nodes : fixedNodes;
    Column change = columns[gColumn];
    for (std::size_t column = 0; column < n; ++column) {
        for (std::size_t row = 0; row < rows; ++row) change[row] += columns[column][row] * y[column];
    }
    for (std::size_t l = 0; l < count; ++l) {
        for (std::size_t row = 0; row < rows; ++row) change[row] += columns[nodeColumn + l][row] * v[l];
    }
    ForwardState next = y;
    for (std::size_t row = 0; row < n; ++row) next[row] += change[row];
    return next;
}

// With the same V at every node the node columns collapse into their sum, so one column does the
// work of all, whatever the degree.
ForwardState StepMap::applyConstant(const ForwardState& y, double v) const {
    Column change = columns[gColumn];
    for (std::size_t column = 0; column < n; ++column) {
        for (std::size_t row = 0; row < rows; ++row) change[row] += columns[column][row] * y[column];
    }
    for (std::size_t row = 0; row < rows; ++row) change[row] += columns[constantColumn][row] * v;
    ForwardState next = y;
    for (std::size_t row = 0; row < n; ++row) next[row] += change[row];
    return next;
}

// Corrects for a map shorter than the step by the fraction e. At fraction u of the map V is that
// of the step at u (1 - e), to first order V(u) - e u V'(u). For a ramp from 0 to 10 V and e =
// 1e-9, the map's end should see 1e-8 V less than the last node's value. A map longer than the
// step has a negative e, and the correction changes sign.
void StepMap::shortOfTheStep(ForwardState& next, std::span<const double> v, std::size_t nodes, double e) const {
    // At most samples of a check: the loop over the nodes unrolled for
    // each count.
    [&]<std::size_t... counts>(std::index_sequence<counts...>) {
        // Of the instances the fold below offers, the one whose count equals `nodes` runs; a count
        // outside 1 to maxVoltageNodes would leave `next` as it is.
        const auto with = [&]<std::size_t count>() {
            Column change{};
            for (std::size_t l = 0; l < count; ++l) {
                for (std::size_t row = 0; row < rows; ++row) change[row] += shrink[l][row] * v[l];
            }
            for (std::size_t row = 0; row < n; ++row) next[row] -= e * change[row];
        };
        ((nodes == counts + 1 ? (with.template operator()<counts + 1>(), true) : false) || ...);
    }(std::make_index_sequence<maxVoltageNodes>());
}

// Multiplies the node columns by the nodes' shrinking matrix once for each map, so that a step
// pays for a single pass over its nodes. The node columns must be final before this runs; columns
// past the count become zero.
void StepMap::makeShrink(const VoltageNodes& nodes) {
    const NodeMatrix& shrinking = nodes.shrinking();
    for (std::size_t m = 0; m < maxVoltageNodes; ++m) {
        for (std::size_t row = 0; row < rows; ++row) {
            double sum = 0.0;
            if (m < nodes.count()) {
                for (std::size_t l = 0; l < nodes.count(); ++l) sum += columns[nodeColumn + l][row] * shrinking[l][m];
            }
            shrink[m][row] = sum;
        }
    }
}

StepMap stepMap(const LinearForwardModel& model, const VoltageNodes& nodes, double h) {
    const double norm = columnSumNorm(matrixOf(model.A)) * h;
    // A norm of 3 gives log2(6) = 2.58, so 3 doublings, and the series is summed at a norm of
    // 0.375.
    const int doublings = norm > seriesNorm ? static_cast<int>(std::ceil(std::log2(norm / seriesNorm))) : 0;
    Pieces pieces = shortStep(model, nodes, std::ldexp(h, -doublings));
    if (doublings > 0) {
        // These matrices turn the node values of a whole step into those of its first and second
        // half, as each half's map wants V at its own nodes.
        const Eigen::MatrixXd first = nodeMatrix(nodes.firstHalf(), nodes.count());
        const Eigen::MatrixXd second = nodeMatrix(nodes.secondHalf(), nodes.count());
        for (int doubling = 0; doubling < doublings; ++doubling) {
            // Over two halves: the first half's map, then the second's.
            pieces.G = pieces.G * first + pieces.E * pieces.G * first + pieces.G * second;
            pieces.g = pieces.E * pieces.g + 2.0 * pieces.g;
            // (I + E)^2 - I, written without forming I + E: for a scalar E = 0.1 it gives 0.01 +
            // 0.2 = 0.21. E comes last because the G and g updates need the half step's E.
            pieces.E = pieces.E * pieces.E + 2.0 * pieces.E;
        }
    }
    StepMap map;
    for (std::size_t row = 0; row < n; ++row) {
        const auto r = static_cast<Eigen::Index>(row);
        for (std::size_t column = 0; column < n; ++column) map.E(row, column) = pieces.E(r, static_cast<Eigen::Index>(column));
        map.g(row) = pieces.g(r);
        for (std::size_t l = 0; l < nodes.count(); ++l) map.G(row, l) = pieces.G(r, static_cast<Eigen::Index>(l));
        map.columns[StepMap::constantColumn][row] = pieces.G.row(r).sum();
    }
    // Reads the node columns filled just above, so it has to follow the loop.
    map.makeShrink(nodes);
    return map;
}

// A polynomial of lower degree is also one of this map's degree: its values at these nodes are
// weighted sums of those at the fewer nodes, and the node columns are combined with the same
// weights. No series is summed again.
StepMap StepMap::withFewerNodes(const VoltageNodes& nodes, const VoltageNodes& fewer) const {
    const NodeMatrix& shares = nodes.fromFewerNodes(fewer.degree());
    // The copy keeps E, g and the column for a constant V, none of which depends on the degree.
    StepMap map = *this;
    for (std::size_t m = 0; m < maxVoltageNodes; ++m) {
        for (std::size_t row = 0; row < rows; ++row) {
            double sum = 0.0;
            if (m < fewer.count()) {
                for (std::size_t l = 0; l < nodes.count(); ++l) sum += columns[nodeColumn + l][row] * shares[l][m];
            }
            map.columns[nodeColumn + m][row] = sum;
        }
    }
    // The copied shrink columns belong to the larger node set and must be made anew from the new
    // columns.
    map.makeShrink(fewer);
    return map;
}

StepMaps::Nominal& StepMaps::lookUpNominal(double h) {
    const auto near = [&](double length) {
        return length >= h * (1.0 - sameLength) && length <= h * (1.0 + sameLength);
    };
    // The first length not below the lower tolerance is the one candidate to test: if it lies
    // above the upper tolerance, so do those after it.
    auto found = nominal_.lower_bound(h * (1.0 - sameLength));
    if (found == nominal_.end() || !near(found->first)) {
        // A full cache is emptied whole, which ends references to its maps and what last_ pointed
        // to; last_ is set again below.
        if (nominal_.size() == capacity) nominal_.clear();
        found = nominal_.emplace(h, Nominal{h, stepMap(model_, nodes_, h)}).first;
    }
    last_ = &found->second;
    return *last_;
}

// A lower degree's map is made at its first use and then kept with its nominal length.
const StepMap& StepMaps::withDegree(Nominal& nominal, int degree) const {
    if (degree >= nodes_.degree()) return nominal.all;
    auto& fewer = nominal.fewer[static_cast<std::size_t>(degree)];
    return fewer ? *fewer : makeWithDegree(nominal, degree);
}

const StepMap& StepMaps::makeWithDegree(Nominal& nominal, int degree) const {
    auto& fewer = nominal.fewer[static_cast<std::size_t>(degree)];
    fewer = std::make_unique<StepMap>(nominal.all.withFewerNodes(nodes_, VoltageNodes::ofDegree(degree)));
    return *fewer;
}

template <class Sliver>
ForwardState StepMaps::propagateBy(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                                   double h, Sliver&& goOn) {
    degree = std::min(degree, nodes_.degree());
    Nominal& nominal = nominalFor(h);
    const StepMap& map = withDegree(nominal, degree);
    // Signed: negative when the stored map is longer than the step, and zero when the lengths are
    // equal.
    const double sliver = h - nominal.length;
    const auto count = static_cast<std::size_t>(degree) + 1;
    ForwardState next = constant ? map.applyConstant(y, values[0]) : map.apply(y, values, count);
    // The map covers the step's first nominal.length of its h, so it takes
    // V as it is there: the step's V squeezed into the map's length would
    // be off by some dV sliver / h, an error of the sliver's first power
    // wherever V changes by dV in the step, which adds up over a grid.
    if (sliver != 0.0 && !constant && degree > 0) map.shortOfTheStep(next, values, count, sliver / h);
    // The last node's value stands for V at the step's end. goOn receives the state at the map's
    // length and adds the sliver itself, so each caller can keep what it needs from before that.
    goOn(next, values[static_cast<std::size_t>(degree)], sliver);
    return next;
}

ForwardState StepMaps::propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                                 double h) {
    ForwardState beforeSliver;
    double sliver = 0.0;
    StateRate::Lanes rate;
    return propagate(y, degree, values, constant, h, beforeSliver, sliver, rate);
}

// Gives the state at the map's length, the sliver and the rate there, so a caller can retrace the
// last addition. With a zero sliver `rate` is left unset, so check the sliver before reading it.
ForwardState StepMaps::propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                                 double h, ForwardState& beforeSliver, double& sliverOut, StateRate::Lanes& rate) {
    return propagateBy(y, degree, values, constant, h, [&](ForwardState& next, double voltage, double sliver) {
        beforeSliver = next;
        sliverOut = sliver;
        if (sliver == 0.0) return;
        // The rate at the step's end.
        rate = rate_.rate(next, voltage);
        // One first-order step: what it leaves out is of the sliver's second power, and the sliver
        // is at most about sameLength of h.
        for (std::size_t row = 0; row < n; ++row) next[row] += sliver * rate[row];
    });
}

// The rate summed as rate() sums it: the state after the sliver has the
// same bits either way.
ForwardState StepMaps::propagate(const ForwardState& y, int degree, std::span<const double> values, bool constant,
                                 double h, StateRate::Lanes& rate, StateRate::Lanes& scale) {
    return propagateBy(y, degree, values, constant, h, [&](ForwardState& next, double voltage, double sliver) {
        // Taken before the zero-sliver return, so rate and scale are filled on each call. They
        // belong to the state before the sliver is added, not to the one returned.
        rate_.rateAndScale(next, voltage, rate, scale);
        if (sliver == 0.0) return;
        for (std::size_t row = 0; row < n; ++row) next[row] += sliver * rate[row];
    });
}

StepMaps::StepMaps(const LinearForwardModel& model, const VoltageNodes& nodes)
    : model_(model), nodes_(nodes), rate_(model) {}

// The same norm as the matrix overload, read from the row-major entries. StepInterior sizes its
// pieces and bounds its series with it.
double columnSumNorm(const LinearForwardModel& model) {
    double norm = 0.0;
    for (std::size_t column = 0; column < n; ++column) {
        double sum = 0.0;
        for (std::size_t row = 0; row < n; ++row) sum += std::abs(model.A[row * n + column]);
        norm = std::max(norm, sum);
    }
    return norm;
}

}  // namespace drive
