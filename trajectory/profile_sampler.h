// A motion profile sampled at t = k * step from 0 up to and including
// `until`, as a move is sampled, with every join of its pieces (and its end)
// up to `until` a row: a sample of its own between the grid times, or, where a
// grid time lands on it (within a billionth of a step), that grid row at the
// join's own time. The joins being rows, no interval between two
// samples straddles two pieces: between the samples the trajectory, and the
// block's voltage with it, is one polynomial.
#pragma once

#include <cstdint>
#include <vector>

#include "motion_profile.h"
#include "trajectory_sample.h"

namespace drive {

class ProfileSampler final : public TrajectorySource {
public:
    // Throws UserError as RestToRestMoveSampler does for the step and `until`.
    ProfileSampler(const MotionProfile& profile, double step, double until);

    bool next(TrajectorySample& sample) override;
    std::uint64_t sampleCount() const { return gridCount_ + joinTimes_.size(); }
    // Whether the samples stop before the profile has ended.
    bool endsBeforeTheProfile() const { return !reachesEnd_; }
    // Sample `index` of the run in time order, in any order of calls.
    TrajectorySample sampleAt(std::uint64_t index) const;

private:
    double timeAt(std::uint64_t index) const;

    const MotionProfile& profile_;
    double step_;
    std::uint64_t gridCount_ = 0;
    // The joins that are samples of their own, and where each stands in the run.
    std::vector<double> joinTimes_;
    std::vector<std::uint64_t> joinPositions_;
    // The joins a grid time lands on: that row is at the join's own time.
    struct LandedJoin {
        std::uint64_t gridIndex;
        double t;
    };
    std::vector<LandedJoin> landedJoins_;
    std::uint64_t nextIndex_ = 0;
    bool reachesEnd_ = false;
};

}  // namespace drive
