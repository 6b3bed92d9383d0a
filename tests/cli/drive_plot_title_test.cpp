// The drive's picture names a plant unlike the block under its title, on as
// many lines as the list needs and none wider than the picture holds.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "plots/drive_plot.h"

namespace {

// The lines of the multiplot title, as gnuplot joins the script's string
// expression 'a'."\n".'b'.
std::vector<std::string> titleLines(const std::string& script) {
    const std::string lead = "set multiplot layout 5,1 title ";
    const auto start = script.find(lead);
    EXPECT_NE(start, std::string::npos) << script;
    const std::string expression = script.substr(start + lead.size(), script.find('\n', start) - start - lead.size());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < expression.size();) {
        EXPECT_EQ(expression[at], '\'') << expression;
        const auto end = expression.find('\'', at + 1);
        lines.push_back(expression.substr(at + 1, end - at - 1));
        at = expression.find('\'', end + 1);
        if (at == std::string::npos) break;
        EXPECT_EQ(expression.substr(end + 1, at - end - 1), ".\"\\n\".") << expression;
    }
    return lines;
}

TEST(DrivePlotTitle, NoteOnLinesOfItsOwnUnderTheTitle) {
    const std::string longNote =
        "plant unlike the block: R = 2.1 (block 2), L = 0.51 (block 0.5), K = 0.251 (block 0.25), J = 0.126 "
        "(block 0.125), dvrot = 1.01 (block 1), m = 3.01 (block 3), dvtrans = 0.51 (block 0.5), cgear = 4.01 "
        "(block 4), i = 2.001 (block 2), cbreak = 8.01 (block 8), x0 = 0.501 (block 0.5)";
    struct Case {
        std::string note;
        std::size_t lines;
    };
    for (const Case& c : {Case{"", 1}, Case{"plant unlike the block: m = 3.3 (block 3)", 2}, Case{longNote, 4}}) {
        const drive::PlotSeries series(true);
        const auto lines = titleLines(drive::drivePlotScript(drive::PlotFormat::png, series, {"The run", {}, c.note, {}, std::nullopt}));
        ASSERT_EQ(lines.size(), c.lines) << c.note;
        EXPECT_EQ(lines.front(), "The run");
        std::string joined;
        for (std::size_t index = 1; index < lines.size(); ++index) {
            EXPECT_LE(lines[index].size(), 100u) << lines[index];
            joined += (index > 1 ? " " : "") + lines[index];
        }
        EXPECT_EQ(joined, c.note);
    }
}

}  // namespace
