#include "rest_to_rest_move.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "user_error.h"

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

RestToRestMoveSampler::RestToRestMoveSampler(const RestToRestMove& move, double step, double until)
    : move_(move), step_(step), lastIndex_(0) {
    if (!std::isfinite(step) || !(step > 0.0)) {
        throw UserError("--step " + numberText(step) + ": the step must be positive and finite");
    }
    if (!std::isfinite(until) || until < 0.0) {
        throw UserError("--until " + numberText(until) + ": the end time must be finite and not negative");
    }
    const double intervals = std::floor(until / step + 1e-9);
    constexpr double countLimit = 9007199254740992.0;  // 2^53: k * step stays exact in k
    if (!(intervals < countLimit)) {
        throw UserError("--step " + numberText(step) + " with --until " + numberText(until) +
                        ": too many samples");
    }
    lastIndex_ = static_cast<std::uint64_t>(intervals);

    const double duration = move.duration();
    const double landing = 1e-9 * step;
    reachesEnd_ = until >= duration - landing;
    const double nearestIndex = std::round(duration / step);
    const bool gridLandsOnEnd = std::abs(nearestIndex * step - duration) <= landing;
    endIsExtra_ = reachesEnd_ && !gridLandsOnEnd;
    if (endIsExtra_) {
        // The end goes before the first grid time beyond it, or last.
        const double estimate = std::max(0.0, std::floor(duration / step));
        std::uint64_t position = estimate < static_cast<double>(lastIndex_ + 1) ? static_cast<std::uint64_t>(estimate)
                                                                                : lastIndex_ + 1;
        while (position > 0 && static_cast<double>(position - 1) * step > duration) --position;
        while (position <= lastIndex_ && !(static_cast<double>(position) * step > duration)) ++position;
        endPosition_ = position;
    }
}

bool RestToRestMoveSampler::next(TrajectorySample& sample) {
    if (nextIndex_ == sampleCount()) return false;
    sample = sampleAt(nextIndex_++);
    return true;
}

TrajectorySample RestToRestMoveSampler::sampleAt(std::uint64_t index) const {
    if (endIsExtra_ && index >= endPosition_) {
        if (index == endPosition_) return TrajectorySample{move_.duration(), move_.at(move_.duration())};
        --index;
    }
    const double t = static_cast<double>(index) * step_;
    return TrajectorySample{t, move_.at(t)};
}

}  // namespace drive
