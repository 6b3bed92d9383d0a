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

// A figure such as the rms current over the move falls with the duration and
// then rises again towards what holding the mass takes: a limit just above
// its least value is kept only in a narrow band of durations, which may lie
// between two doublings. The search must find the band rather than say that
// no duration works, and the same band for every thread count.
TEST(DurationSearch, FindsAFeasibleBandBetweenTwoDoublings) {
    struct Band {
        double from, to;
    };
    for (const Band band : {Band{2.1, 2.35}, Band{0.6, 0.65}, Band{5000.0, 5500.0}}) {
        for (unsigned threads : {1u, 4u, 15u}) {
            const DurationSearchResult result = searchShortestDuration(
                [&](double d) {
                    DurationTrial trial;
                    trial.duration = d;
                    trial.ok = d >= band.from && d <= band.to;
                    return trial;
                },
                threads);
            ASSERT_TRUE(result.feasible) << band.from << " " << threads << ": " << result.reason;
            EXPECT_NEAR(result.shortest.duration, band.from, band.from * planRelativeTolerance)
                << band.from << " " << threads;
            EXPECT_FALSE(result.failing.ok);
        }
    }
}

}  // namespace
}  // namespace drive
