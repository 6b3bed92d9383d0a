// robust as a user runs it: the same bytes for every thread count, a report
// that is the distribution of its own table, and samples whose figures are
// those of their plants integrated in the test.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <tuple>

#include "csv_table.h"
#include "program_runner.h"
#include "rest_to_rest_move.h"
#include "runge_kutta_reference.h"

namespace {

using namespace drive_test;
using nlohmann::json;

std::vector<std::string> study(const ScratchDirectory& scratch, const std::string& tag, std::string samples,
                               std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {
        "robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1",
        "--step", "0.01", "--until", "1.3", "--vary", "m=10%", "--vary", "cbreak=5%", "--vary", "K=2%",
        "--samples", samples, "--seed", "42", "-o", (scratch / (tag + ".csv")).string(), "--report",
        (scratch / (tag + ".json")).string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(ProgramRobust, SameBytesForEveryThreadCount) {
    ScratchDirectory scratch;
    const auto one = runProgram(study(scratch, "one", "30", {"--threads", "1", "--plot", (scratch / "one.svg").string()}));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (const std::string threads : {"4", "7"}) {
        const auto many = runProgram(
            study(scratch, "many", "30", {"--threads", threads, "--plot", (scratch / "many.svg").string()}));
        ASSERT_EQ(many.exitCode, 0) << many.err;
        EXPECT_EQ(readFile(scratch / "many.csv"), readFile(scratch / "one.csv")) << threads;
        EXPECT_EQ(readFile(scratch / "many.json"), readFile(scratch / "one.json")) << threads;
        EXPECT_EQ(readFile(scratch / "many.svg"), readFile(scratch / "one.svg")) << threads;
    }
}

// Without --threads the study takes the cores the program may run on: under
// a mask of two cores, two threads, not one and not the machine's count.
TEST(ProgramRobust, DefaultThreadsAreTheCoresOfTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    // Two cores tell two threads from one; a third, the mask from the machine.
    if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "needs two cores to tell two threads from one";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core) {
        if (CPU_ISSET(core, &original)) {
            CPU_SET(core, &two);
            ++taken;
        }
    }
    // The program inherits this thread's mask.
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    ScratchDirectory scratch;
    const auto outcome = runProgram(study(scratch, "masked", "6"));
    const auto single = runProgram(study(scratch, "single", "1"));
    ::sched_setaffinity(0, sizeof original, &original);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("robust: 6 samples, seed 42, on 2 threads in "), std::string::npos) << outcome.out;
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_NE(single.out.find("robust: 1 sample, seed 42, on 1 thread (one per sample; 2 cores) in "),
              std::string::npos)
        << single.out;
}

// The summary names the threads that ran the study: never more than there
// are samples, with the count asked for beside it when that was more.
TEST(ProgramRobust, SummaryNamesTheThreadsUsed) {
    const struct {
        std::string samples, threads, summary;
    } cases[] = {
        {"3", "8", "robust: 3 samples, seed 42, on 3 threads (one per sample; --threads 8) in "},
        {"3", "3", "robust: 3 samples, seed 42, on 3 threads in "},
        {"3", "2", "robust: 3 samples, seed 42, on 2 threads in "},
        {"1", "1", "robust: 1 sample, seed 42, on 1 thread in "},
    };
    for (const auto& item : cases) {
        ScratchDirectory scratch;
        const auto outcome = runProgram(study(scratch, "study", item.samples, {"--threads", item.threads}));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out.rfind(item.summary, 0), 0u) << outcome.out;
    }
}

// The figures of a sample, in the CSV's order.
const char* const figures[] = {"max_tracking_error", "peak_voltage",      "peak_current", "peak_speed",
                               "peak_torque",        "peak_power",        "peak_acceleration", "rms_current",
                               "energy",             "copper_loss"};

double nearestRank(std::vector<double> values, double percent) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

