// run --check as a user drives it: the model's signals in the CSV, the limits
// deciding the exit status, the report, and a plant unlike the block.
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "csv_table.h"
#include "drive_formula_reference.h"
#include "exact_following.h"
#include "program_runner.h"
#include "rest_to_rest_move.h"
#include "runge_kutta_reference.h"

namespace {

using namespace drive_test;
using nlohmann::json;

const std::vector<std::string> exampleMove = {"--move", "0", "0.1", "1", "--step", "0.01", "--until", "1.2"};

std::vector<std::string> runMove(std::vector<std::string> more) {
    std::vector<std::string> arguments = {"run", "--params", exampleParamsPath()};
    arguments.insert(arguments.end(), exampleMove.begin(), exampleMove.end());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The model's x, I, omega and x - z beside each row; for the block's own
// plant they are the exact-following signals, and the block's columns are
// those of a run without the check, bit for bit.
TEST(ProgramCheck, SignalsAreTheModelsAtEachSample) {
    ScratchDirectory scratch;
    const auto checked = runProgram(runMove({"--check", "--signals", "-o", (scratch / "checked.csv").string()}));
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    const auto plain = runProgram(runMove({"-o", (scratch / "plain.csv").string()}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;

    const CsvTable table = parseCsv(readFile(scratch / "checked.csv"));
    const CsvTable reference = parseCsv(readFile(scratch / "plain.csv"));
    EXPECT_EQ(table.header, "t,z,z1,z2,z3,z4,z5,V,x,I,omega,error");
    ASSERT_EQ(table.rows.size(), 121u);
    ASSERT_EQ(reference.rows.size(), table.rows.size());
    const drive::DriveParameters p = exampleParameters();
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const auto& row = table.rows[k];
        ASSERT_EQ(row.size(), 12u);
        for (std::size_t column = 0; column < 8; ++column) {
            ASSERT_EQ(bits(row[column]), bits(reference.rows[k][column])) << k << "," << column;
        }
        EXPECT_EQ(bits(row[11]), bits(row[8] - row[1])) << k;
        const ExactSignals exact = exactFollowing(p, {row[1], row[2], row[3], row[4], row[5], row[6]});
        EXPECT_NEAR(row[8], row[1], 1e-9) << k;
        EXPECT_NEAR(row[9], exact.current, 1e-7 * 48) << k;
        EXPECT_NEAR(row[10], exact.speed, 1e-7 * 7) << k;
    }
}

struct LimitRun {
    const char* name;
    std::vector<std::string> limits;
    int exitCode;
    std::vector<bool> ok;  // each limit's verdict, in the order given
};

// The example move peaks at 47.85 A, 7.04 rad/s and 245.26 V; at 11.96 N m,
// 8352.6 W and 1.1267 m/s^2; its rms current over the run is 21.4 A.
const LimitRun limitRuns[] = {
    {"HeatFiguresMet",
     {"--limit", "torque=12", "--limit", "power=8400", "--limit", "acceleration=1.13", "--limit", "rms_current=21.5"},
     0,
     {true, true, true, true}},
    {"TorqueBroken", {"--limit", "torque=11.9"}, 3, {false}},
    {"PowerBroken", {"--limit", "current=50", "--limit", "power=8000"}, 3, {true, false}},
    {"AccelerationBroken", {"--limit", "acceleration=1.12"}, 3, {false}},
    {"RmsCurrentBroken", {"--limit", "rms_current=21.3"}, 3, {false}},
    {"AllMet", {"--limit", "current=50", "--limit", "speed=7.5", "--max-error", "1e-6"}, 0, {true, true, true}},
    {"CurrentBroken", {"--limit", "voltage=300", "--limit", "current=40"}, 3, {true, false}},
    {"TwoBroken", {"--limit", "speed=5", "--limit", "voltage=245", "--limit", "current=48"}, 3, {false, false, true}},
    {"NoLimits", {}, 0, {}},
};

void PrintTo(const LimitRun& item, std::ostream* stream) { *stream << item.name; }

class ProgramLimits : public testing::TestWithParam<LimitRun> {};

// Whatever the verdict, the outputs are whole; a broken limit makes exit
// status 3 and one line naming the limit, its peak and its first violation.
TEST_P(ProgramLimits, DecideTheExitStatusAndTheReport) {
    const LimitRun& c = GetParam();
    ScratchDirectory scratch;
    std::vector<std::string> more = {"--check", "-o", (scratch / "out.csv").string(), "--report",
                                     (scratch / "report.json").string()};
    more.insert(more.end(), c.limits.begin(), c.limits.end());
    const auto outcome = runProgram(runMove(more));
    ASSERT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    const CsvTable table = parseCsv(readFile(scratch / "out.csv"));
    EXPECT_EQ(table.rows.size(), 121u);

    const json report = json::parse(readFile(scratch / "report.json"));
    // The span of the samples checked, in the order of time.
    EXPECT_EQ(report["samples"], table.rows.size());
    EXPECT_EQ(report["t_first"].get<double>(), table.rows.front()[0]);
    EXPECT_EQ(report["t_last"].get<double>(), table.rows.back()[0]);
    ASSERT_EQ(report["limits"].size(), c.ok.size());
    std::size_t broken = 0;
    const drive::RestToRestMove move(0, 0.1, 1);
    const drive::DriveParameters p = exampleParameters();
    for (std::size_t index = 0; index < c.ok.size(); ++index) {
        const json& limit = report["limits"][index];
        EXPECT_EQ(limit["ok"].get<bool>(), c.ok[index]) << limit.dump();
        if (c.ok[index]) continue;
        ++broken;
        const std::string name = limit["name"];
        const std::string unit = limit["unit"];
        if (name == "rms_current") {
            // Judged over the run: at its end.
            EXPECT_EQ(limit["t"].get<double>(), 1.2);
            EXPECT_NE(outcome.err.find("rms_current limit 21.3 A exceeded: 21.39"), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find(" A over the run to t = 1.2 s"), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.out.find("rms_current limit 21.3 A: EXCEEDED (21.39"), std::string::npos) << outcome.out;
            continue;
        }
        const auto signal = [&](double t) {
            const ExactSignals s = exactFollowing(p, move.at(t));
            return name == "current"        ? s.current
                   : name == "speed"        ? s.speed
                   : name == "torque"       ? s.torque
                   : name == "power"        ? s.power
                   : name == "acceleration" ? s.acceleration
                                            : s.voltage;
        };
        const double first = firstTimeAbove(signal, limit["limit"].get<double>(), 0.0, 1.2);
        EXPECT_NEAR(limit["t"].get<double>(), first, 1e-8) << name;
        EXPECT_NE(outcome.err.find(name + " limit "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(" " + unit + " exceeded: peak "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("first above the limit at t = "), std::string::npos) << outcome.err;
        // The report's line of the broken limit tells the peak's time, as
        // the figure's line and the exit message do.
        const std::string figure = name == "current"        ? "peak |I|: "
                                   : name == "speed"        ? "peak |omega|: "
                                   : name == "torque"       ? "peak torque |K I|: "
                                   : name == "power"        ? "peak power |V I|: "
                                   : name == "acceleration" ? "peak acceleration |v'|: "
                                                            : "peak |V|: ";
        const std::size_t figureAt = outcome.out.find(figure);
        ASSERT_NE(figureAt, std::string::npos) << outcome.out;
        const std::size_t timeAt = outcome.out.find(" at t = ", figureAt);
        const std::string peakTime = outcome.out.substr(timeAt, outcome.out.find('\n', timeAt) - timeAt);
        EXPECT_NE(outcome.out.find(": EXCEEDED (peak "), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(" " + unit + peakTime + ", first above it at t = "), std::string::npos)
            << peakTime << " in " << outcome.out;
        EXPECT_NE(outcome.err.find(" " + unit + peakTime + ", first above the limit"), std::string::npos)
            << outcome.err;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(outcome.err.begin(), outcome.err.end(), '\n')), broken)
        << outcome.err;
    EXPECT_EQ(report["ok"].get<bool>(), broken == 0);
    for (const char* key : {"max_tracking_error", "peak_voltage", "peak_current", "peak_speed", "peak_torque",
                            "peak_power", "peak_acceleration", "rms_current", "energy", "copper_loss"}) {
        EXPECT_TRUE(report[key].is_number()) << key;
    }
    EXPECT_NEAR(report["peak_current"].get<double>(), 47.8539208, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramLimits, testing::ValuesIn(limitRuns),
                         [](const testing::TestParamInfo<LimitRun>& info) { return std::string(info.param.name); });

// A V that is not a number is no voltage within any limit: a run that keeps
// it (one sample, whose z5 is nan) must not report the limit met.
TEST(ProgramCheck, AKeptNanVoltageMeetsNoLimit) {
    ScratchDirectory scratch;
    writeFile(scratch / "nan.csv", "t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,nan\n");
    const auto outcome =
        runProgram({"run", "--params", exampleParamsPath(), "--input", (scratch / "nan.csv").string(),
                    "--allow-nonfinite", "--check", "--limit", "voltage=1e300", "-o", (scratch / "out.csv").string()});
    EXPECT_NE(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.find(": met"), std::string::npos) << outcome.out;
}

// The block keeps its parameters (and so its voltage); the model takes the
// plant's, and its figures are those of that plant integrated in the test.
TEST(ProgramCheck, PlantUnlikeTheBlockCostsTrackingError) {
    ScratchDirectory scratch;
    writeFile(scratch / "plant.json", R"({"m": 3.3, "K": 0.26})");
    const auto mismatched = runProgram(runMove({"--check", "--plant", (scratch / "plant.json").string(),
                                                "--plant-set", "cbreak=7.7", "-o", (scratch / "mismatched.csv").string(),
                                                "--report", (scratch / "report.json").string()}));
    ASSERT_EQ(mismatched.exitCode, 0) << mismatched.err;
    const auto plain = runProgram(runMove({"-o", (scratch / "plain.csv").string()}));
    ASSERT_EQ(readFile(scratch / "mismatched.csv"), readFile(scratch / "plain.csv"));
    // The report says which parameters differ, in the dialog's order; a
    // plant set to the block's own values is the block's.
    EXPECT_NE(mismatched.out.find("\ncheck: plant unlike the block: K = 0.26 (block 0.25), m = 3.3 (block 3), "
                                  "cbreak = 7.7 (block 8)\n"),
              std::string::npos)
        << mismatched.out;
    const auto same = runProgram(runMove({"--check", "--plant-set", "m=3", "-o", (scratch / "same.csv").string()}));
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("max tracking error"), std::string::npos) << same.out;
    EXPECT_EQ(same.out.find("plant unlike"), std::string::npos) << same.out;

    const json report = json::parse(readFile(scratch / "report.json"));
    EXPECT_EQ(report["parameters"]["m"], 3.0);
    EXPECT_EQ(report["plant"]["m"], 3.3);
    EXPECT_EQ(report["plant"]["K"], 0.26);
    EXPECT_EQ(report["plant"]["cbreak"], 7.7);
    EXPECT_EQ(report["plant"]["R"], 2.0);

    drive::DriveParameters plant = exampleParameters();
    plant.m = 3.3;
    plant.K = 0.26;
    plant.cbreak = 7.7;
    const ReferenceFigures reference =
        rungeKuttaFigures(exampleParameters(), plant, drive::RestToRestMove(0, 0.1, 1), 1.2, 120000);
    EXPECT_GT(reference.error, 1e-3);
    EXPECT_NEAR(report["max_tracking_error"].get<double>(), reference.error, 1e-6 * reference.error);
    EXPECT_NEAR(report["peak_current"].get<double>(), reference.current, 1e-7 * reference.current);
    EXPECT_NEAR(report["peak_speed"].get<double>(), reference.speed, 1e-7 * reference.speed);
}

}  // namespace

// Steps too long to be followed inside are warned of, with the cure that
// applies: L = 0 where the inductance makes them too long, else only a
// shorter step.
TEST(ProgramCheck, StepsTooLongWarnedOfWithTheirCure) {
    const std::string warning = "check: warning: 120 steps are too long for the plant's fastest mode";
    const struct {
        const char* plant;
        const char* cure;
    } cases[] = {{"L=1e-9", "(a negligible inductance is better given as L = 0; else use a shorter step)"},
                 {"cgear=1e12", "(use a shorter step)"}};
    for (const auto& c : cases) {
        for (const char* threads : {"1", "4"}) {
            std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--check", "--threads",
                                                  threads, "--plant-set", c.plant, "-o", "/dev/null"};
            arguments.insert(arguments.end(), exampleMove.begin(), exampleMove.end());
            const auto outcome = runProgram(arguments);
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            const std::size_t at = outcome.out.find(warning);
            ASSERT_NE(at, std::string::npos) << c.plant << ": " << outcome.out;
            EXPECT_EQ(outcome.out.substr(outcome.out.find('\n', at) - std::string(c.cure).size(), std::string(c.cure).size()),
                      c.cure)
                << c.plant << ", " << threads << " threads";
        }
    }
}
