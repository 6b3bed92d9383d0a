// `drive-voltage run --threads K` as a user runs it, on trajectories of many
// chunks: the same bytes and the same first error at every K, from a file
// and from a pipe, and V bit for bit the block's formula.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

#include "csv_table.h"
#include "drive_formula_reference.h"
#include "program_runner.h"

namespace {

using namespace drive_test;

const std::vector<std::string> threadCounts = {"1", "2", "3", "8"};

std::string fullPrecision(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr);
}

// Rows of full-precision numbers with what users' files hold now and then:
// blank lines, CRLF, blanks around fields. lineOf[k] is the line of row k
// (the header is line 1).
struct BigTrajectory {
    std::string text = "t,z,z1,z2,z3,z4,z5\n";
    std::vector<std::uint64_t> lineOf;
};

BigTrajectory bigTrajectory(std::size_t rows) {
    BigTrajectory trajectory;
    std::mt19937_64 random(2024);
    std::normal_distribution<double> step(0.0, 1.0);
    std::array<double, 6> z{};
    std::uint64_t line = 1;
    for (std::size_t row = 0; row < rows; ++row) {
        if (row % 997 == 500) {
            trajectory.text += "\n";
            ++line;
        }
        for (std::size_t k = 0; k < z.size(); ++k) z[k] += step(random) * std::pow(10.0, static_cast<double>(k) - 2);
        const std::string separator = row % 2003 == 7 ? " , " : ",";
        std::string fields = fullPrecision(static_cast<double>(row) * 1e-3 + 0.5);
        for (std::size_t k = 0; k < z.size(); ++k) {
            fields += separator + fullPrecision(z[k]);
        }
        trajectory.text += fields + (row % 1499 == 3 ? "\r\n" : "\n");
        trajectory.lineOf.push_back(++line);
    }
    return trajectory;
}

// About eleven chunks.
constexpr std::size_t bigRows = 40'000;

const BigTrajectory& sharedTrajectory() {
    static const BigTrajectory trajectory = bigTrajectory(bigRows);
    return trajectory;
}

std::vector<std::string> runFile(const std::string& input, const std::string& output, const std::string& threads) {
    return {"run", "--params", exampleParamsPath(), "--input", input, "-o", output, "--threads", threads};
}

TEST(ProgramThreads, SameBytesAtEveryThreadCountAndTheBlocksVoltage) {
    ScratchDirectory scratch;
    const std::string input = (scratch / "in.csv").string();
    writeFile(input, sharedTrajectory().text);
    std::string reference;
    // The random walk's columns are no derivatives of one another: the same
    // warning says so whatever the thread count.
    const std::string warning = "drive-voltage: run: warning: " + input + ":3: z3 does not fit z4: ";
    for (const std::string& threads : threadCounts) {
        const std::string output = (scratch / ("out" + threads + ".csv")).string();
        const auto outcome = runProgram(runFile(input, output, threads));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(warning, 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        const std::string bytes = readFile(output);
        if (reference.empty()) {
            reference = bytes;
        } else {
            ASSERT_TRUE(bytes == reference) << threads << " threads";
        }
    }
    const auto toStdout = runProgram({"run", "--params", exampleParamsPath(), "--input", input, "--threads", "8"});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_TRUE(toStdout.out == reference);

    const CsvTable table = parseCsv(reference);
    ASSERT_EQ(table.rows.size(), bigRows);
    const drive::DriveParameters p = exampleParameters();
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        std::array<double, 6> z{};
        std::copy(table.rows[row].begin() + 1, table.rows[row].begin() + 7, z.begin());
        const double expected = groupedVoltage(p, z);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(table.rows[row][7]), std::bit_cast<std::uint64_t>(expected))
            << "row " << row;
    }
}

TEST(ProgramThreads, StandardInputFromAPipe) {
    ScratchDirectory scratch;
    const std::string input = (scratch / "in.csv").string();
    writeFile(input, sharedTrajectory().text);
    const auto fromFile = runProgram(runFile(input, (scratch / "one.csv").string(), "1"));
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    for (const char* threads : {"1", "8"}) {
        const auto piped = runProgramWithInput({"run", "--params", exampleParamsPath(), "--input", "-", "--threads", threads},
                                               sharedTrajectory().text);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_TRUE(piped.out == readFile(scratch / "one.csv")) << threads << " threads";
    }
}

