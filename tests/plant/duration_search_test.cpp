#include "duration_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace drive {
namespace {

// Feasible from `shortest` up, with every duration asked for recorded.
struct ThresholdCheck {
    double shortest;
    std::mutex mutex;
    std::vector<double> asked;
    DurationTrial operator()(double duration) {
        {
            std::lock_guard lock(mutex);
            asked.push_back(duration);
        }
        DurationTrial trial;
        trial.duration = duration;
        trial.ok = duration >= shortest;
        return trial;
    }
};

// A check costs more the longer the move, so a search that must lengthen the
// move from its start must not try durations far beyond the first that works.
TEST(DurationSearch, DoesNotCheckLongerMovesThanTheBracketNeeds) {
    for (unsigned threads : {1u, 4u, 15u}) {
        ThresholdCheck threshold{3.0, {}, {}};
        const DurationSearchResult result =
            searchShortestDuration([&](double d) { return threshold(d); }, threads);
        ASSERT_TRUE(result.feasible);
        EXPECT_NEAR(result.shortest.duration, 3.0, 3.0 * planRelativeTolerance) << threads;
        EXPECT_EQ(*std::max_element(threshold.asked.begin(), threshold.asked.end()), 4.0) << threads;
    }
}

}  // namespace
}  // namespace drive
