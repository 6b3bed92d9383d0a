// Closing the loop on the block: the forward model, driven by the block's
// voltage, must reproduce the trajectory that the voltage was computed for.
// The model starts in the state consistent with the first sample and is
// integrated by CVODE (BDF, Newton with the exact Jacobian, rtol 1e-10 and
// atol 1e-12 scaled by each state's initial magnitude) from sample to
// sample, stopping exactly at each sample time. Samples arrive one at a time,
// so nothing of the trajectory is stored.
#pragma once

#include <cstdint>
#include <memory>

#include "drive_parameters.h"
#include "forward_model.h"
#include "trajectory_sample.h"
#include "voltage_source.h"

namespace drive {

struct Peak {
    double value = 0.0;  // largest magnitude seen (nan once a nan was seen)
    double t = 0.0;      // sample time where it was seen
    void offer(double magnitude, double time);
};

struct TrackingReport {
    std::uint64_t samples = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    Peak trackingError;  // |x - z| over the samples
    Peak voltage;        // |V| over the samples
    Peak current;        // |I| of the model over the samples
    Peak speed;          // |omega| of the model over the samples
};

inline constexpr double checkRelativeTolerance = 1e-10;
inline constexpr double checkAbsoluteTolerance = 1e-12;

class TrackingCheck {
public:
    // Throws UserError when a parameter makes the model unusable.
    TrackingCheck(const DriveParameters& parameters, VoltageSource& voltage);
    ~TrackingCheck();
    TrackingCheck(const TrackingCheck&) = delete;
    TrackingCheck& operator=(const TrackingCheck&) = delete;

    // Each sample in time order with the block's voltage for it. Throws
    // UserError when the solver fails (a non-finite voltage, say).
    void addSample(const TrajectorySample& sample, double voltage);

    const TrackingReport& report() const { return report_; }
    const ForwardState& state() const { return state_; }

private:
    struct Solver;
    void record(const TrajectorySample& sample, double voltage);

    DriveParameters parameters_;
    VoltageSource& voltage_;
    std::unique_ptr<Solver> solver_;
    ForwardState state_{};
    TrajectorySample previous_{};
    double previousVoltage_ = 0.0;
    TrackingReport report_;
};

}  // namespace drive
