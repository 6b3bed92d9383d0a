/*
 * Rebuilds the state between a step's two ends from its start state and node voltages. The
 * constructor does the costly work: it cuts the step into equal pieces, carries the state to each
 * middle with the step maps and grows a Taylor series there from the model's equation. The queries
 * then pick the piece an instant falls in and sum its series, while the voltage comes straight
 * from the whole step's nodes.
 */
#include "step_interior.h"

#include <algorithm>
#include <cmath>

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
constexpr std::size_t mostPieces = StepInterior::mostPieces;

constexpr double negligible = 1e-20;

// A norm of 2.3 gives 3 pieces. Clamping comes before the cast, so a huge norm gives mostPieces
// and not an overflowing conversion.
std::size_t pieceCountFor(double normTimesLength) {
    return static_cast<std::size_t>(std::clamp(std::ceil(normTimesLength), 1.0, static_cast<double>(mostPieces)));
}

// The k-th term of the series about a piece's middle is at most
// (|A| tau)^k / k! of the state's size, tau half a piece.
struct SeriesTerms {
    std::size_t terms = 1;
    double bound = 1.0;  // of the first term left out
};
// For a half-piece norm of 0.5 this stops at 19 terms, as 0.5^18 / 18! is about 6e-22. Stopping at
// `most` instead can leave the bound above negligible, which is what followsInMostPieces tests.
SeriesTerms plantTerms(double halfPieceNorm, std::size_t most) {
    SeriesTerms series;
    while (series.terms < most && series.bound > negligible) {
        series.bound *= halfPieceNorm / static_cast<double>(series.terms);
        ++series.terms;
    }
    return series;
}

double halfPieceNorm(double normTimesLength) {
    return 0.5 * normTimesLength / static_cast<double>(pieceCountFor(normTimesLength));
}

}  // namespace

// With 24 terms the half-piece norm may reach about 1.27, so in 4096 pieces |A| h may reach about
// 10400.
bool StepInterior::followsInMostPieces(double normTimesLength) {
    return plantTerms(halfPieceNorm(normTimesLength), mostTerms).bound <= negligible;
}

// The nodes are kept by reference and must outlive this object; the voltages are copied and must
// hold a value for each node.
StepInterior::StepInterior(const LinearForwardModel& model, StepMaps& maps, double t0, double h,
                           const ForwardState& y0, std::span<const double> voltages)
    : nodes_(maps.nodes()), t0_(t0), h_(h) {
    const std::size_t count = nodes_.count();
    std::copy_n(voltages.begin(), count, voltages_.begin());
    const double norm = columnSumNorm(model) * h;
    const std::size_t pieceCount = pieceCountFor(norm);
    pieceLength_ = h / static_cast<double>(pieceCount);
    // Coefficient k of V first enters the state's coefficient k + 1, so `count` of them need count
    // + 1 terms, however slow the plant.
    terms_ = std::max(std::min(count + 1, mostTerms), plantTerms(halfPieceNorm(norm), mostTerms).terms);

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
        // The coefficients come in powers of the piece's length: for a piece of 0.5 s, coefficient
        // k is multiplied by 2^k.
        double scale = 1.0;
        for (std::size_t k = 0; k < count; ++k) {
            inputSeries[k] *= scale;
            scale /= pieceLength_;
        }
        // Matching powers of time in y' = A y + b V + c gives (k + 1) s[k+1] = A s[k] + b v[k],
        // with c, a constant, entering at k = 0 alone.
        for (std::size_t k = 0; k + 1 < terms_; ++k) {
            const ForwardState& current = out.series[k];
            ForwardState& next = out.series[k + 1];
            const double input = k < count ? inputSeries[k] : 0.0;
            for (std::size_t row = 0; row < n; ++row) {
                double sum = model.b[row] * input + (k == 0 ? model.c[row] : 0.0);
                for (std::size_t column = 0; column < n; ++column) sum += model.A[row * n + column] * current[column];
                next[row] = sum / static_cast<double>(k + 1);
            }
        }
        // The next start comes from the map over the whole piece, not from this piece's series, so
        // truncation does not pass from piece to piece.
        if (p + 1 < pieceCount) start = maps.propagate(start, piece, false, pieceLength_);
    }
}

// The step's very end gives an offset equal to the number of pieces, one past the last; the clamp
// returns it to the last piece.
const StepInterior::Piece& StepInterior::pieceAt(double t) const {
    const double offset = (t - t0_) / pieceLength_;
    return pieces_[static_cast<std::size_t>(
        std::clamp(std::floor(offset), 0.0, static_cast<double>(pieces_.size() - 1)))];
}

// Horner's rule from the highest term down; componentAt must sum in the same way to agree with it.
ForwardState StepInterior::stateAt(double t) const {
    const Piece& piece = pieceAt(t);
    const double tau = t - piece.middle;
    ForwardState y = piece.series[terms_ - 1];
    for (std::size_t k = terms_ - 1; k-- > 0;) {
        for (std::size_t row = 0; row < n; ++row) y[row] = y[row] * tau + piece.series[k][row];
    }
    return y;
}

double StepInterior::componentAt(std::size_t component, double t) const {
    const Piece& piece = pieceAt(t);
    const double tau = t - piece.middle;
    double y = piece.series[terms_ - 1][component];
    for (std::size_t k = terms_ - 1; k-- > 0;) y = y * tau + piece.series[k][component];
    return y;
}

// Instants outside the step take V at its nearer end, whereas the state's series would be
// extrapolated there.
double StepInterior::voltageAt(double t) const {
    return nodes_.valueAt(voltages_, std::clamp((t - t0_) / h_, 0.0, 1.0));
}

}  // namespace drive