TEST(ProgramRobust, ReportIsTheDistributionOfItsSamples) {
    ScratchDirectory scratch;
    const auto outcome = runProgram(study(scratch, "study", "8", {"--limit", "current=47.9", "--max-error", "0.008"}));
    const CsvTable table = parseCsv(readFile(scratch / "study.csv"));
    ASSERT_EQ(table.header, "sample,m,cbreak,K,max_tracking_error,peak_voltage,peak_current,peak_speed,peak_torque,peak_power,peak_acceleration,rms_current,energy,copper_loss,ok");
    ASSERT_EQ(table.rows.size(), 8u);
    const json report = json::parse(readFile(scratch / "study.json"));
    EXPECT_EQ(report["samples"], 8);
    EXPECT_EQ(report["seed"], 42);
    // The variations as given: percentages, around the block's values.
    const drive::DriveParameters nominal = exampleParameters();
    const std::tuple<const char*, double, double> varied[] = {
        {"m", 10, nominal.m}, {"cbreak", 5, nominal.cbreak}, {"K", 2, nominal.K}};
    for (const auto& [name, percent, value] : varied) {
        EXPECT_EQ(report["vary"][name]["percent"].get<double>(), percent) << name;
        EXPECT_EQ(report["vary"][name]["nominal"].get<double>(), value) << name;
    }

    for (std::size_t figure = 0; figure < std::size(figures); ++figure) {
        std::vector<double> column;
        for (const auto& row : table.rows) column.push_back(row[4 + figure]);
        const json& distribution = report["distribution"][figures[figure]];
        EXPECT_EQ(distribution["p50"].get<double>(), nearestRank(column, 50)) << figures[figure];
        EXPECT_EQ(distribution["p95"].get<double>(), nearestRank(column, 95)) << figures[figure];
        EXPECT_EQ(distribution["max"].get<double>(), nearestRank(column, 100)) << figures[figure];
        EXPECT_EQ(report[figures[figure]].get<double>(), nearestRank(column, 100)) << figures[figure];
    }

    // Each row's figures are its plant's, and its verdict follows from them.
    const drive::DriveParameters block = exampleParameters();
    const drive::RestToRestMove move(0, 0.1, 1);
    int failing = 0;
    for (const auto& row : table.rows) {
        drive::DriveParameters plant = block;
        plant.m = row[1];
        plant.cbreak = row[2];
        plant.K = row[3];
        EXPECT_LE(std::abs(plant.m / block.m - 1), 0.1);
        EXPECT_LE(std::abs(plant.cbreak / block.cbreak - 1), 0.05);
        EXPECT_LE(std::abs(plant.K / block.K - 1), 0.02);
        const ReferenceFigures reference = rungeKuttaFigures(block, plant, move, 1.3, 26000);
        EXPECT_NEAR(row[4], reference.error, 1e-6 * reference.error) << row[0];
        EXPECT_NEAR(row[5], reference.voltage, 1e-6 * reference.voltage) << row[0];
        EXPECT_NEAR(row[6], reference.current, 1e-6 * reference.current) << row[0];
        EXPECT_NEAR(row[7], reference.speed, 1e-6 * reference.speed) << row[0];
        const bool ok = reference.current <= 47.9 && reference.error <= 0.008;
        EXPECT_EQ(row[4 + std::size(figures)], ok ? 1 : 0) << row[0];
        failing += !ok;
    }
    ASSERT_GT(failing, 0);
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    EXPECT_EQ(report["samples_failing"], failing);
    EXPECT_FALSE(report["ok"].get<bool>());
    EXPECT_NE(outcome.err.find("of 8 samples: worst peak"), std::string::npos) << outcome.err;
}

}  // namespace

