// run --check --saturate and robust --saturate as a user drives them: the
// report of the plant behind a clipping amplifier, the plain check's figures
// where V never reaches its level, and a study's samples, the same bytes for
// every thread count, each that run's figures for its plant.
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <nlohmann/json.hpp>

#include "csv_table.h"
#include "program_runner.h"

namespace {

using namespace drive_test;
using nlohmann::json;

// The README's move: the block demands up to 111.3 V.
std::vector<std::string> runReadmeMove(const ScratchDirectory& scratch, const std::string& name,
                                       std::vector<std::string> more) {
    std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--move", "0", "0.1", "1.2",
                                          "--step", "0.0012", "--until", "1.6", "--check", "-q",
                                          "-o", (scratch / (name + ".csv")).string(),
                                          "--report", (scratch / (name + ".json")).string()};
    // `more` goes last, so two runs differ just in these options and in the names of their output
    // files, `name`.csv and `name`.json in the scratch directory.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The 80 V level lies below the 111.3 V demand, so the amplifier has to clip. The test reads the
// same run three ways: the JSON report, the printed text and the CSV.
TEST(ProgramSaturate, ReportsTheClippedPlantAndHowLongItClipped) {
    ScratchDirectory scratch;
    const auto clipped = runProgram(runReadmeMove(scratch, "clipped", {"--saturate", "voltage=80", "--signals"}));
    // Stops the test here on failure, with the program's messages, since the report read next
    // might not exist.
    ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
    const json report = json::parse(readFile(scratch / "clipped.json"));
    EXPECT_EQ(report["saturation_voltage"], 80.0);
    // Compared exactly: a clipped voltage is the level itself, not a rounded result near it.
    EXPECT_EQ(report["peak_applied_voltage"], 80.0);
    EXPECT_NEAR(report["peak_voltage"].get<double>(), 111.298382, 1e-6);  // the block's demand
    EXPECT_GT(report["clipped_time"].get<double>(), 0.1);
    EXPECT_LT(report["clipped_time"].get<double>(), 0.3);
    // On its way to 111.3 V the demand passes 80 V first, so the applied peak is reached earlier
    // than the demanded one.
    EXPECT_LT(report["figure_times"]["peak_applied_voltage"].get<double>(),
              report["figure_times"]["peak_voltage"].get<double>());
    EXPECT_GT(report["max_tracking_error"].get<double>(), 0.01);  // the mass strays
    // The first and last fragments stop before the times, which are bounded through the report
    // above.
    for (const char* line : {"amplifier clips at +-80 V: clipped for ", "peak |V| the block demands: 111.298382 V",
                             "peak |V| applied: 80 V, first at t = "}) {
        EXPECT_NE(clipped.out.find(line), std::string::npos) << line << "\n" << clipped.out;
    }
    // The CSV's x is the clipped plant's: it ends off the trajectory by the
    // report's tracking error.
    const CsvTable table = parseCsv(readFile(scratch / "clipped.csv"));
    // Columns count from zero. The comparison relies on the largest error falling on the last row
    // and being positive there.
    const auto& last = table.rows.back();
    EXPECT_NEAR(last[11], report["max_tracking_error"].get<double>(), 1e-12);
}

// A 200 V level is above the peak demand, so the clamp has nothing to cut and the saturated check
// must agree with the plain one.
TEST(ProgramSaturate, BelowTheLevelTheFiguresAreThePlainChecks) {
    ScratchDirectory scratch;
    const std::vector<std::string> plant = {"--plant-set", "m=3.3", "--plant-set", "cgear=3.6"};
    std::vector<std::string> saturated = plant;
    // Both runs get the same changed plant; --saturate is the one option that sets them apart,
    // apart from the output names.
    saturated.insert(saturated.end(), {"--saturate", "voltage=200"});
    const auto high = runProgram(runReadmeMove(scratch, "high", saturated));
    ASSERT_EQ(high.exitCode, 0) << high.err;
    const auto plain = runProgram(runReadmeMove(scratch, "plain", plant));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const json got = json::parse(readFile(scratch / "high.json"));
    const json want = json::parse(readFile(scratch / "plain.json"));
    // Exactly zero, as no stretch of the run lies above the level.
    EXPECT_EQ(got["clipped_time"], 0.0);
    // Found by each check's own search of V: the same peak but for rounding.
    const double demand = want["peak_voltage"].get<double>();
    // The tolerance is relative: for a demand of 100 V it allows 1e-12 V.
    EXPECT_NEAR(got["peak_applied_voltage"].get<double>(), demand, 1e-14 * demand);
    for (const char* figure : {"max_tracking_error", "peak_voltage", "peak_current", "peak_speed"}) {
        const double value = want[figure].get<double>();
        EXPECT_NEAR(got[figure].get<double>(), value, 1e-8 * value) << figure;
    }
    // The plain report leaves the key out altogether; it does not write a zero.
    EXPECT_FALSE(want.contains("clipped_time"));
}

// Move, step, end time and level match runReadmeMove with voltage=80, so a sample can be repeated
// as a single run. Seed and sample count are fixed, which leaves the thread count and the file
// names as the differences between studies.
std::vector<std::string> robustStudy(const ScratchDirectory& scratch, const std::string& tag,
                                     const std::string& threads) {
    return {"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1.2", "--step", "0.0012", "--until",
            "1.6", "--vary", "m=10%", "--vary", "cbreak=5%", "--samples", "12", "--seed", "7", "--saturate",
            "voltage=80", "--threads", threads, "-q", "-o", (scratch / (tag + ".csv")).string(), "--report",
            (scratch / (tag + ".json")).string()};
}

// Seventeen significant digits bring a double back unchanged, so 0.1 becomes 0.10000000000000001.
// The stream's default of six would hand the single run a slightly different plant.
std::string exactText(double value) {
    std::ostringstream text;
    text << std::setprecision(17) << value;
    return text.str();
}

TEST(ProgramSaturate, StudySameBytesForEveryThreadCountEachSampleItsRun) {
    ScratchDirectory scratch;
    const auto one = runProgram(robustStudy(scratch, "one", "1"));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("amplifier clips at +-80 V: clipped time p50 "), std::string::npos) << one.out;
    // Twelve samples divide evenly among 3 threads but not among 5. Both passes write to the same
    // "many" files, so each comparison has to happen inside the loop.
    for (const std::string threads : {"3", "5"}) {
        const auto many = runProgram(robustStudy(scratch, "many", threads));
        ASSERT_EQ(many.exitCode, 0) << many.err;
        EXPECT_EQ(readFile(scratch / "many.csv"), readFile(scratch / "one.csv")) << threads;
        EXPECT_EQ(readFile(scratch / "many.json"), readFile(scratch / "one.json")) << threads;
    }
    const CsvTable table = parseCsv(readFile(scratch / "one.csv"));
    // The whole header is pinned, and a mismatch stops the test, because the column numbers used
    // below depend on this order.
    ASSERT_EQ(table.header,
              "sample,m,cbreak,max_tracking_error,peak_voltage,peak_current,peak_speed,peak_torque,peak_power,"
              "peak_acceleration,rms_current,energy,copper_loss,clipped_time,ok");
    const json study = json::parse(readFile(scratch / "one.json"));
    EXPECT_EQ(study["saturation_voltage"], 80.0);
    // The study's headline clipped time is that of its worst sample.
    EXPECT_EQ(study["distribution"]["clipped_time"]["max"], study["clipped_time"]);

