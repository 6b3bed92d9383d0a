/*
 * Runs the program's `sizes` command and holds its printed table against the vector that a
 * command-line sizes call on the loaded MEX module gives for the same parameters. The expected
 * numbers come from the module at run time, so the helper needs only the parameter values that the
 * program should have ended up with. A few literal rows pin the column layout as well.
 */
#include <gtest/gtest.h>
#include <sstream>

#include "host_session.h"
#include "mex_arrays.h"
#include "mex_loader.h"
#include "number_text.h"
#include "program_runner.h"

namespace {

using namespace drive_test;

// Indexed by slot number. Names must hold no blanks, because the helper reads each one as a single
// field.
const char* const slotNames[40] = {
    "contStateCount", "discStateCount", "outputPortCount", "inputPortCount", "callIntArg",
    "blockFeedthrough", "sampleTimeCount", "paramCount", "intWorkCount", "realWorkCount",
    "ptrWorkCount", "unused", "unused", "unused", "unused",
    "checksums[0]", "checksums[1]", "checksums[2]", "checksums[3]", "structVersion",
    "nonsampledZcCount", "unused", "modeCount", "options", "unused",
    "unused", "unused", "unused", "unused", "unused",
    "unused", "declFlags", "unused", "unused", "unused",
    "unused", "unused", "unused", "unused", "unused"};

// The printed table must be the command-line sizes call's vector, slot by
// slot under the slot's name.
void expectSizesTable(const std::string& printed, const std::vector<double>& parameters) {
    platform::MexModule module(mexPath());
    std::vector<platform::ArrayPtr> arrays;
    // Raw pointers into `arrays`, which keeps ownership and so must live until the sizes call is
    // done.
    std::vector<const mxArray*> handles;
    for (double value : parameters) {
        arrays.push_back(platform::makeDoubleScalar(value));
        handles.push_back(arrays.back().get());
    }
    const auto expected = platform::commandLineSizes(module.entry(), handles);
    // A fatal failure leaves only this helper; the calling test goes on after it.
    ASSERT_TRUE(expected.sizes.has_value());
    std::istringstream lines(printed);
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
        // Stops a 41st line before it can index past either table.
        ASSERT_LT(index, 40) << line;
        std::istringstream fields(line);
        // An empty line leaves the -1 in place, so it cannot pass for slot 0.
        int slot = -1;
        std::string name, value;
        fields >> slot >> name >> value;
        EXPECT_EQ(slot, index);
        EXPECT_EQ(name, slotNames[index]);
        EXPECT_EQ(drive::parseNumber(value), (*expected.sizes)[static_cast<std::size_t>(index)]) << line;
        ++index;
    }
    // A table that breaks off early passes every check in the loop and is caught only here.
    EXPECT_EQ(index, 40);
}

TEST(ProgramSizes, WithTheExampleParameters) {
    const auto outcome = runProgram({"sizes", "--params", exampleParamsPath()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The example file's values in the module's argument order; the last one is `xic`, as the
    // override test below shows.
    expectSizesTable(outcome.out, {2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0});
    // What the block declares for the drive.
    EXPECT_NE(outcome.out.find(" 3 inputPortCount     6\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(" 2 outputPortCount    1\n"), std::string::npos);
    EXPECT_NE(outcome.out.find(" 7 paramCount         12\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("19 structVersion      8480229\n"), std::string::npos);
}

TEST(ProgramSizes, WithoutParametersAndWithOverrides) {
    const auto bare = runProgram({"sizes"});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    // No parameters at all: the module is called with an empty argument list.
    expectSizesTable(bare.out, {});
    const auto overridden = runProgram(
        {"sizes", "--params", exampleParamsPath(), "--set", "xic=0.25"});
    ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
    // Only the last value differs from the example's, 0.25 in place of 0.
    expectSizesTable(overridden.out, {2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0.25});
    EXPECT_EQ(overridden.err, "");
}

// The block's message goes nowhere at the command line; the program says why
// the declaration is the short one, and still prints it.
TEST(ProgramSizes, RejectedParameterGivesTheShortDeclarationAndANote) {
    const auto outcome =
        runProgram({"sizes", "--params", exampleParamsPath(), "--set", "xic=inf"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(" 0 contStateCount     0\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(" 7 paramCount         12\n"), std::string::npos) << outcome.out;
    // `rfind` with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(outcome.err.rfind("drive-voltage: sizes: note: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("a parameter failed its check"), std::string::npos) << outcome.err;
}

}  // namespace
