// The forward model under CVODE: BDF, Newton with the model's Jacobian, a
// relative and an absolute tolerance, the latter scaled by each state's
// initial magnitude. It advances one internal step at a time, never beyond a
// given stop time, and gives the state anywhere inside its last step from the
// solver's own interpolating polynomial. The linear drive is propagated
// exactly (step_map.h); this is the engine for a plant that is not linear,
// and the tests' evaluation of the linear one by other means. On request it
// also integrates I^2 and V I over time, as two more states beside the
// model's, for the heat figures of such a plant.
#pragma once

#include <memory>

#include "drive_parameters.h"
#include "forward_model.h"
#include "voltage_source.h"

namespace drive {

struct SolverTolerances {
    double relative = 1e-10;
    double absolute = 1e-12;
};

// Integrals over time since the solver's start.
struct ForwardIntegrals {
    double currentSquared = 0.0;  // of I^2 [A^2 s]
    double energy = 0.0;          // of V I [J]
};

class ForwardSolver {
public:
    // Throws UserError when CVODE cannot be set up.
    ForwardSolver(const DriveParameters& parameters, VoltageSource& voltage, double t0, const ForwardState& y0,
                  SolverTolerances tolerances = {}, bool withIntegrals = false);
    ~ForwardSolver();
    ForwardSolver(const ForwardSolver&) = delete;
    ForwardSolver& operator=(const ForwardSolver&) = delete;

    // One internal step towards `stop`, which it never passes; returns the
    // time reached (exactly `stop` once there). The voltage source is asked
    // only for times up to `stop`. Throws UserError naming [from, stop] when
    // the solver fails, or what the voltage source threw.
    double step(double from, double stop);

    // Forget the history of the steps so far, as at the start, from the
    // state and time reached: what a jump in V at that time needs.
    void restart(double t);

    // The state reached by the last step.
    ForwardState state() const;
    // The state at t within the last step.
    ForwardState stateAt(double t) const;
    // At the last step's end; zero unless asked for.
    ForwardIntegrals integrals() const;

private:
    struct Cvode;
    std::unique_ptr<Cvode> cvode_;
};

}  // namespace drive
