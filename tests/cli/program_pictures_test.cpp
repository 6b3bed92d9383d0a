// What the pictures show, read from the SVG the program draws: each time
// axis labelled at both ends, a mark where each broken limit is first
// broken (however tiny the limit next to its panel), robust's row for every
// figure that has a limit with the count of samples that break it, and no
// text line too long for the picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "csv_table.h"
#include "program_runner.h"

namespace {

using namespace drive_test;
using nlohmann::json;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A text of the picture as gnuplot's SVG writes it.
std::string shown(const std::string& text) {
    return ">" + text + "</tspan>";
}

std::string figures(double value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// The longest text run of the picture, in characters.
std::size_t longestText(const std::string& svg) {
    std::size_t longest = 0;
    for (auto at = svg.find("<tspan"); at != std::string::npos; at = svg.find("<tspan", at + 1)) {
        const auto start = svg.find('>', at) + 1;
        const auto end = svg.find("</tspan>", start);
        std::size_t count = 0;
        for (std::size_t k = start; k < end; ++k) count += (static_cast<unsigned char>(svg[k]) & 0xC0) != 0x80;
        longest = std::max(longest, count);
    }
    return longest;
}

// A text of the picture with where gnuplot's SVG puts it: the point it is
// anchored at, how (start, middle, end) and whether it is turned upright.
struct PlacedText {
    double x = 0, y = 0;
    std::string anchor;
    bool upright = false;
    std::string text;  // its pieces joined (an exponent follows its mantissa)
};

std::vector<PlacedText> placedTexts(const std::string& svg) {
    std::vector<PlacedText> texts;
    for (auto at = svg.find("<g transform=\"translate("); at != std::string::npos;
         at = svg.find("<g transform=\"translate(", at + 1)) {
        const auto tagEnd = svg.find('>', at);
        const std::string tag = svg.substr(at, tagEnd - at);
        const auto textStart = svg.find("<text>", tagEnd);
        if (textStart == std::string::npos || svg.find('<', tagEnd + 1) != svg.find("<text>", tagEnd)) continue;
        PlacedText placed;
        std::sscanf(tag.c_str() + tag.find('(') + 1, "%lf,%lf", &placed.x, &placed.y);
        placed.upright = tag.find("rotate(270)") != std::string::npos;
        const auto anchor = tag.find("text-anchor=\"");
        if (anchor != std::string::npos) placed.anchor = tag.substr(anchor + 13, tag.find('"', anchor + 13) - anchor - 13);
        const auto textEnd = svg.find("</text>", textStart);
        for (auto span = svg.find("<tspan", textStart); span < textEnd; span = svg.find("<tspan", span + 1)) {
            const auto start = svg.find('>', span) + 1;
            placed.text += svg.substr(start, svg.find("</tspan>", start) - start);
        }
        const auto first = placed.text.find_first_not_of(' ');
        placed.text = first == std::string::npos ? "" : placed.text.substr(first);
        texts.push_back(placed);
    }
    return texts;
}

// The labels of the horizontal axes' tics between x = from and x = to, one
// list per axis, from the top of the picture down.
std::vector<std::vector<std::string>> horizontalTicLabels(const std::string& svg, double from, double to) {
    std::map<double, std::vector<std::string>> rows;
    for (const PlacedText& placed : placedTexts(svg)) {
        if (placed.upright || placed.anchor != "middle" || placed.x < from || placed.x > to) continue;
        if (placed.text.empty() || placed.text.find_first_not_of("0123456789.-+ex") != std::string::npos) continue;
        rows[placed.y].push_back(placed.text);
    }
    std::vector<std::vector<std::string>> axes;
    for (auto& [y, labels] : rows) axes.push_back(labels);
    return axes;
}

TEST(ProgramPictures, RunMarksEveryBrokenLimitEvenATinyOneAndLabelsBothEndsOfTime) {
    ScratchDirectory scratch;
    // A plant 10 % heavier than the block's strays by 7 mm: 0.2 mm is a
    // thirtieth of the error's range, and its lines lie near zero.
    const auto outcome =
        runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--step", "0.01", "--until",
                    "1.37", "--check", "--plant-set", "m=3.3", "--limit", "current=40", "--limit", "speed=100",
                    "--max-error", "2e-4",
                    "--plot", (scratch / "move.svg").string(), "--report", (scratch / "move.json").string(), "-o",
                    (scratch / "move.csv").string()});
    ASSERT_EQ(outcome.exitCode, 3) << outcome.err;
    const std::string picture = readFile(scratch / "move.svg");
    const json report = json::parse(readFile(scratch / "move.json"));
    std::size_t broken = 0;
    for (const json& limit : report["limits"]) {
        const std::string mark = shown("first broken at t = " + figures(limit["t"].get<double>(), 4) + " s");
        EXPECT_EQ(occurrences(picture, mark), limit["ok"].get<bool>() ? 0u : 1u) << limit.dump();
        broken += !limit["ok"].get<bool>();
    }
    EXPECT_EQ(broken, 2u);
    EXPECT_EQ(occurrences(picture, "<title>first broken at t = "), 2u);
    // Five panels, each with its time axis from the first sample to the last.
    EXPECT_GE(occurrences(picture, shown("0")), 5u);
    EXPECT_EQ(occurrences(picture, shown("1.37")), 5u);
    EXPECT_EQ(occurrences(picture, shown("1.4")), 0u);  // no tic past the end
}

