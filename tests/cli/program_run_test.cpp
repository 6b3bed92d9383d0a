/*
 * Runs the program's run command as a separate process and judges it by exit code, streams and the
 * files it leaves behind. Expected values come from four places: numbers worked out beforehand,
 * the block loaded into this process, reference formulas and exact signals, and a second run that
 * must give the same bytes. Most tests write their input into a scratch directory, run the program
 * there and parse the CSV, whose columns are t, z to z5 and then V. Tests with several thread
 * counts expect the same result from each. The warning test also covers robust and plan, and the
 * last test stops runs with signals.
 */
#include <bit>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "csv_table.h"
#include "drive_formula_reference.h"
#include "exact_following.h"
#include "host_session.h"
#include "mex_loader.h"
#include "number_text.h"
#include "program_runner.h"
#include "rest_to_rest_move.h"

namespace {

using namespace drive_test;

const std::string outputHeader = "t,z,z1,z2,z3,z4,z5,V";

// Compares doubles by pattern: == would take -0 for 0 and would never find a NaN equal to itself.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// V for each row from the block itself, loaded and driven in this process:
// the program's CSV handling, not the block, is then what is under test.
class InProcessBlock {
public:
    // The session needs the parameter scalars first, in the order dialogValues gives them, so it
    // is made in the body and not in the initializer list. Sizes and then sample times are
    // initialized once here, before any call of voltage(). The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a constructor.
    explicit InProcessBlock(const drive::DriveParameters& p) : module_(mexPath()) {
        std::vector<platform::ArrayPtr> params;
        for (double value : p.dialogValues()) params.push_back(platform::makeDoubleScalar(value));
        session_ = std::make_unique<platform::HostSession>(module_.entry(), module_.baseName(), std::move(params));
        const auto sizes = session_->initializeSizes();
        EXPECT_TRUE(sizes.sizes.has_value());
        session_->initializeSampleTimes();
    }
    // Runs before the members are destroyed, so the session and the module's code are both still
    // there for the call.
    ~InProcessBlock() { session_->terminate(); }
    // Inputs are set first, then derivatives and outputs are called, and only then is the output
    // read. The caller compares the result with a function of the parameters and z alone, so a
    // row's value must not depend on the rows before it.
    double voltage(const std::array<double, 6>& z) {
        session_->setInputs(z);
        session_->derivatives();
        session_->outputs();
        return session_->output();
    }

private:
    // Declared before the session, which is built from this module's entry point. Members are
    // destroyed in reverse order, so the session goes first and the module outlives it.
    platform::MexModule module_;
    std::unique_ptr<platform::HostSession> session_;
};

TEST(ProgramRun, ExactExamplesFromATable) {
    ScratchDirectory scratch;
    // The second row is all zeros yet needs -16, so the constant part of the voltage is tested
    // too. The rows do not fit each other (z falls from 1 to 0 while z1 is 2 and then 0), and
    // standard error must still stay empty.
    writeFile(scratch / "in.csv", "t,z,z1,z2,z3,z4,z5\n0,1,2,3,4,5,6\n1,0,0,0,0,0,0\n");
    const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--input", (scratch / "in.csv").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Both voltages are exact in binary (233.375 is 1867/8), so the text can be compared whole,
    // with no tolerance.
    EXPECT_EQ(outcome.out, outputHeader + "\n0,1,2,3,4,5,6,233.375\n1,0,0,0,0,0,0,-16\n");
    EXPECT_EQ(outcome.err, "");
}

TEST(ProgramRun, VoltageColumnIsTheBlocksBitForBit) {
    ScratchDirectory scratch;
    // A fixed seed gives the same table on each run with one standard library, so a failing row
    // can be found again.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-4, 4);
    std::vector<std::array<double, 6>> inputs;
    std::string text = "t,z,z1,z2,z3,z4,z5\n";
    for (int row = 0; row < 3000; ++row) {
        std::array<double, 6> z{};
        // Sizes range up to 1e5 in either sign. Adding terms so far apart makes the rounding
        // depend on the order of the operations, which the bit comparison below then notices.
        for (double& value : z) value = mantissa(random) * std::pow(10.0, exponent(random));
        inputs.push_back(z);
        text += drive::numberText(row * 1e-3);
        // Has to write digits that read back to the same double, or the input columns could not
        // match bit for bit further down.
        for (double value : z) text.append(",").append(drive::numberText(value));
        text += "\n";
    }
    writeFile(scratch / "random.csv", text);
    // The two overrides must be the same as those made to `p` below, since the program and the
    // in-process block get their parameters by different routes.
    const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--set", "R=2.75", "--set", "x0=-0.125",
                                     "--input", (scratch / "random.csv").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const CsvTable table = parseCsv(outcome.out);
    ASSERT_EQ(table.header, outputHeader);
    ASSERT_EQ(table.rows.size(), inputs.size());

    drive::DriveParameters p = exampleParameters();
    p.R = 2.75;
    p.x0 = -0.125;
    InProcessBlock block(p);
    for (std::size_t row = 0; row < inputs.size(); ++row) {
        // ASSERT is used in this loop so that a mismatch ends the test at its first row instead of
        // repeating itself up to 3000 times. The size is checked first because index 7 is read
        // below.
        ASSERT_EQ(table.rows[row].size(), 8u);
        for (std::size_t column = 0; column < 6; ++column) {
            // Column 0 is t, so input k stands in column k + 1.
            ASSERT_EQ(bits(table.rows[row][column + 1]), bits(inputs[row][column])) << row;
        }
        const double voltage = table.rows[row][7];
        ASSERT_EQ(bits(voltage), bits(block.voltage(inputs[row]))) << "row " << row;
        // Equal bits here mean that groupedVoltage must round as the block does. Regrouping the
        // arithmetic in either one breaks this line even if the formula stays right.
        ASSERT_EQ(bits(voltage), bits(groupedVoltage(p, inputs[row]))) << "row " << row;
        // And it is the physics' voltage, up to rounding.
        const double reference = referenceVoltage(p, inputs[row]);
        // The tolerance is relative for large voltages and absolute near zero: 233.375 may be off
        // by about 2.3e-7, and 0 by 1e-9.
        ASSERT_NEAR(voltage, reference, 1e-9 * (1.0 + std::abs(reference))) << "row " << row;
    }
}

// Decimal spellings are copied (they read back to the same bits); inf and
// nan, kept on request, come out as inf, -inf and nan however they were spelt.
TEST(ProgramRun, InputSpellingsComeOutReadableToTheSameBits) {
    ScratchDirectory scratch;
    // The last row mixes the cases for finite numbers: blanks around a value, a leading plus, a
    // trailing zero and more digits than a double holds.
    writeFile(scratch / "in.csv",
              "t,z,z1,z2,z3,z4,z5\n0,Infinity,0,0,0,0,0\n1,NaN,0,0,0,0,0\n2,0,-INF,0,0,0,-nan\n"
              "3, 1.50 ,+2,0.1000000000000000055511151231257827,0,0,0\n");
    const auto outcome = runProgram(
        {"run", "--params", exampleParamsPath(), "--input", (scratch / "in.csv").string(), "--allow-nonfinite"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const CsvTable table = parseCsv(outcome.out);
    ASSERT_EQ(table.rows.size(), 4u);
    // Each pattern starts at the line break, so it fixes the row from its first column. The next
    // two rows down end theirs at a comma and leave V open.
    EXPECT_NE(outcome.out.find("\n0,inf,0,0,0,0,0,inf\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\n1,nan,0,0,0,0,0,nan\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\n2,0,-inf,0,0,0,nan,"), std::string::npos) << outcome.out;
    // Blanks and the plus sign go, while 1.50 keeps its zero and the long decimal all its digits.
    EXPECT_NE(outcome.out.find("\n3,1.50,2,0.1000000000000000055511151231257827,0,0,0,"), std::string::npos)
        << outcome.out;
    // Column 3 is z2. The long decimal lies so close to 0.1 that it reads back as that very
    // double.
    EXPECT_EQ(table.rows[3][3], 0.1);
}

TEST(ProgramRun, MoveToFileAndToStandardOutputAgree) {
    ScratchDirectory scratch;
    const std::vector<std::string> common = {"run", "--params", exampleParamsPath(), "--move", "-0.5", "1.5", "2",
                                             "--step", "0.1", "--until", "2.5"};
    const auto toStdout = runProgram(common);
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    auto withFile = common;
    withFile.insert(withFile.end(), {"-o", (scratch / "move.csv").string()});
    const auto toFile = runProgram(withFile);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readFile(scratch / "move.csv"), toStdout.out);
    // The output must be the only entry: a temporary left beside it would fail here.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"move.csv"});

    const CsvTable table = parseCsv(toStdout.out);
    // 2.5 s in steps of 0.1 is 25 steps and so 26 rows. The move's end at t = 2 is already row 20
    // and adds none.
    ASSERT_EQ(table.rows.size(), 26u);
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        // The step as typed: 0.3, not 3 times the double nearest 0.1.
        EXPECT_EQ(table.rows[k][0], std::stod(std::to_string(k) + "e-1")) << k;
    }
    EXPECT_EQ(table.rows.front()[1], -0.5);
    EXPECT_EQ(table.rows[20][1], 1.5);
    EXPECT_EQ(table.rows.back()[1], 1.5);
    // Columns 2 to 6 are z1 to z5, which must be exactly zero once the move is at rest.
    for (std::size_t column = 2; column < 7; ++column) EXPECT_EQ(table.rows.back()[column], 0.0);
}

// The rest the move arrives at is always a sample when the run reaches it,
// whatever the step, and --until is a sample of its own.
TEST(ProgramRun, MoveSamplesItsEndAndUntil) {
    // With a step of 0.3 up to 1.4, the end at 1 is put in between 0.9 and 1.2, and 1.4 closes the
    // list. With --until 0.5 the end is not reached and gets no row. Without --until the samples
    // stop at the move's end.
    const struct {
        std::vector<std::string> timing;
        std::vector<double> times;
    } cases[] = {
        {{"--step", "0.125"}, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}},
        {{"--step", "0.3", "--until", "1.4"}, {0, 0.3, 0.6, 0.9, 1, 1.2, 1.4}},
        {{"--step", "0.37", "--until", "1.5"}, {0, 0.37, 0.74, 1, 1.11, 1.48, 1.5}},
        {{"--step", "0.3", "--until", "0.5"}, {0, 0.3, 0.5}},
        {{"--step", "3", "--until", "4"}, {0, 1, 3, 4}},
    };
    for (const auto& item : cases) {
        std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--move", "0", "1", "1"};
        arguments.insert(arguments.end(), item.timing.begin(), item.timing.end());
        const auto outcome = runProgram(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const CsvTable table = parseCsv(outcome.out);
        std::vector<double> times;
        for (const auto& row : table.rows) {
            times.push_back(row[0]);
            if (row[0] >= 1.0) {
                EXPECT_EQ(row[1], 1.0) << "at rest at the end, t = " << row[0];
            }
        }
        // Vectors of doubles are compared exactly, so a grid time such as 0.9 has to be the double
        // nearest to the typed decimal, not a rounded product.
        EXPECT_EQ(times, item.times) << item.timing[1];
    }
}

// A run that misses most of the move says so, in the same words whichever
// command samples it; a duration the plan found is a figure of the reports'
// (not its 17 digits), and plan --profile looks at its samples as plan does.
TEST(ProgramRun, EveryCommandWarnsOfSparseSampling) {
    const std::string params = exampleParamsPath();
    ScratchDirectory inputs;
    const std::string oneMove = (inputs / "one_move.json").string();
    // The same path as plan's --move 0 0.1. Its 1.2 s do not show in the warnings, which give the
    // planned 1.05534995 s for both, so the two commands can share their expected texts.
    writeFile(oneMove, R"({"start": 0, "segments": [{"to": 0.1, "duration": 1.2}]})");
    const std::vector<std::string> run = {"run", "--params", params, "--move", "0", "0.1", "1"};
    const std::vector<std::string> robust = {"robust", "--params", params, "--move", "0", "0.1", "1", "--vary",
                                             "m=5%", "--samples", "2", "--seed", "1"};
    // The plan's shortest duration here is 1.0553499475650714 s. The warnings
    // do not depend on the threads, and one thread is the quickest search.
    const std::vector<std::string> plan = {"plan", "--params", params, "--move", "0", "0.1", "--limit", "current=40",
                                           "--threads", "1"};
    const std::vector<std::string> planProfile = {"plan", "--params", params, "--profile", oneMove, "--limit",
                                                  "current=40", "--threads", "1"};
    // {command} and {motion} are filled in for each case below, so one text serves all the
    // commands that must use the same words.
    const std::string untilWarning =
        "drive-voltage: {command}: warning: --until 0.5 stops the samples before the move ends (at t = 1 s)\n";
    const std::string stepWarning = "drive-voltage: {command}: warning: --step 3 is longer than the move (1 s): the "
                                    "samples miss everything between its start and its end\n";
    // The samples are 0, 0.25, 0.5, 0.75 and 1, which makes 5. A step of 0.1 gives 11 and must
    // draw no warning.
    const std::string handfulWarning = "drive-voltage: {command}: warning: --step 0.25 gives only 5 samples over the "
                                       "move (1 s): a smaller step shows its shape\n";
    // Unlike run and robust, plan does not cut its samples at an early --until: it carries on to
    // the end of the motion, and the text says so.
    const std::string planUntilWarning = "drive-voltage: plan: warning: --until 0.5 comes before the planned {motion} "
                                         "ends (at t = 1.05534995 s): the samples go on to its end\n";
    const std::string planStepWarning = "drive-voltage: plan: warning: --step 2 is longer than the {motion} "
                                        "(1.05534995 s): the samples miss everything between its start and its end\n";
    // One sample more than for the 1 s move: 0 to 1 in quarters makes 5, and the end at 1.05534995
    // is the sixth.
    const std::string planHandfulWarning = "drive-voltage: plan: warning: --step 0.25 gives only 6 samples over the "
                                           "{motion} (1.05534995 s): a smaller step shows its shape\n";
    // An empty warning means that standard error must be empty, since the whole stream is
    // compared.
    const struct {
        std::vector<std::string> command;
        std::vector<std::string> timing;
        std::string warning;
    } cases[] = {
        {run, {"--step", "0.1"}, ""},
        {run, {"--step", "0.3", "--until", "0.5"}, untilWarning},
        {run, {"--step", "3"}, stepWarning},
        {run, {"--step", "0.25"}, handfulWarning},
        {robust, {"--step", "0.1"}, ""},
        {robust, {"--step", "0.3", "--until", "0.5"}, untilWarning},
        {robust, {"--step", "3"}, stepWarning},
        {robust, {"--step", "0.25"}, handfulWarning},
        {plan, {}, ""},
        {plan, {"--until", "2"}, ""},
        {plan, {"--until", "0.5"}, planUntilWarning},
        {plan, {"--step", "2"}, planStepWarning},
        {plan, {"--step", "0.25"}, planHandfulWarning},
        {planProfile, {}, ""},
        {planProfile, {"--until", "0.5"}, planUntilWarning},
        {planProfile, {"--step", "2"}, planStepWarning},
        {planProfile, {"--step", "0.25"}, planHandfulWarning},
    };
    for (const auto& item : cases) {
        ScratchDirectory scratch;
        std::vector<std::string> arguments = item.command;
        arguments.insert(arguments.end(), item.timing.begin(), item.timing.end());
        arguments.insert(arguments.end(), {"-o", (scratch / "out.csv").string()});
        const auto outcome = runProgram(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::string expected = item.warning;
        // Relies on each command above being spelt as name, --params, path and then the trajectory
        // option, which puts that option at index 3.
        const std::string motion = item.command[3] == "--profile" ? "profile" : "move";
        for (const auto& [name, value] : {std::pair{"{command}", item.command[0]}, std::pair{"{motion}", motion}}) {
            const std::string placeholder = name;
            // Replaces each occurrence in turn. The loop ends because no value put in contains its
            // own placeholder.
            for (auto at = expected.find(placeholder); at != std::string::npos; at = expected.find(placeholder)) {
                expected.replace(at, placeholder.size(), value);
            }
        }
        EXPECT_EQ(outcome.err, expected) << item.command[0] << " " << testing::PrintToString(item.timing);
    }
}

TEST(ProgramRun, SetOverridesAndCanStandAlone) {
    // cgear is set twice to show that the last value wins: the result must equal the run below,
    // which is given 5 alone.
    const auto fromFile = runProgram({"run", "--params", exampleParamsPath(), "--set", "cgear=9", "--set", "cgear=5",
                                      "--move", "0", "1", "1", "--step", "0.125"});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    std::vector<std::string> onlySets = {"run", "--move", "0", "1", "1", "--step", "0.125"};
    // These assignments stand in for the whole parameter file, so they must repeat its values,
    // apart from cgear. A change to the example file has to be made here too.
    for (const char* assignment : {"R=2", "L=0.5", "K=0.25", "J=0.125", "dvrot=1", "m=3", "dvtrans=0.5",
                                   "cgear=5", "i=2", "cbreak=8", "x0=0.5", "xic=0"}) {
        onlySets.insert(onlySets.end(), {"--set", assignment});
    }
    const auto fromSets = runProgram(onlySets);
    ASSERT_EQ(fromSets.exitCode, 0) << fromSets.err;
    EXPECT_EQ(fromSets.out, fromFile.out);
    const auto plain = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "0.125"});
    EXPECT_NE(plain.out, fromFile.out);  // the override did change the gear
}

