// The tracking check of a built-in move as the search and the study run it:
// the samples t = k step up to `until`, the voltage taken from one source at
// the samples and between them, and the move itself as the reference between
// the samples.
#pragma once

#include <functional>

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

// Sees every sample with its voltage and the model's state there.
using SampleObserver = std::function<void(const TrajectorySample&, double voltage, const ForwardState&)>;

// Throws UserError like TrackingCheck.
TrackingReport checkMove(const DriveParameters& plant, VoltageSource& voltage, const RestToRestMove& move,
                         const MoveGrid& grid, const Limits& limits, const SampleObserver& observer = {});

}  // namespace drive
