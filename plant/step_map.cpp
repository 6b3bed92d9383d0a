#include "step_map.h"

#include <cmath>

#include <Eigen/Core>

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
using Matrix = Eigen::Matrix<double, n, n, Eigen::RowMajor>;
using Vector = Eigen::Matrix<double, n, 1>;
using InputMatrix = Eigen::Matrix<double, n, Eigen::Dynamic>;

constexpr double seriesNorm = 0.5;

Matrix matrixOf(const std::array<double, n * n>& entries) {
    return Eigen::Map<const Matrix>(entries.data());
}

double columnSumNorm(const Matrix& matrix) {
    return matrix.cwiseAbs().colwise().sum().maxCoeff();
}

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
    Vector powerB = b * h, powerC = c * h;
    double factorial = 1.0;  // (j + 1)!
    // Term j is at most |X|^j / j! of the first: beyond a hundredth of an
    // ulp of it nothing changes.
    const double norm = columnSumNorm(X);
    double bound = 1.0;
    for (std::size_t j = 0; j < VoltageNodes::momentCount && bound > 1e-18; ++j) {
        bound *= norm / static_cast<double>(j + 1);
        factorial *= static_cast<double>(j + 1);
        for (std::size_t l = 0; l < count; ++l) {
            pieces.G.col(static_cast<Eigen::Index>(l)) += powerB * nodes.moments()[j][l];
        }
        pieces.g += powerC / factorial;
        pieces.E += powerX;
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
// last bit, and not to that of E's entries near 1.
ForwardState StepMap::apply(const ForwardState& y, std::span<const double> v, std::size_t nodes) const {
    if (nodes == maxVoltageNodes) return apply(y, v.first<maxVoltageNodes>());
    ForwardState next = y;
    for (std::size_t row = 0; row < n; ++row) {
        double change = g[row];
        for (std::size_t column = 0; column < n; ++column) change += E[row * n + column] * y[column];
        for (std::size_t l = 0; l < nodes; ++l) change += G[row][l] * v[l];
        next[row] += change;
    }
    return next;
}

// A move's steps: a loop of fixed length that the compiler can unroll.
ForwardState StepMap::apply(const ForwardState& y, std::span<const double, maxVoltageNodes> v) const {
    ForwardState next = y;
    for (std::size_t row = 0; row < n; ++row) {
        double change = g[row];
        for (std::size_t column = 0; column < n; ++column) change += E[row * n + column] * y[column];
        for (std::size_t l = 0; l < maxVoltageNodes; ++l) change += G[row][l] * v[l];
        next[row] += change;
    }
    return next;
}

ForwardState StepMap::applyConstant(const ForwardState& y, double v) const {
    ForwardState next = y;
    for (std::size_t row = 0; row < n; ++row) {
        double change = g[row] + constantG[row] * v;
        for (std::size_t column = 0; column < n; ++column) change += E[row * n + column] * y[column];
        next[row] += change;
    }
    return next;
}

StepMap stepMap(const LinearForwardModel& model, const VoltageNodes& nodes, double h) {
    const double norm = columnSumNorm(matrixOf(model.A)) * h;
    const int doublings = norm > seriesNorm ? static_cast<int>(std::ceil(std::log2(norm / seriesNorm))) : 0;
    Pieces pieces = shortStep(model, nodes, std::ldexp(h, -doublings));
    if (doublings > 0) {
        const Eigen::MatrixXd first = nodeMatrix(nodes.firstHalf(), nodes.count());
        const Eigen::MatrixXd second = nodeMatrix(nodes.secondHalf(), nodes.count());
        for (int doubling = 0; doubling < doublings; ++doubling) {
            // Over two halves: the first half's map, then the second's.
            pieces.G = pieces.G * first + pieces.E * pieces.G * first + pieces.G * second;
            pieces.g = pieces.E * pieces.g + 2.0 * pieces.g;
            pieces.E = pieces.E * pieces.E + 2.0 * pieces.E;
        }
    }
    StepMap map;
    Eigen::Map<Matrix>(map.E.data()) = pieces.E;
    for (std::size_t row = 0; row < n; ++row) {
        map.g[row] = pieces.g(static_cast<Eigen::Index>(row));
        for (std::size_t l = 0; l < nodes.count(); ++l) {
            map.G[row][l] = pieces.G(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(l));
        }
        map.constantG[row] = pieces.G.row(static_cast<Eigen::Index>(row)).sum();
    }
    return map;
}

const StepMap& StepMaps::forLength(double h) {
    if (h == lastLength_) return *last_;
    auto found = maps_.find(h);
    if (found == maps_.end()) {
        if (maps_.size() == capacity) maps_.clear();
        found = maps_.emplace(h, stepMap(model_, nodes_, h)).first;
    }
    lastLength_ = h;
    last_ = &found->second;
    return *last_;
}

}  // namespace drive