// A limit on a figure without a panel of its own (torque, power,
// acceleration) brings its panel, with the limit and the mark where it is
// first broken; the rms current's limit shows on the current's panel with
// the rms so far, and has no mark: it is judged at the run's end.
TEST(ProgramPictures, RunDrawsEveryLimitedFigureAgainstItsLimit) {
    ScratchDirectory scratch;
    const auto outcome =
        runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--step", "0.01", "--until",
                    "1.37", "--check", "--limit", "torque=5", "--limit", "power=9000", "--limit", "acceleration=2",
                    "--limit", "rms_current=15", "--plot", (scratch / "move.svg").string(), "--report",
                    (scratch / "move.json").string(), "-o", (scratch / "move.csv").string()});
    ASSERT_EQ(outcome.exitCode, 3) << outcome.err;
    const std::string picture = readFile(scratch / "move.svg");
    const json report = json::parse(readFile(scratch / "move.json"));
    for (const json& limit : report["limits"]) {
        const bool marked = !limit["ok"].get<bool>() && limit["name"] != "rms_current";
        const std::string mark = shown("first broken at t = " + figures(limit["t"].get<double>(), 4) + " s");
        EXPECT_EQ(occurrences(picture, mark), marked ? 1u : 0u) << limit.dump();
    }
    for (const char* legend : {"motor torque K I", "torque limit ±5 N m", "power V I", "power limit ±9000 W",
                               "acceleration v'", "rms current so far", "rms limit 15 A"}) {
        EXPECT_EQ(occurrences(picture, shown(legend)), 1u) << legend;
    }
    // Eight panels, each with its time axis to the last sample.
    EXPECT_EQ(occurrences(picture, shown("1.37")), 8u);
}

// gnuplot's script and data live in a folder of their own under TMPDIR,
// which goes when the picture is drawn.
TEST(ProgramPictures, LeaveNoScratchFolderBehind) {
    ScratchDirectory scratch;
    std::filesystem::create_directory(scratch / "tmp");
    const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--step",
                                     "0.01", "--check", "--plot", (scratch / "move.svg").string(), "-o",
                                     (scratch / "move.csv").string()},
                                    {{"TMPDIR", (scratch / "tmp").string()}});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"move.csv", "move.svg", "tmp"}));
}

