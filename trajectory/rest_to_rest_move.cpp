#include "rest_to_rest_move.h"

#include <cmath>


namespace drive {
namespace {

constexpr std::size_t polynomialDegree = 11;
using Coefficients = std::array<double, polynomialDegree + 1>;

constexpr Coefficients positionCoefficients = {0, 0, 0, 0, 0, 0, 462, -1980, 3465, -3080, 1386, -252};

constexpr Coefficients differentiate(const Coefficients& c) {
    Coefficients d{};
    for (std::size_t power = 1; power <= polynomialDegree; ++power) {
        d[power - 1] = static_cast<double>(power) * c[power];
    }
    return d;
}

constexpr std::array<Coefficients, trajectoryOrder> makeDerivativeCoefficients() {
    std::array<Coefficients, trajectoryOrder> all{};
    all[0] = positionCoefficients;
    for (std::size_t order = 1; order < trajectoryOrder; ++order) all[order] = differentiate(all[order - 1]);
    return all;
}

constexpr auto derivativeCoefficients = makeDerivativeCoefficients();

double horner(const Coefficients& c, double tau) {
    double value = 0.0;
    for (std::size_t power = polynomialDegree + 1; power-- > 0;) value = value * tau + c[power];
    return value;
}

}  // namespace

RestToRestMove::RestToRestMove(double from, double to, double duration)
    : from_(from), to_(to), duration_(duration) {
    double scale = to - from;
    for (double& entry : derivativeScale_) {
        entry = scale;
        scale /= duration;
    }
}

std::array<double, trajectoryOrder> RestToRestMove::at(double t) const {
    std::array<double, trajectoryOrder> z{};
    if (!(t > 0.0)) {
        z[0] = from_;
        return z;
    }
    if (t >= duration_) {
        z[0] = to_;
        return z;
    }
    const double tau = t / duration_;
    // s is point-symmetric about its middle: s(1 - tau) = 1 - s(tau). In
    // the second half the polynomial is evaluated at 1 - tau (exact there),
    // so the approach to rest at the end is as clean as the start instead of
    // drowning in the cancellation of terms near 1.
    const bool secondHalf = tau > 0.5;
    const double u = secondHalf ? 1.0 - tau : tau;
    for (std::size_t order = 0; order < trajectoryOrder; ++order) {
        const double value = derivativeScale_[order] * horner(derivativeCoefficients[order], u);
        // d^k/dtau^k of 1 - s(1 - tau) is (-1)^(k+1) s^(k)(1 - tau).
        z[order] = secondHalf && order % 2 == 0 ? -value : value;
    }
    z[0] += secondHalf ? to_ : from_;
    return z;
}

RestToRestMoveSampler::RestToRestMoveSampler(const RestToRestMove& move, const SampleStep& step, double until)
    : move_(move), grid_(step, until, {move.duration()}) {}

bool RestToRestMoveSampler::next(TrajectorySample& sample) {
    if (nextIndex_ == sampleCount()) return false;
    sample = sampleAt(nextIndex_++);
    return true;
}

TrajectorySample RestToRestMoveSampler::sampleAt(std::uint64_t index) const {
    const double t = grid_.timeAt(index);
    return TrajectorySample{t, move_.at(t)};
}

}  // namespace drive
