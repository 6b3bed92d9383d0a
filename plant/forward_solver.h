// The forward model under CVODE: BDF, Newton with the model's exact (constant)
// Jacobian, rtol 1e-10 and atol 1e-12 scaled by each state's initial
// magnitude. It advances one internal step at a time, never beyond a given
// stop time, and gives the state anywhere inside its last step from the
// solver's own interpolating polynomial.
#pragma once

#include <memory>

#include "drive_parameters.h"
#include "forward_model.h"
#include "voltage_source.h"

namespace drive {

inline constexpr double checkRelativeTolerance = 1e-10;
inline constexpr double checkAbsoluteTolerance = 1e-12;

class ForwardSolver {
public:
    // Throws UserError when CVODE cannot be set up.
    ForwardSolver(const DriveParameters& parameters, VoltageSource& voltage, double t0, const ForwardState& y0);
    ~ForwardSolver();
    ForwardSolver(const ForwardSolver&) = delete;
    ForwardSolver& operator=(const ForwardSolver&) = delete;

    // One internal step towards `stop`, which it never passes; returns the
    // time reached (exactly `stop` once there). The voltage source is asked
    // only for times up to `stop`. Throws UserError naming [from, stop] when
    // the solver fails, or what the voltage source threw.
    double step(double from, double stop);

    // The state reached by the last step.
    ForwardState state() const;
    // The state at t within the last step.
    ForwardState stateAt(double t) const;

    double absoluteTolerance(std::size_t index) const;

private:
    struct Cvode;
    std::unique_ptr<Cvode> cvode_;
};

}  // namespace drive