    // Sample 3 is the run of its plant.
    const auto& row = table.rows.at(3);
    // Columns 1 and 2 hold the sample's m and cbreak, passed on at full precision so that the
    // single run gets the same plant.
    const auto run = runProgram(runReadmeMove(scratch, "sample", {"--saturate", "voltage=80", "--plant-set",
                                                                  "m=" + exactText(row[1]), "--plant-set",
                                                                  "cbreak=" + exactText(row[2])}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(readFile(scratch / "sample.json"));
    // Positions follow the header above: sample, m and cbreak take 0 to 2, so the figures run from
    // 3 to 13. The final ok column is not compared.
    const std::pair<const char*, std::size_t> figures[] = {
        {"max_tracking_error", 3}, {"peak_voltage", 4}, {"peak_current", 5}, {"peak_speed", 6},
        {"peak_torque", 7},        {"peak_power", 8},   {"peak_acceleration", 9}, {"rms_current", 10},
        {"energy", 11},            {"copper_loss", 12}, {"clipped_time", 13}};
    for (const auto& [figure, column] : figures) {
        // Relative again: a figure of 50 may differ by 5e-9. The column must not be negative, as
        // the tolerance would then be negative too and the check would fail.
        EXPECT_NEAR(report[figure].get<double>(), row[column], 1e-10 * row[column]) << figure;
    }
}

}  // namespace