// The program's own output, its V and the check's signals included, is a
// trajectory it reads back, on one thread and on several.
TEST(ProgramRun, ReadsItsOwnOutputBack) {
    ScratchDirectory scratch;
    const std::string written = (scratch / "move.csv").string();
    // The table written here has further columns after z5: V, and the signals of the check.
    const auto first = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "0.01",
                                   "--check", "--signals", "-o", written});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto plain = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "0.01"});
    for (const char* threads : {"1", "3"}) {
        const auto again = runProgram({"run", "--params", exampleParamsPath(), "--input", written, "--threads", threads});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        // `plain` was computed straight from the move, without check or signals. Equality means
        // that the extra columns are ignored on reading, V is worked out afresh, and t and the z
        // columns keep their spelling.
        EXPECT_EQ(again.out, plain.out) << threads;
        EXPECT_EQ(again.err, "") << threads;
    }
}

// A table whose z1 is in mm/s beside z in metres still runs, with a warning
// that names the column and the row, on any number of threads.
TEST(ProgramRun, WarnsOfDerivativesThatDoNotFit) {
    ScratchDirectory scratch;
    const auto move = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "0.001"});
    ASSERT_EQ(move.exitCode, 0) << move.err;
    std::string table = "t,z,z1,z2,z3,z4,z5\n";
    for (const auto& row : parseCsv(move.out).rows) {
        // Copies t and z to z5 and leaves V out. Only column 2, z1, is scaled by 1000; z and the
        // higher derivatives stay as they were.
        for (std::size_t column = 0; column < 7; ++column) {
            if (column > 0) table.push_back(',');
            table.append(drive::numberText(column == 2 ? 1000 * row[column] : row[column]));
        }
        table.push_back('\n');
    }
    const std::string path = (scratch / "mm.csv").string();
    writeFile(path, table);
    for (const char* threads : {"1", "3"}) {
        const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--input", path, "--threads", threads});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("drive-voltage: run: warning: " + path + ":20: z1 does not fit z: between t = 0.017 "
                                    "and t = 0.018 z1 integrates to 4.19779e-06, but z changes by 4.17614e-09",
                                    0),
                  0u)
            << outcome.err;
    }
}

