// The tracking check of a plant driven through an amplifier that clips at
// +-level: the same figures as TrackingCheck's (peaks over the whole run,
// between the samples too, and the watched limits' first crossings), of a
// plant that is no longer linear. Inside each step V is the same polynomial
// as for the exact check; where it crosses a level is found on V alone
// (saturation.h), and CVODE integrates the plant stopped at every sample and
// at every such crossing, so that no solver step spans a kink of the applied
// V. Peaks are searched on the solver's interpolant inside each of its steps:
// nine probes, the best refined by golden-section search.
//
// The block's V stays the report's peak |V| (and what a voltage limit
// judges): the demand an engineer sizes the amplifier by. The power V I and
// the energy are the applied V's, what the amplifier delivers; the integrals
// of I^2 and V I are two more states of the solver's ODE. The applied V, its
// largest value and the time it clipped, are in report().saturation.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "forward_model.h"
#include "forward_solver.h"
#include "tracking_check.h"
#include "voltage_nodes.h"
#include "voltage_source.h"

namespace drive {

struct ClippedCheckSetup {
    double level = 0.0;  // the amplifier's +-level [V], > 0
    // z between the samples, when it is known there; else the tracking
    // error is taken at the samples only.
    const ContinuousTrajectory* reference = nullptr;
    Limits limits;
};

// The solver's tolerances for the clipped plant, tight enough that its
// figures hold to 1e-8 relative.
inline constexpr SolverTolerances clippedPlantTolerances{1e-12, 1e-14};

class ClippedCheck {
public:
    // Throws UserError when a parameter makes the model unusable, or for a
    // level that is not finite and positive.
    ClippedCheck(const DriveParameters& plant, VoltageSource& voltage, ClippedCheckSetup setup);
    ~ClippedCheck();
    ClippedCheck(const ClippedCheck&) = delete;
    ClippedCheck& operator=(const ClippedCheck&) = delete;

    // As TrackingCheck's.
    void addSample(const TrajectorySample& sample, double voltage);
    void addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step);

    const TrackingReport& report() const;
    const ForwardState& state() const { return state_; }
    // Each signal at the last sample, signed, by DriveSignal (V the
    // block's, the rms current over the run so far).
    const std::array<double, driveSignalCount>& signals() const;
    // The applied V at the last sample.
    double appliedVoltage() const { return clippedVoltage(previousVoltage_, setup_.level); }
    const VoltageNodes& nodes() const { return nodes_; }

private:
    class StepDrive;
    // I, omega, x - z, V I and v' at an end of a solver step, with their rates.
    struct Ends {
        double t = 0.0;
        std::array<double, 5> value{}, rate{};
    };

    void start(const TrajectorySample& sample, double voltage);
    void driveStep(const TrajectorySample& sample, const StepVoltage& step);
    void searchVoltage(double t0, double h, const StepVoltage& step);
    void searchSolverStep(double a, double b);
    Ends endsAt(double t, const ForwardState& y) const;
    void observe(const TrajectorySample& sample, double voltage);
    void offer(DriveSignal signal, double value, double t);
    void recordIntegrals();
    double rmsCurrent() const;

    DriveParameters parameters_;
    const VoltageNodes& nodes_;
    VoltageSource& voltage_;
    ClippedCheckSetup setup_;
    std::unique_ptr<StepDrive> drive_;
    std::unique_ptr<ForwardSolver> solver_;
    bool started_ = false;
    ForwardState state_{};
    TrajectorySample previous_{};
    double previousVoltage_ = 0.0;
    std::optional<double> firstClip_;
    double heldBefore_ = 0.0;  // a held V over the step before
    Ends left_;                // at the start of the solver's next step
    NodeValues stepValues_{};  // the block's V at the nodes of the step in hand
    double stepStart_ = 0.0, stepLength_ = 0.0;
    double currentSquared_ = 0.0;  // the integral of I^2 so far
    mutable TrackingReport report_;
    mutable std::array<double, driveSignalCount> signals_{};
};

}  // namespace drive
