// run --check --saturate as a user drives it: the report of the plant behind
// a clipping amplifier, and the plain check's figures where V never reaches
// its level.
#include <gtest/gtest.h>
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
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(ProgramSaturate, ReportsTheClippedPlantAndHowLongItClipped) {
    ScratchDirectory scratch;
    const auto clipped = runProgram(runReadmeMove(scratch, "clipped", {"--saturate", "voltage=80", "--signals"}));
    ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
    const json report = json::parse(readFile(scratch / "clipped.json"));
    EXPECT_EQ(report["saturation_voltage"], 80.0);
    EXPECT_EQ(report["peak_applied_voltage"], 80.0);
    EXPECT_NEAR(report["peak_voltage"].get<double>(), 111.298382, 1e-6);  // the block's demand
    EXPECT_GT(report["clipped_time"].get<double>(), 0.1);
    EXPECT_LT(report["clipped_time"].get<double>(), 0.3);
    EXPECT_LT(report["figure_times"]["peak_applied_voltage"].get<double>(),
              report["figure_times"]["peak_voltage"].get<double>());
    EXPECT_GT(report["max_tracking_error"].get<double>(), 0.01);  // the mass strays
    for (const char* line : {"amplifier clips at +-80 V: clipped for ", "peak |V| the block demands: 111.298382 V",
                             "peak |V| applied: 80 V, first at t = "}) {
        EXPECT_NE(clipped.out.find(line), std::string::npos) << line << "\n" << clipped.out;
    }
    // The CSV's x is the clipped plant's: it ends off the trajectory by the
    // report's tracking error.
    const CsvTable table = parseCsv(readFile(scratch / "clipped.csv"));
    const auto& last = table.rows.back();
    EXPECT_NEAR(last[11], report["max_tracking_error"].get<double>(), 1e-12);
}

TEST(ProgramSaturate, BelowTheLevelTheFiguresAreThePlainChecks) {
    ScratchDirectory scratch;
    const std::vector<std::string> plant = {"--plant-set", "m=3.3", "--plant-set", "cgear=3.6"};
    std::vector<std::string> saturated = plant;
    saturated.insert(saturated.end(), {"--saturate", "voltage=200"});
    const auto high = runProgram(runReadmeMove(scratch, "high", saturated));
    ASSERT_EQ(high.exitCode, 0) << high.err;
    const auto plain = runProgram(runReadmeMove(scratch, "plain", plant));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const json got = json::parse(readFile(scratch / "high.json"));
    const json want = json::parse(readFile(scratch / "plain.json"));
    EXPECT_EQ(got["clipped_time"], 0.0);
    EXPECT_EQ(got["peak_applied_voltage"], want["peak_voltage"]);
    for (const char* figure : {"max_tracking_error", "peak_voltage", "peak_current", "peak_speed"}) {
        const double value = want[figure].get<double>();
        EXPECT_NEAR(got[figure].get<double>(), value, 1e-8 * value) << figure;
    }
    EXPECT_FALSE(want.contains("clipped_time"));
}

}  // namespace
