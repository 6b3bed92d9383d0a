// One sample of the trajectory that the block follows: the time and the
// position z with its first five time derivatives, in the block's input order.
#pragma once

#include <array>
#include <string_view>

namespace drive {

inline constexpr std::size_t trajectoryOrder = 6;  // z, z1, ..., z5

struct TrajectorySample {
    double t = 0.0;
    std::array<double, trajectoryOrder> z{};
};

// The spellings of a sample's seven numbers (t first) as a text held them.
using SampleText = std::array<std::string_view, 1 + trajectoryOrder>;

// Anything that yields the samples of a run in time order, one at a time.
class TrajectorySource {
public:
    virtual ~TrajectorySource() = default;
    // False once the trajectory is exhausted; throws UserError on bad input.
    virtual bool next(TrajectorySample& sample) = 0;
};

// A trajectory known at every instant, not only at its samples: what lets
// the check follow the tracking error between the samples.
class ContinuousTrajectory {
public:
    virtual ~ContinuousTrajectory() = default;
    // z and its first five derivatives at time t.
    virtual std::array<double, trajectoryOrder> at(double t) const = 0;
};

}  // namespace drive
