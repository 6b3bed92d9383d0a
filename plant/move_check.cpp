#include "move_check.h"

namespace drive {

TrackingReport checkMove(const DriveParameters& plant, VoltageSource& voltage, const RestToRestMove& move,
                         const MoveGrid& grid, const Limits& limits, const SampleObserver& observer) {
    TrackingCheck check(plant, voltage, {&move, limits});
    RestToRestMoveSampler sampler(move, grid.step, grid.until);
    TrajectorySample sample;
    while (sampler.next(sample)) {
        const double v = voltage.voltageAt(sample.t);
        check.addSample(sample, v);
        if (observer) observer(sample, v, check.state());
    }
    return check.report();
}

}  // namespace drive