TEST(ProgramRun, ReadsStandardInput) {
    ScratchDirectory scratch;
    writeFile(scratch / "in.csv", "t,z,z1,z2,z3,z4,z5\n0,1,2,3,4,5,6\n");
    // The last argument names the file that the program gets as its standard input.
    const auto outcome =
        runProgram({"run", "--params", exampleParamsPath(), "--input", "-"}, {}, (scratch / "in.csv").string());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, outputHeader + "\n0,1,2,3,4,5,6,233.375\n");
}

// Standard input is named as every other message about its lines names it.
TEST(ProgramRun, StandardInputWithoutSamplesIsNamedAsSuch) {
    // The table has a header and a comment line but no samples, which must end in exit code 1. One
    // thread and several must give the same message, and so must robust under its own name.
    const std::vector<std::vector<std::string>> commands = {
        {"run", "--params", exampleParamsPath(), "--input", "-", "--threads", "1"},
        {"run", "--params", exampleParamsPath(), "--input", "-", "--threads", "4"},
        {"robust", "--params", exampleParamsPath(), "--input", "-", "--vary", "m=5%", "--samples", "2", "--seed",
         "1"}};
    for (const auto& command : commands) {
        const auto outcome = runProgramWithInput(command, "t,z,z1,z2,z3,z4,z5\n# nothing else\n");
        EXPECT_EQ(outcome.exitCode, 1) << command[0];
        EXPECT_EQ(outcome.err, "drive-voltage: " + command[0] + ": <stdin>: no samples after the header\n")
            << command[0];
    }
}