TEST(ProgramPictures, RobustShowsEveryLimitedFigureAndHowManySamplesBreakIt) {
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1",
                                          "--until", "1.3", "--step", "0.01", "--samples", "60", "--seed", "3",
                                          "--limit", "speed=7.05", "--limit", "current=60", "--max-error", "0.005",
                                          "-o", (scratch / "study.csv").string(), "--plot",
                                          (scratch / "study.svg").string()};
    // Every parameter varied: the title's list is longer than the picture is wide.
    const char* names[] = {"R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0"};
    for (const char* name : names) arguments.insert(arguments.end(), {"--vary", std::string(name) + "=2%"});
    const auto outcome = runProgram(arguments);
    ASSERT_EQ(outcome.exitCode, 3) << outcome.err;
    const std::string picture = readFile(scratch / "study.svg");
    const CsvTable table = parseCsv(readFile(scratch / "study.csv"));
    ASSERT_EQ(table.rows.size(), 60u);

    EXPECT_LE(longestText(picture), 190u);
    for (const char* name : names) EXPECT_NE(picture.find(std::string(" ") + name + " ±2 %"), std::string::npos) << name;

    // The columns after the eleven drawn values: error, V, I, omega.
    struct Row {
        const char* axis;
        std::size_t column;
        double limit;
    };
    const Row rows[] = {{"x − z [m]", 12, 0.005}, {"I [A]", 14, 60}, {"ω [rad/s]", 15, 7.05}};
    std::size_t brokenRows = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(occurrences(picture, shown(row.axis)), 1u) << row.axis;
        std::size_t breaking = 0;
        for (const auto& sample : table.rows) breaking += sample[row.column] > row.limit;
        EXPECT_EQ(occurrences(picture, shown(std::to_string(breaking) + " of 60 samples break it")), 1u) << row.axis;
        brokenRows += breaking > 0;
    }
    EXPECT_EQ(brokenRows, 2u);  // the speed and the error, not the current
    EXPECT_EQ(occurrences(picture, "<title>first broken at t = "), brokenRows);
    EXPECT_EQ(occurrences(picture, shown("V [V]")), 0u);  // no voltage limit, no voltage row
    EXPECT_EQ(occurrences(picture, shown("1.3")), 3u);   // each band's time axis ends at the last sample
}

// A plant that overflows (negative damping, which the block accepts) ends
// the study with figures of nan: the histogram's percentiles and bars take
// only what is a number, and the picture is drawn, with the legend saying
// the percentile is nan, whether some samples stay finite or none does.
TEST(ProgramPictures, RobustDrawsSamplesThatOverflowed) {
    struct Case {
        const char* until;
        const char* spread;
        const char* samples;
        std::size_t finiteErrors;
    };
    const Case cases[] = {{"30", "dvrot=40%", "9", 4}, {"40", "dvrot=20%", "4", 0}};
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const auto outcome = runProgram(
            {"robust", "--params", exampleParamsPath(), "--set", "dvrot=-3", "--move", "0", "0.1", "1", "--step",
             "0.01", "--until", c.until, "--vary", c.spread, "--samples", c.samples, "--seed", "1", "--limit",
             "current=30", "-o", (scratch / "study.csv").string(), "--plot", (scratch / "study.svg").string()});
        ASSERT_EQ(outcome.exitCode, 3) << c.until << ": " << outcome.err;
        const CsvTable table = parseCsv(readFile(scratch / "study.csv"));
        std::size_t finite = 0;
        for (const auto& sample : table.rows) finite += std::isfinite(sample[2]);
        EXPECT_EQ(finite, c.finiteErrors) << c.until;
        const std::string picture = readFile(scratch / "study.svg");
        EXPECT_EQ(occurrences(picture, shown("median nan m")), 1u) << c.until;
        EXPECT_EQ(occurrences(picture, shown("95th percentile nan A")), 1u) << c.until;
    }
}