// A line of the shared trajectory replaced, and what the one-thread run says.
struct Fault {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> rows;  // row index, its new text
    std::size_t reportedRow;
    std::string message;  // after "FILE:LINE"
};

const Fault faults[] = {
    {"LateInTheFile", {{39'990, "40.5,0,0,0,0,zz,0"}}, 39'990, ":14: \"zz\" is not a number (column z4)"},
    {"InTheFirstChunkOnly", {{10, "0.51,0,0,x,0,0,0"}}, 10, ":10: \"x\" is not a number (column z2)"},
    {"TimeBackInTheMiddle", {{20'000, "1,0,0,0,0,0,0"}}, 20'000,
     ":1: time 1 does not increase (the previous sample is at 20.499)"},
    {"FirstOfTwo", {{35'000, "35.5,0,0"}, {30'000, "30.5,0,0,0,0,0,0,0"}}, 30'000, ": expected 7 fields, found 8"},
    {"NonFiniteInputLate", {{39'000, "39.5,0,0,inf,0,0,0"}}, 39'000,
     ":10: \"inf\" is not finite (column z2; --allow-nonfinite keeps such values)"},
    // The verdict on V names the sample by its number in the whole file.
    {"VoltageNotFiniteLate", {{38'000, "38.5,1e308,1e308,0,0,0,0"}, {38'500, "39,x,0,0,0,0,0"}}, 38'000,
     ": V is not finite (inf) at sample 38001, t = 38.5 (--allow-nonfinite keeps such values)"},
};

void PrintTo(const Fault& item, std::ostream* stream) { *stream << item.name; }

// The shared trajectory with the fault's rows in place of its own.
std::string withFault(const BigTrajectory& shared, const Fault& fault) {
    std::string text = shared.text;
    // Replace from the last row backwards, so that earlier offsets hold.
    auto rows = fault.rows;
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [row, replacement] : rows) {
        std::size_t start = 0;
        for (std::uint64_t line = 1; line < shared.lineOf[row]; ++line) start = text.find('\n', start) + 1;
        const std::size_t end = text.find_first_of("\r\n", start);
        text.replace(start, end - start, replacement);
    }
    return text;
}

// The trajectory as in.csv, with an empty folder out/ for the outputs.
std::string writtenWithOutputFolder(const ScratchDirectory& scratch, const std::string& text) {
    const std::string input = (scratch / "in.csv").string();
    writeFile(input, text);
    std::filesystem::create_directory(scratch / "out");
    return input;
}

// Each fault's trajectory written out, and where the one-thread run reports it.
class ProgramThreadsFault : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        text = withFault(sharedTrajectory(), GetParam());
        input = writtenWithOutputFolder(scratch, text);
        line = input + ":" + std::to_string(sharedTrajectory().lineOf[GetParam().reportedRow]);
    }

    ScratchDirectory scratch;
    std::string text, input;
    std::string line;  // "FILE:LINE" of the faulty line
};

TEST_P(ProgramThreadsFault, ReportedAsOneThreadReportsItFromFileAndPipe) {
    const Fault& fault = GetParam();
    const std::string expected = "drive-voltage: run: " + line + fault.message + "\n";
    for (const std::string& threads : threadCounts) {
        const auto outcome = runProgram(runFile(input, (scratch / "out" / "result.csv").string(), threads));
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, expected) << threads << " threads";
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "out")) << threads << " threads";
    }
    const std::string fromPipe = "drive-voltage: run: <stdin>" + expected.substr(expected.find(':', 20));
    for (const char* threads : {"1", "8"}) {
        const auto piped =
            runProgramWithInput({"run", "--params", exampleParamsPath(), "--input", "-", "--threads", threads}, text);
        EXPECT_EQ(piped.exitCode, 1);
        EXPECT_EQ(piped.err, fromPipe) << threads << " threads";
    }
}

// With --check the forward model follows the samples in order as the
// chunks are committed: the same first error at every thread count, and the
// model's own refusal of a V it cannot follow among them.
TEST_P(ProgramThreadsFault, TheSameWithTheCheck) {
    const Fault& fault = GetParam();
    const bool modelRefuses = std::string(fault.name) == "VoltageNotFiniteLate";
    for (const bool allowNonFinite : {false, true}) {
        if (allowNonFinite && !modelRefuses) continue;
        // Allowed, the V goes to the model, which cannot follow it.
        const std::string expected =
            "drive-voltage: run: " + line +
            (allowNonFinite ? ": V is not finite (inf) at sample 38001, t = 38.5: the forward model of --check needs a finite V"
                            : fault.message) +
            "\n";
        for (const std::string& threads : threadCounts) {
            std::vector<std::string> arguments = runFile(input, (scratch / "out" / "result.csv").string(), threads);
            arguments.insert(arguments.end(), {"--check", "--report", (scratch / "out" / "report.json").string()});
            if (allowNonFinite) arguments.push_back("--allow-nonfinite");
            const auto outcome = runProgram(arguments);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, expected) << threads << " threads";
            EXPECT_TRUE(std::filesystem::is_empty(scratch / "out")) << threads << " threads";
        }
    }
}

