// One sample of the trajectory that the block follows: the time and the
// position z with its first five time derivatives, in the block's input order.
#pragma once

#include <array>
#include <string>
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

    // The text of the last sample's seven numbers when each spelling reads
    // back to exactly its value (so it can be copied instead of formatted
    // anew), or null. Valid until the next call of next().
    virtual const SampleText* sampleText() const { return nullptr; }

    // Where the last sample came from, for messages ("file.csv:12"), or
    // empty when a sample's time and number say it all.
    virtual std::string sampleOrigin() const { return {}; }
};

}  // namespace drive
