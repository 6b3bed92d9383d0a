// Closing the loop on the block: the forward model, driven by the block's
// voltage, must reproduce the trajectory that the voltage was computed for.
// The model starts in the state consistent with the first sample (in its own
// parameters, which may differ from the block's) and is integrated by CVODE
// (forward_solver.h) from sample to sample, stopping exactly at each sample
// time. Samples arrive one at a time, so nothing of the trajectory is stored.
//
// The peaks are taken over the whole time span of the samples, not only at
// the samples. Every internal step of the solver is looked at: the signals
// at its end, and inside it, from the solver's interpolating polynomial,
// the largest |s| wherever a signal's rate changes sign within the step
// (golden-section search; V's rate from its source, the others' from the
// model's equations, a rate within 1e-12 of the terms that cancel in it
// counting as no sign at all) and the first crossing of a watched limit
// (bisection). The tracking error is followed between the samples only when
// z is known there (a built-in move), and its turning points only where it
// exceeds a thousand times the solver's tolerance on x: below that it is the
// solver's own error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "forward_model.h"
#include "forward_solver.h"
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

// Throws UserError, its message led by `who`, when a parameter makes the
// forward model unusable (see unusableForwardParameter).
void requireUsableForwardParameters(const DriveParameters& plant, const std::string& who);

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
    // The four signals at one instant, with their rates where known and the
    // size of the terms that cancel in each rate.
    struct Instant {
        double t = 0.0;
        std::array<double, driveSignalCount> value{}, rate{}, rateScale{};
        bool errorKnown = false;      // z is known here
        bool errorRateKnown = false;  // and z' too
    };

    void start(const TrajectorySample& sample);
    void advanceTo(const TrajectorySample& sample);
    Instant instantAt(double t, const ForwardState& y, const std::array<double, trajectoryOrder>* z) const;
    Instant interpolatedAt(double t) const;
    double interpolatedValue(double t, DriveSignal signal) const;
    // The turning points inside one solver step and the limits' first
    // crossings there.
    void scanStep(const Instant& left, const Instant& right);
    // The magnitudes at one instant, offered to the peaks and the limits.
    void observe(const Instant& instant);

    DriveParameters parameters_;
    VoltageSource& voltage_;
    TrackingCheckSetup setup_;
    std::unique_ptr<ForwardSolver> solver_;
    Instant last_;  // at the last step's end
    double errorFloor_ = 0.0;
    ForwardState state_{};
    TrajectorySample previous_{};
    double previousVoltage_ = 0.0;
    TrackingReport report_;
};

}  // namespace drive
