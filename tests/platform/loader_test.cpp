// The loader: its one-line refusals and a call into a tiny MEX file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mex_arrays.h"
#include "mex_loader.h"

namespace {

using platform::LoadError;
using platform::MexModule;

// Turns the outcome of loading into a string, so a file that loads by mistake shows up as
// "(loaded)" in the comparison. An exception of another type passes through and fails the test.
std::string loadErrorOf(const std::string& path) {
    try {
        MexModule module(path);
    } catch (const LoadError& error) {
        return error.what();
    }
    return "(loaded)";
}

std::string textFile() {
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "NotShared.mexa64";
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the loader opens the file.
    std::ofstream(path) << "This is a text file, not a shared object; the loader must refuse it.\n";
    return path.string();
}

TEST(MexLoader, RefusalsSayWhatAndWhere) {
    const std::string missing = "/nonexistent/folder/Missing.mexa64";
    EXPECT_EQ(loadErrorOf(missing), "cannot load MEX file '" + missing + "': no such file");

    EXPECT_EQ(loadErrorOf(NO_ENTRY_PATH),
              std::string("cannot load MEX file '") + NO_ENTRY_PATH + "': it exports no mexFunction");

    const std::string text = textFile();
    // The reason for this refusal is not fixed here, so only its form is checked: the known
    // prefix, something after it, and no line break.
    const std::string refusal = loadErrorOf(text);
    const std::string prefix = "cannot load MEX file '" + text + "': ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(refusal.rfind(prefix, 0), 0u) << refusal;
    EXPECT_GT(refusal.size(), prefix.size()) << "the loader's reason is missing";
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
}

TEST(MexLoader, LoadsAMexFileAndCallsItsEntry) {
    MexModule module(TINY_MEX_PATH);
    EXPECT_EQ(module.baseName(), "TinyTestMex");
    EXPECT_EQ(module.path(), TINY_MEX_PATH);

    platform::ArrayPtr input = platform::makeDoubleScalar(21);
    const mxArray* prhs[1] = {input.get()};
    mxArray* plhs[1] = {nullptr};
    platform::EntryOutcome outcome = platform::callEntry(module.entry(), 1, plhs, 1, prhs);
    ASSERT_FALSE(outcome.raisedError) << *outcome.raisedError;
    platform::ArrayPtr result(plhs[0]);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(mxGetScalar(result.get()), 42.0);

    platform::ArrayPtr negative = platform::makeDoubleScalar(-1);
    prhs[0] = negative.get();
    // The first result now belongs to the ArrayPtr, but the slot still holds its address. It is
    // cleared because the entry creates a result before it raises, and the null check below must
    // speak of that second result only.
    plhs[0] = nullptr;
    outcome = platform::callEntry(module.entry(), 1, plhs, 1, prhs);
    ASSERT_TRUE(outcome.raisedError);
    EXPECT_EQ(*outcome.raisedError, "TinyTestMex: negative input");
    EXPECT_EQ(plhs[0], nullptr);
    EXPECT_EQ(platform::liveCallocBytes(), 0u);
}

}  // namespace