namespace {

// A study of a profile or of a table gives each sample the figures that
// run --check gives for that trajectory on the sample's plant.
TEST(ProgramRobust, OfAProfileOrATableEachSampleIsItsPlantsCheckedRun) {
    ScratchDirectory scratch;
    writeFile(scratch / "cycle.json", R"({"start": 0, "segments": [{"to": 0.1, "duration": 0.7}, {"dwell": 0.3},
        {"to": 0, "duration": 0.6}], "repeat": 2})");
    std::string table = "t,z,z1,z2,z3,z4,z5\n";
    const drive::RestToRestMove move(0, 0.1, 1);
    for (int k = 0; k <= 60; ++k) {
        const double t = k * 0.02;
        const auto z = move.at(t);
        table += drive::numberText(t);
        for (double value : z) table.append(",").append(drive::numberText(value));
        table += "\n";
    }
    writeFile(scratch / "table.csv", table);

    const std::vector<std::vector<std::string>> trajectories = {
        {"--profile", (scratch / "cycle.json").string(), "--step", "0.01"},
        {"--input", (scratch / "table.csv").string()}};
    for (const auto& trajectory : trajectories) {
        std::vector<std::string> arguments = {"robust", "--params", exampleParamsPath(), "--vary", "m=normal:4%",
                                              "--vary", "x0=±0.01", "--samples", "3", "--seed", "5", "-o",
                                              (scratch / "study.csv").string()};
        arguments.insert(arguments.end(), trajectory.begin(), trajectory.end());
        const auto outcome = runProgram(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const CsvTable samples = parseCsv(readFile(scratch / "study.csv"));
        ASSERT_EQ(samples.header, "sample,m,x0,max_tracking_error,peak_voltage,peak_current,peak_speed,peak_torque,peak_power,peak_acceleration,rms_current,energy,copper_loss,ok");
        ASSERT_EQ(samples.rows.size(), 3u);
        for (const auto& row : samples.rows) {
            std::vector<std::string> run = {"run", "--params", exampleParamsPath(), "--check", "--plant-set",
                                            std::string("m=").append(drive::numberText(row[1])), "--plant-set",
                                            std::string("x0=").append(drive::numberText(row[2])), "-o", (scratch / "run.csv").string(),
                                            "--report", (scratch / "run.json").string()};
            run.insert(run.end(), trajectory.begin(), trajectory.end());
            const auto checked = runProgram(run);
            ASSERT_EQ(checked.exitCode, 0) << checked.err;
            const json report = json::parse(readFile(scratch / "run.json"));
            for (std::size_t figure = 0; figure < std::size(figures); ++figure) {
                EXPECT_EQ(report[figures[figure]].get<double>(), row[3 + figure]) << trajectory[0] << " " << figures[figure];
            }
        }
    }
}

}  // namespace

namespace {

// A profile's default step is the thousandth of its duration that the
// report states, and its samples lie where that step typed would put them:
// a study without --step is the study with --step of the report's step, and
// each sample is the checked run on that step. The cycle lasts 2.4 s; the
// double nearest 0.0024 times k is not the double nearest k 0.0024 for most
// k, so a step held as that double would put most samples elsewhere.
TEST(ProgramRobust, AProfileWithoutAStepIsStudiedOnTheStepItsReportStates) {
    ScratchDirectory scratch;
    writeFile(scratch / "cycle.json", R"({"start": 0, "segments": [{"to": 0.1, "duration": 1.2}, {"dwell": 0.3},
        {"to": 0, "duration": 0.9}]})");
    const auto studied = [&](const std::string& tag, std::vector<std::string> more) {
        std::vector<std::string> arguments = {"robust", "--params", exampleParamsPath(), "--profile",
                                              (scratch / "cycle.json").string(), "--vary", "m=10%", "--samples",
                                              "3", "--seed", "5", "-o", (scratch / (tag + ".csv")).string(),
                                              "--report", (scratch / (tag + ".json")).string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto outcome = runProgram(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return readFile(scratch / (tag + ".csv"));
    };
    const std::string byDefault = studied("default", {});
    const json report = json::parse(readFile(scratch / "default.json"));
    const std::string step = drive::numberText(report["profile"]["step"].get<double>());
    ASSERT_EQ(step, "0.0024");
    EXPECT_EQ(studied("typed", {"--step", step}), byDefault);

    const CsvTable samples = parseCsv(byDefault);
    ASSERT_EQ(samples.rows.size(), 3u);
    for (const auto& row : samples.rows) {
        const auto checked = runProgram({"run", "--params", exampleParamsPath(), "--profile",
                                         (scratch / "cycle.json").string(), "--step", step, "--check", "--plant-set",
                                         std::string("m=").append(drive::numberText(row[1])), "-o",
                                         (scratch / "run.csv").string(), "--report", (scratch / "run.json").string()});
        ASSERT_EQ(checked.exitCode, 0) << checked.err;
        const json run = json::parse(readFile(scratch / "run.json"));
        for (std::size_t figure = 0; figure < std::size(figures); ++figure) {
            EXPECT_EQ(run[figures[figure]].get<double>(), row[2 + figure]) << figures[figure];
        }
    }
}

}  // namespace