// A study of the move's first instant alone has one sample time: gnuplot
// then scales each band's time axis itself, and no band may keep the axis
// of the histogram drawn before it (a time axis in 1e-15 s).
TEST(ProgramPictures, RobustBandsOfOneSampleTimeShareTheirTimeAxis) {
    ScratchDirectory scratch;
    const auto outcome = runProgram({"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--until",
                                     "0", "--vary", "m=10%", "--samples", "5", "--seed", "1", "--limit", "current=5",
                                     "--limit", "speed=1", "-o", (scratch / "study.csv").string(), "--plot",
                                     (scratch / "study.svg").string()});
    ASSERT_EQ(outcome.exitCode, 3) << outcome.err;
    const auto axes = horizontalTicLabels(readFile(scratch / "study.svg"), 0, 0.42 * 1600);
    ASSERT_EQ(axes.size(), 3u);  // the error, the current and the speed
    for (const auto& axis : axes) {
        EXPECT_EQ(axis, axes.front());
        EXPECT_TRUE(std::find(axis.begin(), axis.end(), "0") != axis.end());
    }
}

// A tic label's value; gnuplot writes 5e-16 as 5x10 with -16 raised.
double ticValue(const std::string& label) {
    const auto times = label.find("x10");
    if (times == std::string::npos) return std::stod(label);
    return std::stod(label.substr(0, times)) * std::pow(10.0, std::stod(label.substr(times + 3)));
}

// The histogram's tics are its own round steps; each must read as the
// value it stands at, also where they are a few millionths of a metre apart
// (a single sample's bar, about 7 mm, or peaks that all agree).
TEST(ProgramPictures, RobustHistogramTicsReadApart) {
    struct Case {
        const char* spread;
        const char* samples;
    };
    const Case cases[] = {{"R=10%", "1"}, {"m=1e-7%", "20"}, {"m=10%", "40"}};
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const auto outcome = runProgram({"robust", "--params", exampleParamsPath(), "--move", "0", "-0.1", "1",
                                         "--vary", c.spread, "--samples", c.samples, "--seed", "1", "--limit",
                                         "current=60", "-o", (scratch / "study.csv").string(), "--plot",
                                         (scratch / "study.svg").string()});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto axes = horizontalTicLabels(readFile(scratch / "study.svg"), 0.6 * 1600, 0.81 * 1600);
        ASSERT_EQ(axes.size(), 2u) << c.spread;
        for (const auto& axis : axes) {
            ASSERT_GE(axis.size(), 2u) << c.spread;
            for (std::size_t k = 1; k < axis.size(); ++k) {
                EXPECT_LT(ticValue(axis[k - 1]), ticValue(axis[k])) << c.spread << ": " << axis[k - 1] << " " << axis[k];
            }
        }
    }
}

// A panel's y label stands left of its tic labels; the widest of these
// (-2.5x10^-17 m of a drive that follows to rounding, 1.5x10^12 V) must
// leave it room inside the picture. An upright text is anchored at its
// baseline, its letters reaching a font size further left.
TEST(ProgramPictures, EveryAxisLabelStaysInsideThePicture) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> labels;
    };
    const std::vector<std::string> zeroMove = {"--params", exampleParamsPath(), "--move", "0", "0", "1"};
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"run of no move", with(with({"run"}, zeroMove), {"--step", "1e-3", "--check"}),
         {"V [V]", "position [m]", "x − z [m]", "I [A]", "ω [rad/s]"}},
        {"run of 1000 km", {"run", "--params", exampleParamsPath(), "--move", "0", "1e6", "1", "--step", "1e-3", "--check", "--limit",
          "voltage=1e12", "--limit", "torque=1e9"},
         {"V [V]", "position [m]", "x − z [m]", "I [A]", "ω [rad/s]", "K I [N m]"}},
        {"study of no move", with(with({"robust"}, zeroMove),
              {"--vary", "m=10%", "--samples", "20", "--seed", "1", "--limit", "current=30"}),
         {"x − z [m]", "samples", "I [A]"}},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const auto outcome = runProgram(with(c.arguments, {"-o", (scratch / "out.csv").string(), "--plot",
                                                           (scratch / "out.svg").string()}));
        ASSERT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.err;
        std::vector<std::string> upright;
        for (const PlacedText& placed : placedTexts(readFile(scratch / "out.svg"))) {
            if (!placed.upright) continue;
            upright.push_back(placed.text);
            EXPECT_GE(placed.x, 10.0) << c.name << ": " << placed.text;
        }
        for (const std::string& label : c.labels) {
            EXPECT_NE(std::find(upright.begin(), upright.end(), label), upright.end()) << c.name << ": " << label;
        }
    }
}

