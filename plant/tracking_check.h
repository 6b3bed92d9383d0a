// Closing the loop on the block: the forward model, driven by the block's
// voltage, must reproduce the trajectory that the voltage was computed for.
// The model starts in the state consistent with the first sample (in its own
// parameters, which may differ from the block's) and is integrated by CVODE
// (BDF, Newton with the exact Jacobian, rtol 1e-10 and atol 1e-12 scaled by
// each state's initial magnitude) from sample to sample, stopping exactly at
// each sample time. Samples arrive one at a time, so nothing of the
// trajectory is stored.
//
// The peaks are taken over the whole time span of the samples, not only at
// the samples: the solver also locates, as roots, every turning point between
// them (the zeros of dI/dt, domega/dt, dV/dt and, when the trajectory is
// known between the samples, d(x - z)/dt) and every crossing of a watched
// limit, and the signals are read there from its interpolant. A peak is the
// largest magnitude over the samples and the turning points.
#pragma once

#include <cstdint>
#include <memory>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "forward_model.h"
#include "trajectory_sample.h"
#include "voltage_source.h"

namespace drive {

struct TrackingReport {
    std::uint64_t samples = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    std::array<Peak, driveSignalCount> peaks{};  // by DriveSignal
    FirstViolations firstViolations{};           // of the watched limits

    const Peak& peak(DriveSignal signal) const { return peaks[static_cast<std::size_t>(signal)]; }
    const Peak& trackingError() const { return peak(DriveSignal::trackingError); }  // |x - z|
    const Peak& voltage() const { return peak(DriveSignal::voltage); }              // |V|
    const Peak& current() const { return peak(DriveSignal::current); }              // |I| of the model
    const Peak& speed() const { return peak(DriveSignal::speed); }                  // |omega| of the model
    std::vector<LimitVerdict> verdicts(const Limits& limits) const {
        return judgeLimits(peaks, firstViolations, limits);
    }
};

struct TrackingCheckSetup {
    // z between the samples, when it is known there (a built-in move); else
    // the tracking error is taken at the samples only.
    const ContinuousTrajectory* reference = nullptr;
    // Each watched for the first time it is exceeded.
    Limits limits;
};

inline constexpr double checkRelativeTolerance = 1e-10;
inline constexpr double checkAbsoluteTolerance = 1e-12;

class TrackingCheck {
public:
    // `plant` are the forward model's parameters (normally the block's).
    // Throws UserError when a parameter makes the model unusable.
    TrackingCheck(const DriveParameters& plant, VoltageSource& voltage, TrackingCheckSetup setup = {});
    ~TrackingCheck();
    TrackingCheck(const TrackingCheck&) = delete;
    TrackingCheck& operator=(const TrackingCheck&) = delete;

    // Each sample in time order with the block's voltage for it. Throws
    // UserError when the solver fails (a non-finite voltage, say).
    void addSample(const TrajectorySample& sample, double voltage);

    const TrackingReport& report() const { return report_; }
    // The model's state at the last sample.
    const ForwardState& state() const { return state_; }

private:
    struct Solver;
    void start(const TrajectorySample& sample);
    void advanceTo(const TrajectorySample& sample, double voltage);
    // Every signal's magnitude at one instant, offered to the peaks and the
    // watched limits.
    void observe(double t, const double* y, double voltage, const double* z);

    DriveParameters parameters_;
    VoltageSource& voltage_;
    TrackingCheckSetup setup_;
    std::unique_ptr<Solver> solver_;
    ForwardState state_{};
    TrajectorySample previous_{};
    double previousVoltage_ = 0.0;
    TrackingReport report_;
};

}  // namespace drive
