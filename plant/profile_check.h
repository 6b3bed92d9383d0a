// The tracking check of a motion profile, as checkMove runs a move: the
// profile's samples (its joins among them) up to `until`, the voltage from
// one source at the samples and between them, and the profile itself as the
// reference between the samples.
#pragma once

#include "motion_profile.h"
#include "move_check.h"

namespace drive {

// Throws UserError like TrackingCheck.
TrackingReport checkProfile(const DriveParameters& plant, VoltageSource& voltage, const MotionProfile& profile,
                            const MoveGrid& grid, const Limits& limits, const SampleObserver& observer = {});

}  // namespace drive
