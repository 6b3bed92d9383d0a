// The pieces every picture's axes and title are made of: a time axis
// labelled at both ends with round tics between that never crowd an end,
// and a title broken into lines that fit.
#include <cmath>
#include <gtest/gtest.h>

#include "number_text.h"
#include "plots/plot_title.h"
#include "plots/time_axis.h"

namespace {

using drive::timeTics;

struct AxisCase {
    double first, last;
    const char* firstLabel;
    const char* lastLabel;
};

TEST(TimeAxis, BothEndsLabelledAndRoundTicsBetweenThatLeaveThemRoom) {
    const AxisCase cases[] = {
        {0, 1.5, "0", "1.5"},          {0, 1.5996, "0", "1.5996"}, {0, 1.41, "0", "1.41"},
        {5, 7.25, "5", "7.25"},         {0, 1.15534773, "0", "1.15535"}, {0, 0.30000000000000004, "0", "0.3"},
        {0, 1e9, "0", "1e+09"},        {1e-3, 2e-3, "0.001", "0.002"}, {1e9, 1e9 + 1e-6, "1000000000", "1000000000.000001"},
    };
    for (const AxisCase& item : cases) {
        const auto tics = timeTics(item.first, item.last);
        ASSERT_GE(tics.size(), 2u) << item.last;
        EXPECT_EQ(tics.front().t, item.first);
        EXPECT_EQ(tics.front().label, item.firstLabel);
        EXPECT_EQ(tics.back().t, item.last);
        EXPECT_EQ(tics.back().label, item.lastLabel);
        EXPECT_LE(tics.size(), 11u) << item.last;
        const double span = item.last - item.first;
        for (std::size_t k = 1; k + 1 < tics.size(); ++k) {
            // A round value that reads as the place it stands at, and never
            // so near an end that the two labels run together.
            const auto read = drive::parseNumber(tics[k].label);
            ASSERT_TRUE(read) << tics[k].label;
            EXPECT_NEAR(*read, tics[k].t, 1e-9 * span) << tics[k].label;
            EXPECT_LE(tics[k].label.size(), 8u) << tics[k].label;
            EXPECT_GT(tics[k].t - tics.front().t, 0.04 * span) << tics[k].label;
            EXPECT_GT(tics.back().t - tics[k].t, 0.04 * span) << tics[k].label;
            EXPECT_GT(tics[k].t, tics[k - 1].t);
        }
    }
    // Interior tics where there is room: 0.2, ..., 1.4 on a run to 1.5996.
    EXPECT_EQ(timeTics(0, 1.5996).size(), 9u);
    EXPECT_EQ(timeTics(0, 1.41)[timeTics(0, 1.41).size() - 2].label, "1.2");
}

TEST(TimeAxis, AnEmptySpanLeavesTheAxisToGnuplot) {
    EXPECT_EQ(drive::timeAxisLines(0.5, 0.5), "");
    EXPECT_EQ(drive::timeAxisLines(0, NAN), "");
    EXPECT_NE(drive::timeAxisLines(0, 1).find("set xrange [0:1]"), std::string::npos);
}

std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

TEST(PlotTitle, LinesFitAndKeepEveryWordInOrder) {
    std::string varied = "varied:";
    for (const char* name : {"R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0"}) {
        varied += std::string(" ") + name + " ±10 %,";
    }
    const std::vector<std::string> title = {"300 plants around the block's", varied};
    for (const std::size_t width : {20u, 60u, 190u}) {
        const auto lines = drive::wrappedLines(title, width);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(characters(line), width) << line;
            EXPECT_FALSE(line.empty());
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, title[0] + " " + title[1]) << width;
        EXPECT_GE(lines.size(), 2u);  // each given line starts a line of its own
    }
    EXPECT_EQ(drive::wrappedLines({"a-word-longer-than-the-width b"}, 5),
              (std::vector<std::string>{"a-word-longer-than-the-width", "b"}));
    EXPECT_EQ(drive::gnuplotTitle({"one", "it's two"}, 80), "'one'.\"\\n\".'it''s two'");
}

}  // namespace
