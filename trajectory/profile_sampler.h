// A motion profile on a sample grid (see SampleGrid) up to `until`, with
// every join of its pieces (and its end) up to `until` a stop: a sample of its
// own between the grid times, or the grid row that lands on it, at the join's
// own time. The joins being rows, no interval between two samples straddles
// two pieces: between the samples the trajectory, and the block's voltage
// with it, is one polynomial.
#pragma once

#include <cstdint>
#include <vector>

#include "motion_profile.h"
#include "sample_grid.h"
#include "sample_step.h"
#include "trajectory_sample.h"

namespace drive {

class ProfileSampler final : public TrajectorySource {
public:
    // Throws UserError as SampleGrid does.
    ProfileSampler(const MotionProfile& profile, const SampleStep& step, double until);

    bool next(TrajectorySample& sample) override;
    std::uint64_t sampleCount() const { return grid_.size(); }
    // Whether the samples stop before the profile has ended.
    bool endsBeforeTheProfile() const { return !grid_.reaches(profile_.duration()); }
    const SampleGrid& grid() const { return grid_; }
    // Sample `index` of the run in time order, in any order of calls.
    TrajectorySample sampleAt(std::uint64_t index) const;

private:
    const MotionProfile& profile_;
    SampleGrid grid_;
    std::uint64_t nextIndex_ = 0;
};

}  // namespace drive
