// The exact state at any instant inside one step, for the searches there.
// The step is cut into pieces short enough (|A| times the length at most 1)
// that the state's Taylor series about each piece's middle is exact to
// rounding within as many terms as V's polynomial has, plus those the plant's
// own modes need (|A| tau)^k / k! below 1e-20 (24 at most, for the longest
// pieces); the state at each middle comes from the exact maps, V's Taylor
// coefficients there from its nodes. The searches ask for one signal at a
// time, so one component is summed alone. A step longer than that even in
// its most pieces (a plant mode far faster than the step, such as a tiny
// inductance's) has no such series: `follows` says so before one is built.
#pragma once

#include <span>
#include <vector>

#include "forward_model.h"
#include "step_map.h"

namespace drive {

class StepInterior {
public:
    // A step is cut into at most this many pieces.
    static constexpr std::size_t mostPieces = 4096;

    StepInterior(const LinearForwardModel& model, StepMaps& maps, double t0, double h, const ForwardState& y0,
                 std::span<const double> voltages);

    // Whether the interior of a step of |A| h = `normTimesLength` can be
    // followed to rounding.
    static bool follows(double normTimesLength) {
        // Up to the most pieces, each spans |A| tau <= 1: the common case, decided at once.
        return normTimesLength <= static_cast<double>(mostPieces) || followsInMostPieces(normTimesLength);
    }

    ForwardState stateAt(double t) const;
    double componentAt(std::size_t component, double t) const;
    double voltageAt(double t) const;
    // Enough evenly spaced probes to see every turn of a signal in the step.
    std::size_t probeCount() const { return 8 * pieces_.size() + 1; }

private:
    static constexpr std::size_t mostTerms = 24;
    static bool followsInMostPieces(double normTimesLength);
    struct Piece {
        double middle = 0.0;
        std::array<ForwardState, mostTerms> series{};
    };
    const Piece& pieceAt(double t) const;

    const VoltageNodes& nodes_;
    double t0_, h_, pieceLength_;
    std::size_t terms_ = mostTerms;
    NodeValues voltages_{};
    std::vector<Piece> pieces_;
};

}  // namespace drive
