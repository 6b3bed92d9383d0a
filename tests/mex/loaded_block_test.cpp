// The built MEX file, loaded with the system loader and driven by our host
// exactly as the platform drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host_session.h"
#include "mex_loader.h"
#include "drive_voltage_cases.h"
#include "sizes_columns.h"

// Each test drives the built module through its entry point and compares what comes back with
// expected columns, texts or bits. The command-line tests hand over bare argument lists, while the
// others go through a HostSession, which keeps a record across calls. Such a session makes its
// sizes call before any other method, and V then passes from the derivatives call to the output
// call by way of the record. All of them share the one module that module() loads.
extern "C" size_t cRecordOffsets[];
// The array is declared without a bound, so its length is known here only through this count.
extern "C" size_t cRecordOffsetCount;

namespace {

using platform::ArrayPtr;

// Index 6 is the value a later test replaces to have it refused, and index 11 the one replaced by
// NaN. The voltage cases supply the first eleven values only and leave the twelfth 0.
const std::array<double, 12> exampleParameters{2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0};

// The first call loads the file and later calls return the same object. It lives until the process
// exits, so entry pointers taken from it stay valid in every test.
platform::MexModule& module() {
    static platform::MexModule loaded(PELMARO_MEX_PATH);
    return loaded;
}

// The caller owns the arrays. Raw handles taken from them are valid only while the returned vector
// lives.
std::vector<ArrayPtr> scalars(const std::array<double, 12>& values) {
    std::vector<ArrayPtr> arrays;
    for (double value : values) arrays.push_back(platform::makeDoubleScalar(value));
    return arrays;
}

// The entries must stand in the same order as in record_layout.c, since they are compared by
// index. A failure prints the index of the entry that differs.
TEST(LoadedBlock, RecordLayoutIsTheSameInC) {
    const size_t cxx[] = {
        offsetof(SFunctionRecord, sizes),          offsetof(SFunctionRecord, dialogParams),
        offsetof(SFunctionRecord, hostInfo),       offsetof(SFunctionRecord, mdlInitializeSizes),
        offsetof(SFunctionRecord, mdlSetOutputPortComplexSignal), sizeof(SFunctionRecord),
        offsetof(HostInfo, portSampleTimeArg),     sizeof(HostInfo),
        sizeof(PortMethods),                       offsetof(InputPortRecord, signalPtrs),
        offsetof(OutputPortRecord, signal)};
    // An ASSERT, because with unequal counts the loop below could read past the end of the C
    // array.
    ASSERT_EQ(cRecordOffsetCount, std::size(cxx));
    for (size_t k = 0; k < std::size(cxx); ++k) EXPECT_EQ(cRecordOffsets[k], cxx[k]) << k;
}

TEST(LoadedBlock, CommandLineSizesCall) {
    std::vector<ArrayPtr> valid = scalars(exampleParameters);
    // The handles own nothing; the vector above must outlive every call that uses them.
    std::vector<const mxArray*> handles;
    for (const ArrayPtr& a : valid) handles.push_back(a.get());

    const platform::SizesCallResult full = platform::commandLineSizes(module().entry(), handles);
    ASSERT_FALSE(full.raisedError.has_value()) << *full.raisedError;
    EXPECT_EQ(full.sizes, twelveParameterColumn(true));

    const platform::SizesCallResult none = platform::commandLineSizes(module().entry(), {});
    EXPECT_EQ(none.sizes, otherwiseColumn());

    // Only the handle at index 11 is exchanged, and the original array stays owned by its vector.
    // A NaN there must give the same column as passing no parameters at all.
    ArrayPtr nanXic = platform::makeDoubleScalar(std::numeric_limits<double>::quiet_NaN());
    handles[11] = nanXic.get();
    EXPECT_EQ(platform::commandLineSizes(module().entry(), handles).sizes, otherwiseColumn());
}

// Each row breaks one rule: too few arguments, too many outputs, a flag that is no integer, and an
// integer flag that is not accepted. The zero flag in the second row is valid, so only the output
// count can be the reason there.
TEST(LoadedBlock, ArgumentErrorsReachTheCaller) {
    const std::string label = "MEX level2 S-function \"Pelmarostivkane\"";
    ArrayPtr empty = platform::makeEmptyDouble();
    ArrayPtr zero = platform::makeDoubleScalar(0);
    ArrayPtr half = platform::makeDoubleScalar(0.5);
    ArrayPtr five = platform::makeDoubleScalar(5);
    struct Case {
        int nlhs;
        std::vector<const mxArray*> prhs;
        std::string expected;
    };
    const Case cases[] = {
        {1, {empty.get(), empty.get(), empty.get()}, label + " must be called with at least 4 right hand arguments"},
        {2, {empty.get(), empty.get(), empty.get(), zero.get()}, label + " called with too many left hand arguments"},
        {1, {empty.get(), empty.get(), empty.get(), half.get()},
         "The 4th right hand argument, FLAG, passed to " + label + " must be an integer"},
        {1, {empty.get(), empty.get(), empty.get(), five.get()}, "Invalid flag passed to " + label},
    };
    for (const Case& c : cases) {
        // There is a single slot even for the row with nlhs 2, so that call has to raise before it
        // writes a second output.
        mxArray* plhs[1] = {nullptr};
        // The case is const, so data() on its own vector would point to const elements; the copy
        // yields the const mxArray** that an entry takes.
        std::vector<const mxArray*> prhs = c.prhs;
        const platform::EntryOutcome outcome = platform::callEntry(
            module().entry(), c.nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
        ASSERT_TRUE(outcome.raisedError.has_value());
        EXPECT_EQ(*outcome.raisedError, c.expected);
        EXPECT_EQ(plhs[0], nullptr);
    }
}

TEST(LoadedBlock, HostSizesCallAndNameMismatch) {
    platform::HostSession session(module().entry(), module().baseName(), scalars(exampleParameters));
    const platform::SizesCallResult result = session.initializeSizes();
    ASSERT_FALSE(result.raisedError.has_value()) << *result.raisedError;
    EXPECT_EQ(result.sizes, twelveParameterColumn(false));
    EXPECT_EQ(session.errorStatus(), nullptr);

    // Only the name differs from the session above, so the error can come from nothing else. It is
    // raised, not left in the error status.
    platform::HostSession renamed(module().entry(), "Other", scalars(exampleParameters));
    const platform::SizesCallResult mismatch = renamed.initializeSizes();
    ASSERT_TRUE(mismatch.raisedError.has_value());
    EXPECT_EQ(*mismatch.raisedError,
              "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Pelmarostivkane\", "
              "whereas name of the S-function MEX file is \"Other\". The source needs to be updated");
}

// A refused parameter does not raise: the call still returns a sizes vector, and the reason is
// read from the session afterwards.
TEST(LoadedBlock, RejectedParameterStandsInTheErrorStatus) {
    std::vector<ArrayPtr> params = scalars(exampleParameters);
    params[6] = platform::makeDoubleMatrix(1, 2, {1, 2});
    platform::HostSession session(module().entry(), module().baseName(), std::move(params));
    const platform::SizesCallResult result = session.initializeSizes();
    ASSERT_TRUE(result.sizes.has_value());
    EXPECT_EQ((*result.sizes)[0], 0);
    EXPECT_STREQ(session.errorStatus(), "Parameter has to be a  scalar \"dvtrans\" value.");
    EXPECT_EQ(session.statusFlags() & 0x1000u, 0u);
}

// A simulation's worth of calls, as a fixed-step solver makes them: V at each
// step follows the derivative evaluation, never the inputs of the output call.
TEST(LoadedBlock, SimulationOfMethodCalls) {
    platform::HostSession session(module().entry(), module().baseName(), scalars(exampleParameters));
    ASSERT_TRUE(session.initializeSizes().sizes.has_value());
    // A value the block would not compute here: seeing it in the first output shows that the
    // output call hands out what stands in realWork[0].
    session.record().realWork[0] = 42.0;
    session.initializeSampleTimes();
    EXPECT_EQ(session.record().sampleTimes[0], 0.0);
    EXPECT_EQ(session.record().offsetTimes[0], 0.0);

    session.outputs();
    EXPECT_EQ(session.output(), 42.0);  // before any derivative evaluation

    const std::array<double, 6> moving{1, 2, 3, 4, 5, 6};
    const std::array<double, 6> atRest{0, 0, 0, 0, 0, 0};
    for (int step = 0; step < 100; ++step) {
        const bool odd = step % 2 == 1;
        session.setInputs(odd ? moving : atRest);
        // Set to a nonzero value before each call, so the zero found afterwards was written by
        // that call. Comparing bits also rejects -0.0, which equals 0.0 as a number.
        session.record().stateDerivatives[0] = -1.0;
        session.derivatives();
        EXPECT_EQ(std::bit_cast<uint64_t>(session.record().stateDerivatives[0]), 0u);
        session.setInputs(odd ? atRest : moving);  // must not reach this output
        session.outputs();
        // Repeating the call must leave the output unchanged.
        session.outputs();
        // Odd steps evaluate the derivatives with the moving inputs and give 233.375, even steps
        // with those at rest and give -16. An output call that read its own inputs would show the
        // other value of the pair.
        EXPECT_EQ(session.output(), odd ? 233.375 : -16.0) << "step " << step;
    }
    EXPECT_EQ(session.errorStatus(), nullptr);

    // The error status was null until here, so the text checked next comes from this call.
    session.methodCall(103);
    EXPECT_STREQ(session.errorStatus(),
                 "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
                 "mdlGetTimeOfNextVarHit routine");
    session.methodCall(112);  // the block's check, placed by the sizes call: passes, keeps the text
    EXPECT_NE(session.errorStatus(), nullptr);
    session.terminate();
}

// V as the built file computes it, bit for bit: the file's own compiler
// settings, not the unit tests', decide its bits.
TEST(LoadedBlock, VoltageBitsOfTheBuiltFile) {
    // Every case gets a session of its own, so no V or error status carries over from the case
    // before. The checks inside are EXPECT because ASSERT returns without a value, which a lambda
    // returning bits cannot do.
    const auto voltageOf = [](const double (&parameters)[11], const std::array<double, 6>& inputs) {
        std::array<double, 12> values{};
        std::copy(std::begin(parameters), std::end(parameters), values.begin());
        platform::HostSession session(module().entry(), module().baseName(), scalars(values));
        EXPECT_TRUE(session.initializeSizes().sizes.has_value());
        session.setInputs(inputs);
        session.derivatives();
        session.outputs();
        EXPECT_EQ(session.errorStatus(), nullptr);
        return std::bit_cast<uint64_t>(session.output());
    };
    for (const VoltageCase& c : nearestSquareCases) {
        std::array<double, 6> inputs;
        std::copy(std::begin(c.inputs), std::end(c.inputs), inputs.begin());
        EXPECT_EQ(voltageOf(c.parameters, inputs), c.expected) << c.name;
    }
    // These cases store parameters and inputs as bit patterns, so the doubles reach the block
    // without any decimal rounding.
    for (const VoltageBitCase& c : voltageBitCases) {
        double parameters[11];
        std::array<double, 6> inputs;
        for (int k = 0; k < 11; ++k) parameters[k] = std::bit_cast<double>(c.parameters[k]);
        for (int k = 0; k < 6; ++k) inputs[k] = std::bit_cast<double>(c.inputs[k]);
        EXPECT_EQ(voltageOf(parameters, inputs), c.expected) << std::hex << c.expected;
    }
}

}  // namespace
