/*
 * Evaluates the rate A y + b V + c of a linear model and, beside it, the sum of its terms'
 * magnitudes, which shows how much of the rate was lost to cancellation. The constructor turns the
 * model's row-major A into columns and stores the magnitudes next to them. The three evaluators
 * then run over those columns and change no member, so their calls need no order.
 */
#include "state_rate.h"

#include <cmath>

namespace drive {
namespace {
constexpr std::size_t n = forwardStateCount;
constexpr std::size_t lanes = std::tuple_size_v<StateRate::Lanes>;
}  // namespace

StateRate::StateRate(const LinearForwardModel& model) {
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            // Lanes past row n, where there are any, keep the zeros they were declared with, so
            // the evaluators can run over full lanes; n must not exceed their number.
            A_[column][row] = model.A[row * n + column];
            absA_[column][row] = std::abs(A_[column][row]);
        }
        b_[row] = model.b[row];
        c_[row] = model.c[row];
        absB_[row] = std::abs(b_[row]);
        absC_[row] = std::abs(c_[row]);
    }
}

StateRate::Lanes StateRate::rate(const ForwardState& y, double voltage) const {
    Lanes rate;
    // rateAndScale adds the same terms in the same order: reordering one of the two alone could
    // change the last bits between them.
    for (std::size_t row = 0; row < lanes; ++row) rate[row] = b_[row] * voltage + c_[row];
    for (std::size_t column = 0; column < n; ++column) {
        for (std::size_t row = 0; row < lanes; ++row) rate[row] += A_[column][row] * y[column];
    }
    return rate;
}

// |a b| is |a| |b| to the bit: rounding to nearest is symmetric in sign.
void StateRate::rateAndScale(const ForwardState& y, double voltage, Lanes& rateOut, Lanes& scaleOut) const {
    // Summed in locals: the results may lie anywhere, and the compiler must
    // not have to allow for them overlapping the columns.
    const double absVoltage = std::abs(voltage);
    Lanes rate, scale;
    for (std::size_t row = 0; row < lanes; ++row) {
        rate[row] = b_[row] * voltage + c_[row];
        // With b V = 3, c = -1 and a single A y = -2, the rate is 0 while the scale is 6.
        scale[row] = absB_[row] * absVoltage + absC_[row];
    }
    for (std::size_t column = 0; column < n; ++column) {
        const double absY = std::abs(y[column]);
        for (std::size_t row = 0; row < lanes; ++row) {
            rate[row] += A_[column][row] * y[column];
            scale[row] += absA_[column][row] * absY;
        }
    }
    rateOut = rate;
    scaleOut = scale;
}

StateRate::Lanes StateRate::scale(const ForwardState& y, double voltage) const {
    const double absVoltage = std::abs(voltage);
    Lanes scale;
    for (std::size_t row = 0; row < lanes; ++row) scale[row] = absB_[row] * absVoltage + absC_[row];
    for (std::size_t column = 0; column < n; ++column) {
        const double absY = std::abs(y[column]);
        for (std::size_t row = 0; row < lanes; ++row) scale[row] += absA_[column][row] * absY;
    }
    return scale;
}

}  // namespace drive