// A line through a single sample is not drawn: a run of one row, or a study
// of the first instant alone, shows each of its curves as a dot (gnuplot's
// SVG places a point with <use xlink:href='#gpPt6'>), not empty panels.
TEST(ProgramPictures, OneSampleShowsAsDots) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::size_t dots;  // a curve's, and one beside each legend entry
    };
    ScratchDirectory scratch;
    const std::filesystem::path table = scratch / "one.csv";
    {
        std::FILE* file = std::fopen(table.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("t,z,z1,z2,z3,z4,z5\n0.5,0.01,0,0,0,0,0\n", file);
        std::fclose(file);
    }
    const Case cases[] = {
        {"run of a row", {"run", "--params", exampleParamsPath(), "--input", table.string()}, 2 * 2},
        {"checked run of a row", {"run", "--params", exampleParamsPath(), "--input", table.string(), "--check"}, 2 * 6},
        {"study of an instant",
         {"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--until", "0", "--vary", "m=10%",
          "--samples", "5", "--seed", "1", "--limit", "current=60"},
         4},  // the edges of two bands, which have no legend entry
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", (scratch / "out.csv").string(), "--plot", (scratch / "out.svg").string()});
        const auto outcome = runProgram(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.err;
        EXPECT_GE(occurrences(readFile(scratch / "out.svg"), "xlink:href='#gpPt6'"), c.dots) << c.name;
    }
}

// A limit is the user's figure: each legend of a study's picture states it
// as typed (26.755 A beside peaks of about 26.75 A), not rounded to the four
// figures its percentiles are given in.
TEST(ProgramPictures, RobustStatesEachLimitAsGiven) {
    ScratchDirectory scratch;
    const auto outcome = runProgram({"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1.2", "--until",
                                     "1.6", "--step", "0.01", "--vary", "m=10%", "--samples", "20", "--seed", "2",
                                     "--limit", "current=26.755", "--limit", "power=12345", "--limit",
                                     "rms_current=18.2549", "--max-error", "0.0012345", "-o",
                                     (scratch / "study.csv").string(), "--plot", (scratch / "study.svg").string()});
    ASSERT_EQ(outcome.exitCode, 3) << outcome.err;
    const std::string picture = readFile(scratch / "study.svg");
    struct Case {
        const char* name;
        const char* figure;
    };
    const Case cases[] = {{"current", "26.755 A"}, {"power", "12345 W"}, {"error", "0.0012345 m"}};
    for (const Case& c : cases) {
        const std::string limit = std::string(c.name) + " limit ";
        EXPECT_EQ(occurrences(picture, shown(limit + "±" + c.figure)), 1u) << c.name;
        EXPECT_EQ(occurrences(picture, shown(limit + c.figure)) + occurrences(picture, shown(limit + c.figure + ", off the axis")),
                  1u)
            << c.name;
    }
    EXPECT_EQ(occurrences(picture, shown("rms current limit 18.2549 A at the end")), 1u);
}

// The title names the move as typed: 1.23456 s is not "in 1.235 s".
TEST(ProgramPictures, RobustTitleNamesTheMoveAsGiven) {
    ScratchDirectory scratch;
    const auto outcome = runProgram({"robust", "--params", exampleParamsPath(), "--move", "0.012345", "0.112345",
                                     "1.23456", "--step", "0.01", "--vary", "m=1%", "--samples", "5", "--seed", "1",
                                     "-o", (scratch / "study.csv").string(), "--plot", (scratch / "study.svg").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(readFile(scratch / "study.svg").find("the move from 0.012345 m to 0.112345 m in 1.23456 s</tspan>"),
              std::string::npos);
}

}  // namespace
