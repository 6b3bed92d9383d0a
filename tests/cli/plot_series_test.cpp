/*
 * Feeds a PlotSeries of capacity 8 between 1 and 4096 points, each with its own index as t, so
 * that the kept times show which points survived the thinning.
 */
#include <gtest/gtest.h>

#include "plots/plot_series.h"

namespace {

using drive::PlotPoint;
using drive::PlotSeries;

TEST(PlotSeries, KeepsEvenlySpacedPointsWithinItsCapacityAndTheLast) {
    for (const int count : {1, 7, 8, 9, 100, 1001, 4096}) {
        PlotSeries series(false, 8);
        for (int index = 0; index < count; ++index) series.add(PlotPoint{static_cast<double>(index), 0, 0, 0, 0});
        const auto points = series.points();
        ASSERT_FALSE(points.empty());
        // Eight on the grid, plus the last point when the grid misses it.
        EXPECT_LE(points.size(), 9u) << count;
        EXPECT_EQ(points.front().t, 0.0);
        EXPECT_EQ(points.back().t, count - 1.0) << count;
        // All but the appended last point lie on the stride's grid.
        const auto stride = static_cast<double>(series.stride());
        for (std::size_t index = 0; index + 1 < points.size(); ++index) {
            // At stride 4, kept point 3 must read 12.
            EXPECT_EQ(points[index].t, static_cast<double>(index) * stride) << count;
        }
        if (count > 8) {
            EXPECT_GE(points.size(), 5u) << count;  // thinning keeps at least half
        }
    }
}

}  // namespace
