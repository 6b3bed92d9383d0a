#include "step_interior.h"

#include <algorithm>
#include <cmath>

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
constexpr std::size_t mostPieces = 4096;

}  // namespace

StepInterior::StepInterior(const LinearForwardModel& model, StepMaps& maps, double t0, double h,
                           const ForwardState& y0, std::span<const double> voltages)
    : nodes_(maps.nodes()), t0_(t0), h_(h) {
    const std::size_t count = nodes_.count();
    std::copy_n(voltages.begin(), count, voltages_.begin());
    const double norm = columnSumNorm(model) * h;
    const auto pieceCount =
        static_cast<std::size_t>(std::clamp(std::ceil(norm), 1.0, static_cast<double>(mostPieces)));
    pieceLength_ = h / static_cast<double>(pieceCount);

    pieces_.resize(pieceCount);
    ForwardState start = y0;
    for (std::size_t p = 0; p < pieceCount; ++p) {
        const double a = static_cast<double>(p) / static_cast<double>(pieceCount);
        const double b = static_cast<double>(p + 1) / static_cast<double>(pieceCount);
        const NodeValues piece = pieceCount == 1 ? voltages_ : nodes_.resampled(voltages_, a, b);
        const NodeValues half = nodes_.resampled(piece, 0.0, 0.5);
        Piece& out = pieces_[p];
        out.middle = t0 + (static_cast<double>(p) + 0.5) * pieceLength_;
        out.series[0] = maps.propagate(start, half, false, 0.5 * pieceLength_);
        // V about the middle, in powers of seconds.
        NodeValues inputSeries = nodes_.middleTaylor(piece);
        double scale = 1.0;
        for (std::size_t k = 0; k < count; ++k) {
            inputSeries[k] *= scale;
            scale /= pieceLength_;
        }
        out.voltage = inputSeries;
        for (std::size_t k = 0; k + 1 < terms; ++k) {
            const ForwardState& current = out.series[k];
            ForwardState& next = out.series[k + 1];
            const double input = k < count ? inputSeries[k] : 0.0;
            for (std::size_t row = 0; row < n; ++row) {
                double sum = model.b[row] * input + (k == 0 ? model.c[row] : 0.0);
                for (std::size_t column = 0; column < n; ++column) sum += model.A[row * n + column] * current[column];
                next[row] = sum / static_cast<double>(k + 1);
            }
        }
        if (p + 1 < pieceCount) start = maps.propagate(start, piece, false, pieceLength_);
    }
}

const StepInterior::Piece& StepInterior::pieceAt(double t) const {
    const double offset = (t - t0_) / pieceLength_;
    const auto p = static_cast<std::size_t>(std::clamp(std::floor(offset), 0.0, static_cast<double>(pieces_.size() - 1)));
    return pieces_[p];
}

ForwardState StepInterior::stateAt(double t) const {
    const Piece& piece = pieceAt(t);
    const double tau = t - piece.middle;
    ForwardState y = piece.series[terms - 1];
    for (std::size_t k = terms - 1; k-- > 0;) {
        for (std::size_t row = 0; row < n; ++row) y[row] = y[row] * tau + piece.series[k][row];
    }
    return y;
}

double StepInterior::currentAt(double t) const {
    const Piece& piece = pieceAt(t);
    const double tau = t - piece.middle;
    double current = piece.series[terms - 1][stateI];
    for (std::size_t k = terms - 1; k-- > 0;) current = current * tau + piece.series[k][stateI];
    return current;
}

double StepInterior::voltageAt(double t) const {
    const Piece& piece = pieceAt(std::clamp(t, t0_, t0_ + h_));
    const double tau = std::clamp(t, t0_, t0_ + h_) - piece.middle;
    const std::size_t count = nodes_.count();
    double voltage = piece.voltage[count - 1];
    for (std::size_t k = count - 1; k-- > 0;) voltage = voltage * tau + piece.voltage[k];
    return voltage;
}

}  // namespace drive
