// A rest-to-rest move from one position to another in a given time, along
// the degree-11 polynomial whose first five derivatives vanish at both ends:
//   s(tau) = tau^6 (462 - 1980 tau + 3465 tau^2 - 3080 tau^3 + 1386 tau^4 - 252 tau^5),
//   z(t) = from + (to - from) s(t / duration) on [0, duration], at rest outside.
// Its six-derivative trajectory is exactly what the block needs as inputs.
#pragma once

#include <array>
#include <cstdint>

#include "trajectory_sample.h"

namespace drive {

class RestToRestMove {
public:
    RestToRestMove(double from, double to, double duration);

    // z and its first five derivatives at time t, analytically.
    std::array<double, trajectoryOrder> at(double t) const;

    double from() const { return from_; }
    double to() const { return to_; }
    double duration() const { return duration_; }

private:
    double from_;
    double to_;
    double duration_;
    std::array<double, trajectoryOrder> derivativeScale_{};  // (to - from) / duration^k
};

// The move sampled at t = k * step for k = 0, 1, ... up to and including
// `until` (a last sample within a billionth of a step beyond `until` counts
// as landing on it, so that until = 0.3, step = 0.1 ends at k = 3). When
// `until` reaches the move's end and no k * step lands on it, the end is a
// sample of its own, in time order: the rest the move arrives at is always
// seen.
class RestToRestMoveSampler final : public TrajectorySource {
public:
    // Throws UserError for a step that is not positive and finite, an until
    // that is negative or not finite, or more samples than can be counted.
    RestToRestMoveSampler(const RestToRestMove& move, double step, double until);

    bool next(TrajectorySample& sample) override;
    std::uint64_t sampleCount() const { return lastIndex_ + 1 + (endIsExtra_ ? 1 : 0); }
    // Whether the samples stop before the move has ended.
    bool endsBeforeTheMove() const { return !reachesEnd_; }
    // Sample `index` of the run (in time order, the end included where it
    // is a sample of its own), in any order: what the index-th next() gives.
    TrajectorySample sampleAt(std::uint64_t index) const;

private:
    RestToRestMove move_;
    double step_;
    std::uint64_t lastIndex_;
    std::uint64_t nextIndex_ = 0;  // of the next sample, the end included
    bool reachesEnd_ = false;
    bool endIsExtra_ = false;  // the end is sampled apart from the grid
    std::uint64_t endPosition_ = 0;  // where the extra end sample stands
};

}  // namespace drive
