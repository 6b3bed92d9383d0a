// One sample of the trajectory that the block follows: the time and the
// position z with its first five time derivatives, in the block's input order.
#pragma once

#include <array>

namespace drive {

inline constexpr std::size_t trajectoryOrder = 6;  // z, z1, ..., z5

struct TrajectorySample {
    double t = 0.0;
    std::array<double, trajectoryOrder> z{};
};

// Anything that yields the samples of a run in time order, one at a time.
class TrajectorySource {
public:
    virtual ~TrajectorySource() = default;
    // False once the trajectory is exhausted; throws UserError on bad input.
    virtual bool next(TrajectorySample& sample) = 0;
};

}  // namespace drive
