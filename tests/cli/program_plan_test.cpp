// plan as a user runs it: an answer derived in the test, and the move at that
// duration written as run --check writes it.
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <charconv>
#include <nlohmann/json.hpp>

#include "csv_table.h"
#include "exact_following.h"
#include "program_runner.h"

namespace {

using namespace drive_test;
using nlohmann::json;

// The shortest move within a speed limit, with a stiff gear and without
// brake and translational damping, solves the mid-move cubic for T.
TEST(ProgramPlan, SpeedLimitedMoveHasTheDerivedDuration) {
    ScratchDirectory scratch;
    const double i = 2, m = 3, cgear = 2e4, length = 0.3, limit = 3.0;
    const double T = speedLimitedDuration(i, m, cgear, length, limit);

    const auto outcome = runProgram({"plan", "--params", exampleParamsPath(), "--set",
                                     "cbreak=0", "--set", "dvtrans=0", "--set", "cgear=2e4", "--move", "0.2", "0.5",
                                     "--limit", "speed=3", "--limit", "current=100", "-o",
                                     (scratch / "plan.csv").string(), "--report", (scratch / "plan.json").string(),
                                     "--plot", (scratch / "plan.svg").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const double printed = reportedValue(outcome.out, "plan: shortest duration ");
    EXPECT_NEAR(printed, T, 2e-6 * T) << outcome.out;
    EXPECT_NE(outcome.out.find("bound by the speed limit 3 rad/s"), std::string::npos) << outcome.out;

    const json report = json::parse(readFile(scratch / "plan.json"));
    const double duration = report["duration"];
    EXPECT_NEAR(duration, T, 2e-6 * T);
    EXPECT_EQ(report["binding_limit"], "speed");
    EXPECT_TRUE(report["ok"].get<bool>());
    EXPECT_LE(report["peak_speed"].get<double>(), limit);
    EXPECT_GT(report["peak_speed"].get<double>(), limit * (1 - 1e-5));

    // The move at that duration, 1001 samples over it, as run writes it.
    const CsvTable table = parseCsv(readFile(scratch / "plan.csv"));
    EXPECT_EQ(table.header, "t,z,z1,z2,z3,z4,z5,V");
    ASSERT_EQ(table.rows.size(), 1001u);
    EXPECT_NEAR(table.rows.back()[0], duration, 1e-12 * duration);
    EXPECT_EQ(table.rows.front()[1], 0.2);
    EXPECT_EQ(table.rows.back()[1], 0.5);
    const std::string picture = readFile(scratch / "plan.svg");
    EXPECT_NE(picture.find("speed limit ±3 rad/s"), std::string::npos);
}

TEST(ProgramPlan, StepOfTheOutputIsTheUsers) {
    ScratchDirectory scratch;
    const auto outcome = runProgram({"plan", "--params", exampleParamsPath(), "--move",
                                     "0", "0.1", "--limit", "current=30", "--step", "0.01"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const CsvTable table = parseCsv(outcome.out);
    const double duration = reportedValue(outcome.err, "plan: shortest duration ");
    // The grid, and the move's end as a sample of its own.
    EXPECT_EQ(table.rows.size(), static_cast<std::size_t>(std::floor(duration / 0.01 + 1e-9)) + 2);
    EXPECT_EQ(table.rows[1][0], 0.01);
    EXPECT_NEAR(table.rows.back()[0], duration, 1e-8 * duration);
    EXPECT_NE(outcome.err.find("check: 117 samples"), std::string::npos) << outcome.err;
}

}  // namespace

namespace {

// On a plant unlike the block, with the settling up to --until in the run:
// the same answer and bytes on every thread count, the error bound met on
// the plant, and the plant named.
TEST(ProgramPlan, OnAnotherPlantTheSameBytesForEveryThreadCount) {
    ScratchDirectory scratch;
    std::string first;
    for (const char* threads : {"1", "5"}) {
        const auto outcome = runProgram({"plan", "--params", exampleParamsPath(), "--move", "0", "0.1", "--limit",
                                         "current=40", "--plant-set", "m=2.7", "--max-error", "0.003", "--until", "4",
                                         "--threads", threads, "-o", (scratch / "plan.csv").string(), "--report",
                                         (scratch / "plan.json").string()});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("bound by the error limit 0.003 m"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("plant unlike the block: m = 2.7"), std::string::npos) << outcome.out;
        const std::string bytes = readFile(scratch / "plan.csv") + readFile(scratch / "plan.json");
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads;
    }
    const json report = json::parse(readFile(scratch / "plan.json"));
    EXPECT_EQ(report["plant"]["m"], 2.7);
    EXPECT_LE(report["max_tracking_error"].get<double>(), 0.003);
    EXPECT_GT(report["max_tracking_error"].get<double>(), 0.003 * (1 - 1e-4));
    const double duration = report["duration"];
    EXPECT_LT(duration, 4.0);
    // The run goes on to --until: the rows past the move's end are there.
    const CsvTable table = parseCsv(readFile(scratch / "plan.csv"));
    EXPECT_NEAR(table.rows.back()[0], 4.0, duration / 1000);
}

}  // namespace

namespace {

// plan --profile: each move's duration is plan --move's for that move, the
// dwells are kept, and the planned profile the report holds is a profile
// file that run --check drives within the limits.
TEST(ProgramPlan, ProfileMovesAsPlannedAloneAndThePlannedProfileRuns) {
    ScratchDirectory scratch;
    writeFile(scratch / "cycle.json", R"({"start": 0, "segments": [{"to": 0.1, "duration": 9}, {"dwell": 0.3},
        {"to": -0.05, "duration": 9}, {"dwell": 0.4}], "repeat": 2})");
    const std::vector<std::string> limits = {"--limit", "current=40", "--limit", "voltage=300"};
    std::vector<std::string> arguments = {"plan", "--params", exampleParamsPath(), "--profile",
                                          (scratch / "cycle.json").string(), "-o", (scratch / "plan.csv").string(),
                                          "--report", (scratch / "plan.json").string()};
    arguments.insert(arguments.end(), limits.begin(), limits.end());
    const auto outcome = runProgram(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("plan: segments[1] dwell 0.3 s, kept"), std::string::npos) << outcome.out;
    const json report = json::parse(readFile(scratch / "plan.json"));

    // The moves the cycle makes: 0 -> 0.1, 0.1 -> -0.05, then -0.05 -> 0.1 in the repeat.
    const auto movePlanned = [&](const char* from, const char* to) {
        std::vector<std::string> plan = {"plan", "--params", exampleParamsPath(), "--move", from, to, "-o",
                                         (scratch / "move.csv").string(), "--report", (scratch / "move.json").string()};
        plan.insert(plan.end(), limits.begin(), limits.end());
        const auto moved = runProgram(plan);
        EXPECT_EQ(moved.exitCode, 0) << moved.err;
        return json::parse(readFile(scratch / "move.json"))["duration"].get<double>();
    };
    const double first = std::max(movePlanned("0", "0.1"), movePlanned("-0.05", "0.1"));
    EXPECT_EQ(report["segments"][0]["duration"].get<double>(), first);
    EXPECT_EQ(report["segments"][2]["duration"].get<double>(), movePlanned("0.1", "-0.05"));
    EXPECT_EQ(report["segments"][1]["duration"], 0.3);
    EXPECT_EQ(report["segments"][0]["binding_limit"], "current");
    EXPECT_DOUBLE_EQ(report["cycle_time"].get<double>(), first + 0.3 + report["segments"][2]["duration"].get<double>() + 0.4);
    EXPECT_TRUE(report["ok"].get<bool>());

    writeFile(scratch / "planned.json", report["planned_profile"].dump());
    std::vector<std::string> run = {"run", "--params", exampleParamsPath(), "--profile",
                                    (scratch / "planned.json").string(), "--step", "0.001", "--check", "-o",
                                    (scratch / "run.csv").string()};
    run.insert(run.end(), limits.begin(), limits.end());
    const auto ran = runProgram(run);
    EXPECT_EQ(ran.exitCode, 0) << ran.err << ran.out;
    EXPECT_NE(ran.out.find("current limit 40 A: met"), std::string::npos) << ran.out;
}

// The shortest text that reads back to the number, as a user would type
// a figure of the report.
std::string typed(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The step and the end a plan's report states, typed into run, give the
// plan's own rows, for a move and for a profile alike: the default step is
// the thousandth of the duration as it reads, not as it was computed.
TEST(ProgramPlan, TheReportsStepTypedIntoRunGivesThePlansRows) {
    ScratchDirectory scratch;
    writeFile(scratch / "cycle.json", R"({"start": 0, "segments": [{"to": 0.1, "duration": 9}, {"dwell": 0.3},
        {"to": -0.05, "duration": 9}], "repeat": 2})");
    for (const bool profile : {false, true}) {
        std::vector<std::string> plan = {"plan", "--params", exampleParamsPath(), "--limit", "current=30", "-o",
                                         (scratch / "plan.csv").string(), "--report", (scratch / "plan.json").string()};
        if (profile) {
            plan.insert(plan.end(), {"--profile", (scratch / "cycle.json").string()});
        } else {
            plan.insert(plan.end(), {"--move", "0", "0.1"});
        }
        const auto planned = runProgram(plan);
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        const json report = json::parse(readFile(scratch / "plan.json"));
        std::vector<std::string> run = {"run", "--params", exampleParamsPath(), "-o", (scratch / "run.csv").string()};
        if (profile) {
            writeFile(scratch / "planned.json", report["planned_profile"].dump());
            run.insert(run.end(), {"--profile", (scratch / "planned.json").string(), "--step",
                                   typed(report["step"].get<double>()), "--until", typed(report["until"].get<double>())});
        } else {
            const json& move = report["move"];
            run.insert(run.end(), {"--move", "0", "0.1", typed(move["duration"].get<double>()), "--step",
                                   typed(move["step"].get<double>()), "--until", typed(move["until"].get<double>())});
        }
        const auto ran = runProgram(run);
        ASSERT_EQ(ran.exitCode, 0) << ran.err;
        const std::string rows = readFile(scratch / "plan.csv");
        EXPECT_EQ(readFile(scratch / "run.csv").size(), rows.size()) << (profile ? "profile" : "move");
        EXPECT_TRUE(readFile(scratch / "run.csv") == rows) << (profile ? "profile" : "move");
    }
}

// A profile whose moves all go nowhere leaves nothing to plan: a mistake in
// the profile (exit status 1), as --move 0 0 is, and not a limit broken
// (exit status 3), whether it stands still or its repeats come back.
TEST(ProgramPlan, ProfileWithNothingToPlanIsAMistake) {
    ScratchDirectory scratch;
    for (const char* text : {R"({"start": 0.1, "segments": [{"dwell": 1}], "repeat": 2})",
                             R"({"start": 0.1, "segments": [{"dwell": 1}, {"to": 0.1, "duration": 2}], "repeat": 3})"}) {
        writeFile(scratch / "still.json", text);
        const auto outcome = runProgram({"plan", "--params", exampleParamsPath(), "--profile",
                                         (scratch / "still.json").string(), "--limit", "current=40", "-o",
                                         (scratch / "plan.csv").string()});
        EXPECT_EQ(outcome.exitCode, 1) << text << "\n" << outcome.err;
        EXPECT_EQ(outcome.err, "drive-voltage: plan: the profile has no move that goes anywhere: nothing to plan\n")
            << text;
        EXPECT_FALSE(std::filesystem::exists(scratch / "plan.csv"));
    }
}

}  // namespace
