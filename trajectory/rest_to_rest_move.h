// A rest-to-rest move from one position to another in a given time, along
// the degree-11 polynomial whose first five derivatives vanish at both ends:
//   s(tau) = tau^6 (462 - 1980 tau + 3465 tau^2 - 3080 tau^3 + 1386 tau^4 - 252 tau^5),
//   z(t) = from + (to - from) s(t / duration) on [0, duration], at rest outside.
// Its six-derivative trajectory is exactly what the block needs as inputs.
#pragma once

#include <array>
#include <cstdint>

#include "sample_grid.h"
#include "sample_step.h"
#include "trajectory_sample.h"

namespace drive {

class RestToRestMove final : public ContinuousTrajectory {
public:
    RestToRestMove(double from, double to, double duration);

    // z and its first five derivatives at time t, analytically.
    std::array<double, trajectoryOrder> at(double t) const override;

    double from() const { return from_; }
    double to() const { return to_; }
    double duration() const { return duration_; }

private:
    double from_;
    double to_;
    double duration_;
    std::array<double, trajectoryOrder> derivativeScale_{};  // (to - from) / duration^k
};

// The move on a sample grid (see SampleGrid) up to `until`, with its end as
// a stop: the rest the move arrives at is always a sample when until
// reaches it.
class RestToRestMoveSampler final : public TrajectorySource {
public:
    // Throws UserError as SampleGrid does.
    RestToRestMoveSampler(const RestToRestMove& move, const SampleStep& step, double until);

    bool next(TrajectorySample& sample) override;
    std::uint64_t sampleCount() const { return grid_.size(); }
    // Whether the samples stop before the move has ended.
    bool endsBeforeTheMove() const { return !grid_.reaches(move_.duration()); }
    const SampleGrid& grid() const { return grid_; }
    // Sample `index` of the run (in time order), in any order: what the
    // index-th next() gives.
    TrajectorySample sampleAt(std::uint64_t index) const;

private:
    RestToRestMove move_;
    SampleGrid grid_;
    std::uint64_t nextIndex_ = 0;
};

}  // namespace drive
