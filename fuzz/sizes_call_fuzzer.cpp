// Sizes calls from the command line with any number of arguments of any
// kind: every call either raises one of the argument texts or returns
// exactly one of the two sizes columns, and leaves no mxCalloc memory.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_oracle.h"
#include "entry.h"
#include "fuzz_check.h"
#include "generated_array.h"
#include "mex_entry.h"

namespace {

using namespace fuzz;

// Zero-based, so this is the fourth right-hand argument; the block's parameters start at the
// fifth.
constexpr int flagArgument = 3;
constexpr int firstParameterArgument = 4;

// Mirrors the test by which the gateway takes argument 1 for a record address. The order matters:
// stored[2] is read only once the array is known to be dense, with three rows and at least one
// column.
bool looksLikeHostSignature(const ArrayFacts& facts) {
    return facts.rows() == 3 && facts.isDouble() && !facts.sparse && !facts.complex &&
           facts.columns() > 0 && facts.stored[2] == structureVersion;
}

// Tests in the same order as the gateway, since a call with several faults raises just the first
// one's text. The flag may be null only when nrhs is below 4, where the function returns before
// touching it.
std::optional<std::string> expectedArgumentError(int nlhs, int nrhs, const ArrayFacts* flag) {
    if (nrhs < 4) return argumentCountText();
    if (nlhs > 1) return leftHandText();
    if (flag->elementCount != 1 || flag->complex || !flag->isNumeric()) return flagNotIntegerText();
    const double value = flag->firstElement();
    // Infinity equals its own truncation, so the range test is what rejects it. -2147483648.0 is
    // still an integer in range and falls through to the invalid-flag text, while 2147483648.0 is
    // not.
    if (std::isnan(value) || std::trunc(value) != value || value < -2147483648.0 || value > 2147483647.0) {
        return flagNotIntegerText();
    }
    if (value != 0.0) return invalidFlagText();
    return std::nullopt;
}

GeneratedArray drawArgument(FuzzedDataProvider& input, int position, int nrhs) {
    if (position == flagArgument) {
        // Three of the four drawn values give flag 0, the one flag a sizes call accepts, so that
        // many inputs get past the argument checks to the parameters.
        return input.ConsumeIntegralInRange(0, 3) != 0 ? doubleScalar(0.0) : drawFlagArray(input);
    }
    if (position < firstParameterArgument) {
        return input.ConsumeBool() ? denseArray(platform::ArrayClass::Double, {0, 0}, {})
                                   : drawAnyArray(input);
    }
    // The initial value of a full parameter list is usually a finite real scalar.
    if (position == nrhs - 1 && nrhs == 16 && input.ConsumeBool()) {
        const double value = drawDouble(input);
        return doubleScalar(std::isfinite(value) ? value : 1.0);
    }
    return drawScalarBiased(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Never negative, so mexFunction takes its sizes branch; 2 and 3 provoke the left-hand error.
    const int nlhs = input.ConsumeIntegralInRange(0, 3);
    // Sixteen arguments leave twelve for the parameters; the other branch covers short, empty and
    // overlong lists.
    const int nrhs = input.ConsumeBool() ? 16 : input.ConsumeIntegralInRange(0, 20);

    std::vector<GeneratedArray> arguments;
    for (int position = 0; position < nrhs; ++position) {
        arguments.push_back(drawArgument(input, position, nrhs));
    }
    // A made-up record address must never reach the block.
    if (nrhs > 1 && looksLikeHostSignature(arguments[1].facts)) {
        // Replaced before the pointer lists below are built, so that prhs picks up the new array.
        arguments[1] = denseArray(platform::ArrayClass::Double, {3, 1}, {0.0, 0.0, 0.0});
    }
    // Both lists point into the arguments vector, which therefore must not grow or change until
    // the checks are done.
    std::vector<const mxArray*> prhs;
    std::vector<const ArrayFacts*> parameters;
    for (int position = 0; position < nrhs; ++position) {
        prhs.push_back(arguments[static_cast<size_t>(position)].array.get());
        if (position >= firstParameterArgument) parameters.push_back(&arguments[static_cast<size_t>(position)].facts);
    }

    const std::optional<std::string> expectedError =
        expectedArgumentError(nlhs, nrhs, nrhs > flagArgument ? &arguments[flagArgument].facts : nullptr);
    // A wrong number of parameters refuses the declaration just as a bad value does; neither is
    // raised as an error, so the difference shows only in the returned column.
    const bool declares = parameters.size() == dialogParameters && expectedParameterMessage(parameters) == nullptr;

    mxArray* plhs[4] = {nullptr, nullptr, nullptr, nullptr};
    const platform::EntryOutcome outcome = platform::callEntry(mexFunction, nlhs, plhs, nrhs, prhs.data());

    // Checked before the outcome is looked at, so that it holds for calls that raise an error as
    // well as for those that return.
    FUZZ_CHECK(platform::liveCallocBytes() == 0, "%zu bytes of mxCalloc memory outlive the call",
               platform::liveCallocBytes());
    FUZZ_CHECK(plhs[1] == nullptr && plhs[2] == nullptr && plhs[3] == nullptr,
               "the call wrote a left-hand result beyond the first");
    if (expectedError) {
        FUZZ_CHECK(outcome.raisedError == expectedError, "expected \"%s\", got %s", expectedError->c_str(),
                   outcome.raisedError ? ("\"" + *outcome.raisedError + "\"").c_str() : "no error");
        FUZZ_CHECK(plhs[0] == nullptr, "a result survived a raised error");
        return 0;
    }
    FUZZ_CHECK(!outcome.raisedError, "unexpected error \"%s\"", outcome.raisedError->c_str());
    platform::ArrayPtr result(plhs[0]);
    FUZZ_CHECK(result != nullptr, "no sizes column returned");
    // Class and shape are settled before the elements are read as plain doubles.
    FUZZ_CHECK(mxIsDouble(result.get()) && !mxIsComplex(result.get()) && !mxIsSparse(result.get()) &&
                   mxGetNumberOfDimensions_700(result.get()) == 2 && mxGetM(result.get()) == 40 &&
                   mxGetN(result.get()) == 1,
               "the sizes result is not a real dense 40-by-1 double");
    const SizesColumn expected = declares ? declaredSizes() : refusedSizes();
    const double* elements = mxGetPr(result.get());
    for (size_t index = 0; index < expected.size(); ++index) {
        // Compared as bits, so that a -0.0 in place of 0.0 is caught.
        FUZZ_CHECK(std::bit_cast<uint64_t>(elements[index]) == std::bit_cast<uint64_t>(expected[index]),
                   "element %zu of the %s column is %.17g, not %.17g", index,
                   declares ? "declaring" : "refusing", elements[index], expected[index]);
    }
    return 0;
}
