// Motion profiles through the program: a profile of one move is that move,
// a repeat writes what the cycle written out writes, the joins are rows, and
// the threads change nothing.
#include <algorithm>
#include <gtest/gtest.h>

#include "csv_table.h"
#include "program_runner.h"

namespace {

using namespace drive_test;

// One pass lasts 0.8 + 0.25 + 0.55 + 0.4 = 2 s and ends at -0.02, not back at 0. The second pass
// therefore starts its first move from -0.02, and a repeat that went back to "start" would show.
const std::string cycle = R"({"start": 0, "segments": [{"to": 0.1, "duration": 0.8}, {"dwell": 0.25},
  {"to": -0.02, "duration": 0.55}, {"dwell": 0.4}], "repeat": 2})";
// Must stay the four segments of `cycle` twice over, in the same order, or the byte comparison of
// the two runs no longer means anything.
const std::string cycleWrittenOut = R"({"start": 0, "segments": [{"to": 0.1, "duration": 0.8}, {"dwell": 0.25},
  {"to": -0.02, "duration": 0.55}, {"dwell": 0.4}, {"to": 0.1, "duration": 0.8}, {"dwell": 0.25},
  {"to": -0.02, "duration": 0.55}, {"dwell": 0.4}]})";

std::vector<std::string> runWith(std::vector<std::string> trajectory, const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"run", "--params", exampleParamsPath()};
    arguments.insert(arguments.end(), trajectory.begin(), trajectory.end());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(ProgramProfile, OneMoveIsTheBuiltInMove) {
    ScratchDirectory scratch;
    writeFile(scratch / "move.json", R"({"start": 0, "segments": [{"to": 0.1, "duration": 1}]})");
    // 0.013 does not divide the move: 76 steps reach 0.988 and 77 reach 1.001, so the end at t = 1
    // lies between two grid rows. Running on to 1.2 adds samples at rest.
    const auto profile = runWith({"--profile", (scratch / "move.json").string()},
                                 {"--step", "0.013", "--until", "1.2", "--check", "--signals", "-o",
                                  (scratch / "profile.csv").string(), "--report", (scratch / "profile.json").string()});
    // The report is called move.json.out because move.json is already the profile that the first
    // run reads.
    const auto move = runWith({"--move", "0", "0.1", "1"},
                              {"--step", "0.013", "--until", "1.2", "--check", "--signals", "-o",
                               (scratch / "move.csv").string(), "--report", (scratch / "move.json.out").string()});
    const auto a = runProgram(profile), b = runProgram(move);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(readFile(scratch / "profile.csv"), readFile(scratch / "move.csv"));
    EXPECT_EQ(readFile(scratch / "profile.json"), readFile(scratch / "move.json.out"));
    // The CSV went to a file, so this compares what the check prints. It can match only while that
    // text does not depend on the output paths, which differ.
    EXPECT_EQ(a.out, b.out);
}

TEST(ProgramProfile, RepeatWritesWhatTheCycleWrittenOutWrites) {
    ScratchDirectory scratch;
    writeFile(scratch / "repeat.json", cycle);
    writeFile(scratch / "longhand.json", cycleWrittenOut);
    for (const char* name : {"repeat", "longhand"}) {
        // The heavier plant does not match the block's parameters, so the check has a real
        // tracking error to carry over the joins from one pass to the next.
        const auto outcome = runProgram(runWith(
            {"--profile", (scratch / (std::string(name) + ".json")).string()},
            {"--step", "0.01", "--check", "--signals", "--plant-set", "m=3.3", "-o",
             (scratch / (std::string(name) + ".csv")).string(), "--report",
             (scratch / (std::string(name) + ".report.json")).string()}));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    EXPECT_EQ(readFile(scratch / "repeat.csv"), readFile(scratch / "longhand.csv"));
    EXPECT_EQ(readFile(scratch / "repeat.report.json"), readFile(scratch / "longhand.report.json"));

    // The joins at 0.8, 1.05, 1.6, 2.0, ... lie between the grid's rows, or
    // on them: each is a row, in time order.
    const CsvTable table = parseCsv(readFile(scratch / "repeat.csv"));
    std::vector<double> times;
    for (const auto& row : table.rows) times.push_back(row[0]);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_DOUBLE_EQ(times.back(), 4.0);  // the end, a sum of the durations
    // std::find compares with ==, so each join is summed in segment order, as running totals
    // round, rather than typed as 1.05 or 1.6.
    for (double join : {0.8, 0.8 + 0.25, 0.8 + 0.25 + 0.55}) {
        EXPECT_TRUE(std::find(times.begin(), times.end(), join) != times.end()) << join;
    }
}

TEST(ProgramProfile, SameBytesOnEveryThreadCount) {
    ScratchDirectory scratch;
    writeFile(scratch / "cycle.json", cycle);
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        const auto outcome = runProgram(runWith({"--profile", (scratch / "cycle.json").string()},
                                                {"--step", "0.0007", "--threads", threads, "-o",
                                                 (scratch / "out.csv").string()}));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes = readFile(scratch / "out.csv");
        // The one-thread run comes first and becomes the reference for the other counts.
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads;
    }
    // 4 s at 0.0007 is about 5714 rows. The bound keeps the comparison from passing on an output
    // too short to be worth sharing out.
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 5000);
}

}  // namespace