// Standard input that is a file someone has already read into (a preamble
// skipped with `{ head -n 2 >/dev/null; drive-voltage ... --input -; } <
// file`) goes on from where it stands, as a pipe would.
TEST(ProgramRun, ReadsStandardInputFromWhereItStands) {
    ScratchDirectory scratch;
    const std::string preamble = "# rig 7\nunits: SI\n";
    writeFile(scratch / "in.csv", preamble + "t,z,z1,z2,z3,z4,z5\n0,1,2,3,4,5,6\n");
    for (const char* threads : {"1", "4"}) {
        // Opened anew for each thread count: the child shares this descriptor's file position, so
        // the first run's reading would leave the second at the end of the file.
        const int in = ::open((scratch / "in.csv").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        // Skips the 18 bytes of the preamble. A program that went back to the start of the file
        // would meet "units: SI" where it expects the header.
        ASSERT_EQ(::lseek(in, static_cast<off_t>(preamble.size()), SEEK_SET), static_cast<off_t>(preamble.size()));
        const std::string outPath = (scratch / "out.csv").string();
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open((scratch / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int status =
            runProgramOn({"run", "--params", exampleParamsPath(), "--input", "-", "--threads", threads}, in, out, err);
        ::close(in);
        ::close(out);
        ::close(err);
        EXPECT_EQ(status, 0) << threads << " threads: " << readFile(scratch / "err.txt");
        EXPECT_EQ(readFile(outPath), outputHeader + "\n0,1,2,3,4,5,6,233.375\n") << threads << " threads";
    }
}

// The peaks are those of the drive that follows z exactly, evaluated here in
// continuous time: the check finds them between the samples (a 5 ms step
// alone would miss the voltage's peak by 2e-4 of it).
TEST(ProgramRun, CheckOfTheExampleMoveTracksWithTheTruePeaks) {
    ScratchDirectory scratch;
    const double length = 3.0;  // from -1 to 2
    const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--move", "-1", "2", "1.5", "--step",
                                     "0.005", "--until", "2", "--check", "-o", (scratch / "out.csv").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const double trackingError = reportedValue(outcome.out, "max tracking error |x - z|: ");
    // The plant is the block's own, so following should be almost exact: for this 3 m move the
    // bound is 3e-6.
    EXPECT_LT(trackingError, 1e-6 * length) << outcome.out;

    const drive::DriveParameters p = exampleParameters();
    const drive::RestToRestMove move(-1, 2, 1.5);
    // The largest absolute value over the same 0 to 2 s that the program checks, rest included.
    const double voltage = largestExact(p, move, &ExactSignals::voltage, 0.0, 2.0);
    const double current = largestExact(p, move, &ExactSignals::current, 0.0, 2.0);
    const double speed = largestExact(p, move, &ExactSignals::speed, 0.0, 2.0);
    EXPECT_NEAR(reportedValue(outcome.out, "peak |V|: "), voltage, 1e-8 * voltage) << outcome.out;
    EXPECT_NEAR(reportedValue(outcome.out, "peak |I|: "), current, 1e-8 * current) << outcome.out;
    EXPECT_NEAR(reportedValue(outcome.out, "peak |omega|: "), speed, 1e-8 * speed) << outcome.out;

    const CsvTable table = parseCsv(readFile(scratch / "out.csv"));
    double sampledVoltage = 0;
    for (const auto& row : table.rows) sampledVoltage = std::max(sampledVoltage, std::abs(row[7]));
    // Shows that the comparison above has teeth: the rows alone miss the peak by more than 1e-4 of
    // it, so a peak taken from them could not pass the 1e-8 tolerance.
    EXPECT_GT(voltage - sampledVoltage, 1e-4 * voltage);
    // 2 s at 0.005 is 400 steps and so 401 samples. The end at 1.5 is on the grid.
    EXPECT_NE(outcome.out.find("check: 401 samples"), std::string::npos) << outcome.out;
}

TEST(ProgramRun, CheckReportGoesToStandardErrorBesideTheCsv) {
    // Without -o the CSV has standard output to itself, so the report must go to the other stream,
    // or the output would no longer be a readable table.
    const auto outcome = runProgram(
        {"run", "--params", exampleParamsPath(), "--input", (examplesDirectory() / "move_trajectory.csv").string(),
         "--check"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(outputHeader + "\n", 0), 0u);
    EXPECT_EQ(outcome.out.find("tracking"), std::string::npos);
    // A table's voltage is linear between its samples, so the error also
    // reflects the sampling: small, but far above rounding.
    EXPECT_NE(outcome.err.find("linear between the samples"), std::string::npos) << outcome.err;
    const double trackingError = reportedValue(outcome.err, "max tracking error |x - z|: ");
    EXPECT_LT(trackingError, 1e-2);
    // The lower bound matters as much as the upper: an error below 1e-6 would mean that the
    // voltage was not held linear between the samples.
    EXPECT_GT(trackingError, 1e-6);
}

TEST(ProgramRun, PlotsPngAndSvg) {
    ScratchDirectory scratch;
    // The upper-case ending checks that the format is chosen from the name whatever its case.
    for (const std::string name : {"move.png", "move.SVG"}) {
        for (const bool check : {false, true}) {
            std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--move", "0", "1", "2",
                                                  "--step", "0.01", "-o", (scratch / "out.csv").string(),
                                                  "--plot", (scratch / name).string()};
            if (check) arguments.push_back("--check");
            const auto outcome = runProgram(arguments);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            const std::string picture = readFile(scratch / name);
            if (name.ends_with(".png")) {
                // The eight bytes of the PNG signature. None of them is zero, so comparing with a
                // C string covers them all.
                EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
            } else {
                EXPECT_NE(picture.find("<svg"), std::string::npos);
                // Works in both directions: the tracking error is drawn when the run was checked,
                // and must be absent when it was not.
                EXPECT_EQ(picture.find("tracking error") != std::string::npos, check);
            }
        }
    }
    // Four runs leave three files, as each picture and the CSV are written over. The names stand
    // in byte order, capital S before small p.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"move.SVG", "move.png", "out.csv"}));
}

// A run stopped by a signal leaves neither its output nor its temporary:
// not even SIGKILL, where the file system holds the output unnamed.
TEST(ProgramRun, TerminatedRunLeavesNoFile) {
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        ScratchDirectory scratch;
        if (signal == SIGKILL) {
            // Tries out whether this file system can hold a file without a name. SIGKILL cannot be
            // caught, so the program gets no chance to clean up, and only an unnamed file vanishes
            // by itself with its last descriptor.
            const int unnamed = ::open(scratch.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
            if (unnamed < 0) {
                std::cout << "no unnamed files in " << scratch.path() << ": SIGKILL not tried\n";
                continue;
            }
            ::close(unnamed);
        }
        // 10 s at 1e-6 is ten million samples, meant to keep the run busy well past the pause
        // before the signal.
        const int child = startProgram({"run", "--params", exampleParamsPath(), "--move", "0", "1", "10", "--step",
                                        "1e-6", "-o", (scratch / "out.csv").string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        // The process must be seen to die of the signal itself. A handler that tidied up and then
        // left with an ordinary exit code would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        // gtest evaluates the streamed text only on failure, when the directory is not empty, so
        // front() is never called on an empty list.
        EXPECT_TRUE(scratch.entries().empty()) << signal << ": " << scratch.entries().front();
    }
}

}  // namespace