// The first `count` lines of a text.
std::string leadingLines(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t line = 0; line < count && end != std::string::npos; ++line) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// To a standard output the failing run lets out every row before its
// failure, whatever its buffer still held and wherever its batches or
// chunks end: the rows the same trajectory without the fault gives there,
// the same bytes at every thread count, with the check and its signals too.
TEST_P(ProgramThreadsFault, StandardOutputGetsEveryRowBeforeTheFailure) {
    const Fault& fault = GetParam();
    const std::string whole = (scratch / "whole.csv").string();
    writeFile(whole, sharedTrajectory().text);
    std::vector<std::vector<std::string>> modes = {{}, {"--check"}, {"--check", "--signals"}};
    if (std::string(fault.name) == "VoltageNotFiniteLate") {
        modes.push_back({"--check", "--signals", "--allow-nonfinite"});
    }
    for (const auto& mode : modes) {
        std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--input", whole, "--quiet"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const auto unfaulted = runProgram(arguments);
        ASSERT_EQ(unfaulted.exitCode, 0) << unfaulted.err;
        const std::string expected = leadingLines(unfaulted.out, 1 + fault.reportedRow);
        arguments[4] = input;
        for (const std::string& threads : threadCounts) {
            std::vector<std::string> threaded = arguments;
            threaded.insert(threaded.end(), {"--threads", threads});
            const auto outcome = runProgram(threaded);
            EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
            EXPECT_EQ(outcome.out.size(), expected.size()) << threads << " threads, " << testing::PrintToString(mode);
            EXPECT_TRUE(outcome.out == expected) << threads << " threads, " << testing::PrintToString(mode);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramThreadsFault, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A pipe gives no file to map: its lines must fit the read buffer, with the
// one-thread run's message when one does not, whatever the thread count.
TEST(ProgramThreads, LineTooLongForThePipesBuffer) {
    const std::string text = "t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n1,0,0,0,0,0," + std::string(1100000, '0') + "\n";
    for (const char* threads : {"1", "8"}) {
        const auto piped =
            runProgramWithInput({"run", "--params", exampleParamsPath(), "--input", "-", "--threads", threads}, text);
        EXPECT_EQ(piped.exitCode, 1);
        EXPECT_EQ(piped.err, "drive-voltage: run: <stdin>:3: line longer than 1048575 bytes\n") << threads << " threads";
    }
}

// The move's samples are computed by index in chunks; its end, when no
// multiple of the step lands on it, is a sample of its own in the middle of
// some chunk.
TEST(ProgramThreads, MoveAtEveryThreadCount) {
    const struct {
        std::vector<std::string> move;
        std::size_t samples;
    } cases[] = {{{"-1", "2", "1", "--step", "1e-5", "--until", "1.25"}, 125'001},
                 {{"0", "1", "1", "--step", "3e-6", "--until", "1.5"}, 500'002}};
    for (const auto& item : cases) {
        std::string reference;
        for (const char* threads : {"1", "8"}) {
            std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--move"};
            arguments.insert(arguments.end(), item.move.begin(), item.move.end());
            arguments.insert(arguments.end(), {"--threads", threads});
            const auto outcome = runProgram(arguments);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            if (reference.empty()) {
                reference = outcome.out;
                EXPECT_EQ(static_cast<std::size_t>(std::count(reference.begin(), reference.end(), '\n')),
                          item.samples + 1);
            } else {
                EXPECT_TRUE(outcome.out == reference) << item.move[3];
            }
        }
    }
}

// The check and the picture follow the samples in order on several threads
// too: the same table, report, printed check and picture at every thread
// count, for a table (linear and held), a move, a clipping amplifier and a
// motion profile, with the model's signals in the table or without, and
// with the picture or without.
TEST(ProgramThreads, CheckedAndDrawnTheSameAtEveryThreadCount) {
    ScratchDirectory scratch;
    const std::string input = (scratch / "in.csv").string();
    writeFile(input, sharedTrajectory().text);
    const std::vector<std::vector<std::string>> runs = {
        {"--input", input, "--check", "--limit", "current=30"},
        {"--input", input, "--check", "--hold", "zero"},
        {"--input", input, "--check", "--signals"},
        {"--move", "0", "0.1", "1", "--step", "2e-5", "--check", "--signals", "--plant-set", "L=0"},
        {"--move", "0", "0.1", "1", "--step", "2e-5", "--until", "1.2", "--check", "--plant-set", "m=3.3",
         "--limit", "rms_current=15", "--max-error", "0.001"},
        {"--move", "0", "0.1", "1.2", "--step", "4e-5", "--until", "1.6", "--check", "--saturate", "voltage=100"},
        {"--move", "0", "0.1", "1", "--step", "2e-5"},
        {"--profile", (examplesDirectory() / "cycle.json").string(), "--step", "2e-4", "--check", "--limit",
         "rms_current=13"},
    };
    for (const auto& run : runs) {
        const bool checked = std::find(run.begin(), run.end(), "--check") != run.end();
        std::string csv, report, picture;
        // Without the picture the check of a linear plant follows on the
        // workers too: the same table and report again.
        for (const bool drawing : {true, false}) {
            if (!drawing && !checked) continue;
            std::string printed;
            for (const std::string& threads : threadCounts) {
                std::vector<std::string> arguments = {"run", "--params", exampleParamsPath()};
                arguments.insert(arguments.end(), run.begin(), run.end());
                arguments.insert(arguments.end(), {"-o", (scratch / "out.csv").string(), "--threads", threads});
                if (drawing) arguments.insert(arguments.end(), {"--plot", (scratch / "out.svg").string()});
                if (checked) arguments.insert(arguments.end(), {"--report", (scratch / "out.json").string()});
                const auto outcome = runProgram(arguments);
                ASSERT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 3) << outcome.err;
                const std::string bytes = readFile(scratch / "out.csv");
                const std::string drawn = drawing ? readFile(scratch / "out.svg") : std::string();
                const std::string json = checked ? readFile(scratch / "out.json") : std::string();
                const std::string label = run[1] + ", " + threads + " threads" + (drawing ? "" : ", no picture");
                if (csv.empty()) {
                    csv = bytes;
                    picture = drawn;
                    report = json;
                }
                if (printed.empty()) printed = outcome.out + outcome.err;
                EXPECT_TRUE(bytes == csv) << label;
                if (drawing) {
                    EXPECT_TRUE(drawn == picture) << label;
                }
                EXPECT_EQ(json, report) << label;
                EXPECT_EQ(outcome.out + outcome.err, printed) << label;
            }
        }
    }
}

// A move so long that V overflows some way into it: the refused sample is
// numbered in the whole run, several chunks in, as on one thread.
TEST(ProgramThreads, RefusedMoveSampleNumberedInTheWholeRun) {
    std::string reference;
    for (const std::string& threads : threadCounts) {
        const auto outcome = runProgram({"run", "--params", exampleParamsPath(), "--move", "0", "2e304", "1",
                                         "--step", "1e-5", "-o", "/dev/null", "--threads", threads});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        if (reference.empty()) reference = outcome.err;
        EXPECT_EQ(outcome.err, reference) << threads << " threads";
    }
    // "... V is not finite (-inf) at sample N, t = T ...": sample N is at (N - 1) steps.
    const auto numberAfter = [&](const std::string& label) {
        const auto at = reference.find(label);
        EXPECT_NE(at, std::string::npos) << reference;
        return at == std::string::npos ? 0.0 : std::stod(reference.substr(at + label.size()));
    };
    const double sample = numberAfter("at sample ");
    const double t = numberAfter(", t = ");
    EXPECT_EQ(sample - 1, std::round(t / 1e-5)) << reference;
    EXPECT_GT(sample, 4 * 4096.0) << reference;
}

}  // namespace
