// The exact state at any instant inside one step, for the searches there.
// The step is cut into pieces short enough (|A| times the length at most 1)
// that the state's Taylor series about each piece's middle, 24 terms of it,
// is exact to rounding; the state at each middle comes from the exact maps,
// V's Taylor coefficients there from its nodes (and V inside the step from
// them: about the middle they are well conditioned).
#pragma once

#include <span>
#include <vector>

#include "forward_model.h"
#include "step_map.h"

namespace drive {

class StepInterior {
public:
    StepInterior(const LinearForwardModel& model, StepMaps& maps, double t0, double h, const ForwardState& y0,
                 std::span<const double> voltages);

    ForwardState stateAt(double t) const;
    double currentAt(double t) const;  // stateAt(t)[stateI], at a fifth of the cost
    double voltageAt(double t) const;  // from the piece's series: no division
    // Enough evenly spaced probes to see every turn of a signal in the step.
    std::size_t probeCount() const { return 8 * pieces_.size() + 1; }

private:
    static constexpr std::size_t terms = 24;
    struct Piece {
        double middle = 0.0;
        std::array<ForwardState, terms> series{};
        NodeValues voltage{};  // V's Taylor series about the middle, in seconds
    };
    const Piece& pieceAt(double t) const;

    const VoltageNodes& nodes_;
    double t0_, h_, pieceLength_;
    NodeValues voltages_{};
    std::vector<Piece> pieces_;
};

}  // namespace drive
