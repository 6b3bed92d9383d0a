// The tracking check of a built-in move as the search and the study run it:
// the samples t = k step up to `until`, the voltage taken from one source at
// the samples and between them, and the move itself as the reference between
// the samples.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "drive_limits.h"
#include "rest_to_rest_move.h"
#include "sample_step.h"
#include "tracking_check.h"
#include "voltage_source.h"

namespace drive {

struct MoveGrid {
    SampleStep step = SampleStep(0.0);
    double until = 0.0;
};

// Sees every sample with each signal there, signed, by DriveSignal (the rms
// current over the run so far).
using SampleObserver = std::function<void(const TrajectorySample&, const std::array<double, driveSignalCount>&)>;

// A trajectory's samples with the voltage at each and at the nodes of each
// step between them: all that the check of any plant driven by that voltage
// asks of the source, asked once.
struct SampledMoveVoltage {
    int degree = maxVoltageDegree;  // the source's
    std::vector<TrajectorySample> samples;
    std::vector<double> voltages;    // at the samples
    std::vector<StepVoltage> steps;  // step k from sample k to k + 1
};

SampledMoveVoltage sampleVoltage(VoltageSource& voltage, TrajectorySource& samples);
SampledMoveVoltage sampleMoveVoltage(VoltageSource& voltage, const RestToRestMove& move, const MoveGrid& grid);
// The same with the samples shared out over threads, each with a source of
// its own: the same values for every thread count, since the block's V at an
// instant depends on that instant alone.
SampledMoveVoltage sampleMoveVoltage(const MoveVoltageFactory& voltage, const RestToRestMove& move,
                                     const MoveGrid& grid, unsigned threads);

// The check of one plant driven by that voltage, `reference` the trajectory
// between the samples; with a `saturation` level, of the plant behind an
// amplifier that clips there (clipped_check.h). Throws UserError like
// TrackingCheck.
TrackingReport checkSampled(const DriveParameters& plant, const SampledMoveVoltage& voltage,
                            const ContinuousTrajectory* reference, const Limits& limits,
                            const SampleObserver& observer = {}, std::optional<double> saturation = {});
// The check with the voltage asked of its source at each sample as it comes,
// nothing stored (an output grid may have millions of samples): `samples`
// in time order, `reference` the trajectory between them.
TrackingReport checkAlong(const DriveParameters& plant, VoltageSource& voltage,
                          const ContinuousTrajectory& reference, TrajectorySource& samples, const Limits& limits,
                          const SampleObserver& observer = {});
TrackingReport checkMove(const DriveParameters& plant, VoltageSource& voltage, const RestToRestMove& move,
                         const MoveGrid& grid, const Limits& limits, const SampleObserver& observer = {});

}  // namespace drive
