#include "profile_check.h"

#include "profile_sampler.h"

namespace drive {

TrackingReport checkProfile(const DriveParameters& plant, VoltageSource& voltage, const MotionProfile& profile,
                            const MoveGrid& grid, const Limits& limits, const SampleObserver& observer) {
    TrackingCheck check(plant, voltage, {&profile, limits});
    ProfileSampler sampler(profile, grid.step, grid.until);
    TrajectorySample sample;
    while (sampler.next(sample)) {
        const double v = voltage.voltageAt(sample.t);
        check.addSample(sample, v);
        if (observer) observer(sample, v, check.state());
    }
    return check.report();
}

}  // namespace drive
