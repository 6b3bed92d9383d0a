// The model that follows a run's samples one at a time: the exact check of
// the linear plant, or, with an amplifier that clips, the clipped plant.
// Either gives the same report and the state at each sample.
#pragma once

#include <memory>
#include <optional>

#include "clipped_check.h"
#include "tracking_check.h"

namespace drive {

class FollowingModel {
public:
    virtual ~FollowingModel() = default;
    virtual void addSample(const TrajectorySample& sample, double voltage) = 0;
    virtual void addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step) = 0;
    virtual const TrackingReport& report() const = 0;
    // At the last sample.
    virtual const ForwardState& state() const = 0;
    // Each signal there, signed, by DriveSignal (the rms current over the run so far).
    virtual const std::array<double, driveSignalCount>& signals() const = 0;
    virtual double appliedVoltage() const = 0;
    // The exact check of the linear plant, which can take its samples in
    // chunks; none for the clipped plant.
    virtual TrackingCheck* linearCheck() { return nullptr; }
};

// `saturation` the amplifier's level, or none for one that never clips.
// Throws UserError as the checks do.
std::unique_ptr<FollowingModel> followingModel(const DriveParameters& plant, VoltageSource& voltage,
                                               const TrackingCheckSetup& setup, std::optional<double> saturation);

}  // namespace drive
