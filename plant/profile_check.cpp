/*
 * Samples the profile at the grid's step up to its end time and hands sampler and profile to
 * checkAlong for the run.
 */
#include "profile_check.h"

#include "profile_sampler.h"

namespace drive {

TrackingReport checkProfile(const DriveParameters& plant, VoltageSource& voltage, const MotionProfile& profile,
                            const MoveGrid& grid, const Limits& limits, const SampleObserver& observer) {
    ProfileSampler sampler(profile, grid.step, grid.until);
    return checkAlong(plant, voltage, profile, sampler, limits, observer);
}

}  // namespace drive
