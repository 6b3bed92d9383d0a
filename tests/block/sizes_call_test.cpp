// The entry point driven directly, through the platform's call wrapper so
// that the error exit ends the call as it does in a real host.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "entry.h"
#include "hand_record.h"
#include "mex_entry.h"
#include "sizes_columns.h"

namespace {

using platform::ArrayClass;
using platform::ArrayPtr;
using Column = SizesColumn;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string label = "MEX level2 S-function \"Pelmarostivkane\"";

// At most one of the two is expected to be set: sizes when the call left a result, error when it
// ended in a raised message.
struct Outcome {
    std::optional<Column> sizes;
    std::optional<std::string> error;
};

// The arguments are copied because a MEX entry point takes a pointer to a writable array of
// handles, which a const vector cannot give. Both results start as null, so that a result the call
// has written can be told from none.
Outcome call(int nlhs, const std::vector<const mxArray*>& prhs) {
    mxArray* plhs[2] = {nullptr, nullptr};
    std::vector<const mxArray*> args = prhs;
    const platform::EntryOutcome outcome =
        platform::callEntry(mexFunction, nlhs, plhs, static_cast<int>(args.size()), args.data());
    Outcome result;
    result.error = outcome.raisedError;
    // The test looks at the pointer and not at nlhs, because a MEX function may fill plhs[0] even
    // when no result was asked for. The caller owns that array, so its values are copied out
    // before it is destroyed.
    if (plhs[0] != nullptr) {
        EXPECT_EQ(mxGetM(plhs[0]), 40u);
        EXPECT_EQ(mxGetN(plhs[0]), 1u);
        Column column;
        for (size_t k = 0; k < column.size(); ++k) column[k] = mxGetPr(plhs[0])[k];
        result.sizes = column;
        platform::destroyArray(plhs[0]);
    }
    return result;
}

// The owner of the arrays of one call: three empty leading arguments, the
// flag, then the dialog parameters.
struct Arguments {
    // The flag lands at index 3 and the parameters from index 4 on, so handles[1] is the second
    // leading argument and handles[4] the first parameter. Tests rely on these indexes when they
    // replace a handle.
    explicit Arguments(ArrayPtr flag, std::vector<double> params = {}) {
        for (int k = 0; k < 3; ++k) own(platform::makeEmptyDouble());
        own(std::move(flag));
        for (double value : params) own(platform::makeDoubleScalar(value));
    }
    // The raw pointer is taken before the move, since afterwards the array belongs to the vector.
    void own(ArrayPtr array) {
        handles.push_back(array.get());
        owned.push_back(std::move(array));
    }
    std::vector<ArrayPtr> owned;
    // These are borrowed from owned and may be cut, replaced or reordered freely without freeing
    // an array. They are valid only while this object lives.
    std::vector<const mxArray*> handles;
};

// Does nothing; the tests need its address, as a method pointer that is not null and can be
// recognised later.
void hostMethod(SFunctionRecord*) {}

// Twelve values in the order of the dialog positions: 2 is R, 0.5 is L, and the closing 0 is the
// single element of xic.
const std::vector<double> validParameters{2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0};

// The order of the checks shows in the first case, which has too few arguments and too many
// results and reports the arguments. The flag must be a real numeric scalar with a whole value in
// the int32 range: 2^31 is "not an integer", while 2^31 - 1 and -2^31 get past that check and are
// refused as unknown flags. Integer classes and sparse arrays are read as numbers, but logical and
// char are not.
TEST(SizesCall, ArgumentErrors) {
    const std::string atLeastFour = label + " must be called with at least 4 right hand arguments";
    const std::string tooMany = label + " called with too many left hand arguments";
    const std::string notInteger = "The 4th right hand argument, FLAG, passed to " + label + " must be an integer";
    const std::string invalid = "Invalid flag passed to " + label;
    struct Case {
        const char* name;
        int nlhs;
        std::function<ArrayPtr()> flag;
        size_t keepArguments;  // of the four
        std::string expected;
    };
    const Case cases[] = {
        {"two arguments, two results", 2, [] { return platform::makeDoubleScalar(0); }, 2, atLeastFour},
        {"two results", 2, [] { return platform::makeDoubleScalar(0); }, 4, tooMany},
        {"flag [0 0]", 1, [] { return platform::makeDoubleMatrix(1, 2, {0, 0}); }, 4, notInteger},
        {"empty flag", 1, [] { return platform::makeEmptyDouble(); }, 4, notInteger},
        {"complex 0", 1, [] { return platform::makeComplexScalar({0, 0}); }, 4, notInteger},
        {"logical false", 1, [] { return platform::makeLogicalScalar(false); }, 4, notInteger},
        {"character", 1, [] { return platform::makeCharRow("0"); }, 4, notInteger},
        {"0.5", 1, [] { return platform::makeDoubleScalar(0.5); }, 4, notInteger},
        {"NaN", 1, [] { return platform::makeDoubleScalar(nan); }, 4, notInteger},
        {"2^31", 1, [] { return platform::makeDoubleScalar(2147483648.0); }, 4, notInteger},
        {"single 0.5", 1, [] { return platform::makeArray(ArrayClass::Single, {1, 1}, {0.5}); }, 4, notInteger},
        {"-2^31", 1, [] { return platform::makeDoubleScalar(-2147483648.0); }, 4, invalid},
        {"2^31 - 1", 1, [] { return platform::makeDoubleScalar(2147483647.0); }, 4, invalid},
        {"3", 1, [] { return platform::makeDoubleScalar(3); }, 4, invalid},
        {"int16 3", 1, [] { return platform::makeArray(ArrayClass::Int16, {1, 1}, {3}); }, 4, invalid},
        {"sparse 3", 1, [] { return platform::makeSparse(1, 1, {{0, 0, 3}}); }, 4, invalid},
    };
    for (const Case& c : cases) {
        Arguments args(c.flag());
        // Only the handles are cut; the arrays stay owned, so nothing is freed before the call.
        args.handles.resize(c.keepArguments);
        const Outcome outcome = call(c.nlhs, args.handles);
        // This has to stop the test, because the next line dereferences the optional.
        ASSERT_TRUE(outcome.error.has_value()) << c.name;
        EXPECT_EQ(*outcome.error, c.expected) << c.name;
        EXPECT_FALSE(outcome.sizes.has_value()) << c.name;
    }
}

// With flag 0 the column depends on the parameters: exactly twelve that pass the check give the
// full column, while none, eleven or thirteen give the other one. The odd spellings of zero (-0.0,
// uint8, a sparse array without entries) must count as flag 0.
TEST(SizesCall, CommandLineColumns) {
    struct Case {
        const char* name;
        int nlhs;
        std::function<ArrayPtr()> flag;
        std::vector<double> params;
        Column expected;
    };
    std::vector<double> badR = validParameters;
    badR[0] = 1;  // replaced by a pair below
    // The extra value is a valid scalar, so only the count sets this case apart from the twelve.
    std::vector<double> thirteen = validParameters;
    thirteen.push_back(0);
    const Case cases[] = {
        {"no parameters", 1, [] { return platform::makeDoubleScalar(0); }, {}, otherwiseColumn()},
        {"no result wanted", 0, [] { return platform::makeDoubleScalar(0); }, {}, otherwiseColumn()},
        {"negative zero flag", 1, [] { return platform::makeDoubleScalar(-0.0); }, validParameters,
         twelveParameterColumn(true)},
        {"uint8 flag", 1, [] { return platform::makeArray(ArrayClass::UInt8, {1, 1}, {0}); },
         validParameters, twelveParameterColumn(true)},
        {"sparse flag without entries", 1, [] { return platform::makeSparse(1, 1, {}); },
         validParameters, twelveParameterColumn(true)},
        {"twelve valid", 1, [] { return platform::makeDoubleScalar(0); }, validParameters,
         twelveParameterColumn(true)},
        {"thirteen", 1, [] { return platform::makeDoubleScalar(0); }, thirteen, otherwiseColumn()},
        {"eleven", 1, [] { return platform::makeDoubleScalar(0); },
         std::vector<double>(validParameters.begin(), validParameters.end() - 1), otherwiseColumn()},
    };
    for (const Case& c : cases) {
        Arguments args(c.flag(), c.params);
        const Outcome outcome = call(c.nlhs, args.handles);
        // The message is built only when the assertion fails, and then error holds a value, so the
        // dereference is never reached on an empty optional.
        ASSERT_FALSE(outcome.error.has_value()) << c.name << ": " << *outcome.error;
        ASSERT_TRUE(outcome.sizes.has_value()) << c.name;
        EXPECT_EQ(*outcome.sizes, c.expected) << c.name;
    }

    // A failing parameter gives the shorter column and no message.
    Arguments args(platform::makeDoubleScalar(0), validParameters);
    // The pair is appended at index 16, moved to index 4 in place of R, and its old handle is
    // dropped, which keeps the count at twelve. Without the pop there would be thirteen
    // parameters, and the same column would come from the count instead of from the bad value.
    args.own(platform::makeDoubleMatrix(1, 2, {0, 0}));
    args.handles[4] = args.handles.back();
    args.handles.pop_back();
    const Outcome outcome = call(1, args.handles);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.sizes, otherwiseColumn());
}

// A host record reached through the signature, as the platform passes it.
class HostCall : public ::testing::Test {
protected:
    // One callback serves both directions and tells them apart by the count alone: 6 means inputs,
    // any other number outputs. This holds only while the block asks for six inputs and a
    // different number of outputs. The port arrays belong to the fixture's record, and arg is the
    // fixture set in SetUp.
    static int32_t accept(void* arg, int32_t count) {
        auto* self = static_cast<HostCall*>(arg);
        if (count == 6) {
            slot(&self->r.record, SizesSlot::inputPortCount) = 6;
            self->r.record.inputPorts = self->r.inputs.data();
        } else {
            slot(&self->r.record, SizesSlot::outputPortCount) = count;
            self->r.record.outputPorts = self->r.outputs.data();
        }
        return 1;
    }
    // This signature has no argument that could carry the fixture, so the calls go to a static
    // list.
    static void genericRequest(SFunctionRecord* record, int32_t code, int32_t intArg, void* pointer) {
        requests.push_back({record, code, intArg, pointer});
    }
    void SetUp() override {
        // The list is static and outlives each fixture, so calls left by an earlier test have to
        // be removed.
        requests.clear();
        r.record.registerInputPorts = accept;
        r.record.registerInputPortsArg = this;
        r.record.registerOutputPorts = accept;
        r.record.registerOutputPortsArg = this;
        // The address travels as two int32 halves stored as doubles, which hold any int32 exactly.
        // For 0x00007ffd80000010 the low half is -2147483632, since its top bit is set, and the
        // high half is 32765. The shift by 32 needs a uintptr_t wider than 32 bits. The third
        // element is the number the tests later expect in the structVersion slot.
        const auto address = reinterpret_cast<uintptr_t>(&r.record);
        addressLow = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address)));
        addressHigh = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address >> 32)));
        signature = platform::makeDoubleMatrix(3, 1, {addressLow, addressHigh, 8480229});
    }
    // No parameters go with the call: with a signature at index 1 they come from the record
    // itself, so tests change r and not the arguments.
    Outcome sizesCall() {
        Arguments args(platform::makeDoubleScalar(0));
        args.handles[1] = signature.get();
        return call(1, args.handles);
    }

    struct Request {
        SFunctionRecord* record;
        int32_t code;
        int32_t intArg;
        void* pointer;
    };
    static inline std::vector<Request> requests;
    HandRecord r;
    double addressLow = 0;
    double addressHigh = 0;
    ArrayPtr signature;
};

TEST_F(HostCall, OnlyADenseRealDoubleColumnOfThreeRowsIsAHostSignature) {
    // Each of these carries the record's address and the stamp in its first
    // three elements, yet is not a signature (another class, complex,
    // sparse, no columns, a row, or two or four rows): the call builds its
    // own record, gives the plain column and leaves the host's record alone.
    const double lo = addressLow;
    const double hi = addressHigh;
    std::vector<ArrayPtr> lookalikes;
    lookalikes.push_back(platform::makeArray(ArrayClass::Single, {3, 1}, {lo, hi, 8480229}));
    lookalikes.push_back(platform::makeArray(ArrayClass::Int32, {3, 1}, {lo, hi, 8480229}));
    lookalikes.push_back(platform::makeArray(ArrayClass::Double, {3, 1}, {lo, hi, 8480229}, {0, 0, 1}));
    lookalikes.push_back(platform::makeSparse(3, 1, {{0, 0, lo}, {1, 0, hi}, {2, 0, 8480229}}));
    lookalikes.push_back(platform::makeDoubleMatrix(3, 0, {}));
    // The class and shape are right here and only the third element is wrong, so the shape alone
    // does not make a signature.
    lookalikes.push_back(platform::makeDoubleMatrix(3, 1, {lo, hi, nan}));
    lookalikes.push_back(platform::makeDoubleMatrix(1, 3, {lo, hi, 8480229}));
    lookalikes.push_back(platform::makeDoubleMatrix(2, 2, {lo, hi, 8480229, 0}));
    lookalikes.push_back(platform::makeDoubleMatrix(4, 1, {lo, hi, 8480229, 0}));
    for (const ArrayPtr& lookalike : lookalikes) {
        Arguments args(platform::makeDoubleScalar(0));
        args.handles[1] = lookalike.get();
        const Outcome outcome = call(1, args.handles);
        ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
        EXPECT_EQ(outcome.sizes, otherwiseColumn()) << mxGetM(lookalike.get()) << " rows";
        // A call that accepts the signature sets both this slot and mdlDerivatives, so 0 and null
        // together show that the record was not used.
        EXPECT_EQ(slot(&r.record, SizesSlot::structVersion), 0) << mxGetM(lookalike.get()) << " rows";
        EXPECT_EQ(r.record.mdlDerivatives, nullptr) << mxGetM(lookalike.get()) << " rows";
    }
}

TEST_F(HostCall, DeclaresIntoTheHostRecordAndPlacesTheMethods) {
    // Filled beforehand with a method that the block does not place, to see that the call leaves
    // it alone.
    r.record.mdlSetWorkWidths = hostMethod;
    const Outcome outcome = sizesCall();
    ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
    // The same twelve parameters give the column for true on the command line and the one for
    // false here, where a host record is filled.
    EXPECT_EQ(outcome.sizes, twelveParameterColumn(false));
    EXPECT_EQ(slot(&r.record, SizesSlot::options), 0x2002);
    EXPECT_EQ(slot(&r.record, SizesSlot::structVersion), 8480229);
    EXPECT_NE(r.record.mdlInitializeSizes, nullptr);
    EXPECT_NE(r.record.mdlInitializeSampleTimes, nullptr);
    EXPECT_NE(r.record.mdlCheckParameters, nullptr);
    EXPECT_NE(r.record.mdlGetTimeOfNextVarHit, nullptr);
    EXPECT_NE(r.record.mdlOutputs, nullptr);
    EXPECT_NE(r.record.mdlDerivatives, nullptr);
    EXPECT_NE(r.record.mdlZeroCrossings, nullptr);
    EXPECT_NE(r.record.mdlTerminate, nullptr);
    EXPECT_EQ(r.record.mdlSetWorkWidths, hostMethod);  // the host's slots stay
    EXPECT_EQ(r.record.mdlSetInputPortWidth, nullptr);
    EXPECT_TRUE(requests.empty());

    // The placed check is the block's.
    ArrayPtr bad = platform::makeCharRow("J");
    // Position 3 is J, and a char array fails the scalar test there. The check is called through
    // the pointer in the record, so its message proves which function was placed.
    r.params[3] = bad.get();
    r.record.mdlCheckParameters(&r.record);
    EXPECT_STREQ(r.record.errorStatus, "Parameter has to be a  scalar \"J\" value.");
}

TEST_F(HostCall, GenericRequestOnlyWithExtensionAndEntry) {
    // Only the address matters, as a value that is not null.
    int extension = 0;
    const struct {
        bool hasExtension;
        bool hasEntry;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // All four cases share one record, so both pointers are set anew each time, and the list is
    // emptied so that it counts the calls of one case only.
    for (const auto& c : cases) {
        requests.clear();
        r.record.hostExtension = c.hasExtension ? &extension : nullptr;
        r.hostInfo.genericRequest = c.hasEntry ? genericRequest : nullptr;
        const Outcome outcome = sizesCall();
        ASSERT_TRUE(outcome.sizes.has_value());
        if (c.hasExtension && c.hasEntry) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].record, &r.record);
            EXPECT_EQ(requests[0].code, 280);
            EXPECT_EQ(requests[0].intArg, 1);
            EXPECT_EQ(requests[0].pointer, nullptr);
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
}

// One letter more and one letter less both fail, so the names have to match in full and not just
// as a prefix. The third case tests the length limit of 255 characters: the text up to the end of
// the 120-letter name takes 251, so only four characters of the ending remain.
TEST_F(HostCall, NameMismatchIsRaisedBeforeAnythingIsWritten) {
    // Has to outlive the table, which keeps a pointer to its characters.
    const std::string longName(120, 'x');
    const struct {
        const char* modelName;
        std::string expected;
    } cases[] = {
        {"Pelmarostivkanex",
         "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Pelmarostivkane\", "
         "whereas name of the S-function MEX file is \"Pelmarostivkanex\". The source needs to be updated"},
        {"Pelmarostivkan",
         "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Pelmarostivkane\", "
         "whereas name of the S-function MEX file is \"Pelmarostivkan\". The source needs to be updated"},
        {longName.c_str(),
         ("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Pelmarostivkane\", "
          "whereas name of the S-function MEX file is \"" + longName + "\". The source needs to be updated")
             .substr(0, 255)},
    };
    for (const auto& c : cases) {
        r.record.modelName = c.modelName;
        const Outcome outcome = sizesCall();
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(*outcome.error, c.expected);
        // The record is shared by the cases, so these three checks also cover what the earlier
        // calls might have left in it.
        EXPECT_EQ(r.record.mdlDerivatives, nullptr);
        EXPECT_EQ(slot(&r.record, SizesSlot::structVersion), 0);
        EXPECT_EQ(slot(&r.record, SizesSlot::options), 0);
    }
}

TEST_F(HostCall, SlotsAreReadAsTheirSignednessSays) {
    // With valid parameters the declaration would write its own values, such as 0x2002 in the
    // options slot, over the -1 placed below.
    r.record.dialogParamCount = 0;  // the declaration stops after the count
    slot(&r.record, SizesSlot::contStateCount) = -1;
    slot(&r.record, SizesSlot::firstChecksum) = -1;
    slot(&r.record, SizesSlot::options) = -1;
    slot(&r.record, SizesSlot::declFlags) = -1;
    const Outcome outcome = sizesCall();
    ASSERT_TRUE(outcome.sizes.has_value());
    // All four slots hold the same 32 set bits. Elements 0 and 31 are read as signed and give -1;
    // elements 15 and 23 are read as unsigned and give 2^32 - 1 = 4294967295.
    EXPECT_EQ((*outcome.sizes)[0], -1.0);
    EXPECT_EQ((*outcome.sizes)[15], 4294967295.0);
    EXPECT_EQ((*outcome.sizes)[23], 4294967295.0);
    EXPECT_EQ((*outcome.sizes)[31], -1.0);
}

TEST(MethodCall, FlagIsTruncatedAndReadSafely) {
    HandRecord r;
    // No sizes call comes first in this test, so the method is put in place by hand.
    r.record.mdlDerivatives = hostMethod;
    r.setInputs({1, 2, 3, 4, 5, 6});
    const struct {
        const char* name;
        std::function<ArrayPtr()> flag;
        const char* expectedError;  // null: V reaches the output
    } cases[] = {
        {"106 then 104.9", [] { return platform::makeDoubleScalar(104.9); }, nullptr},
        {"-0.5", [] { return platform::makeDoubleScalar(-0.5); }, "Invalid flag encountered in simulink"},
        {"NaN", [] { return platform::makeDoubleScalar(nan); }, "Invalid flag encountered in simulink"},
        {"0", [] { return platform::makeDoubleScalar(0); }, "Invalid flag encountered in simulink"},
        {"1e300", [] { return platform::makeDoubleScalar(1e300); }, "Invalid flag encountered in simulink"},
        {"empty", [] { return platform::makeEmptyDouble(); }, "Invalid flag encountered in simulink"},
        {"int8 104", [] { return platform::makeArray(ArrayClass::Int8, {1, 1}, {104}); }, nullptr},
    };
    for (const auto& c : cases) {
        // Both are reset because the record is reused: the int8 case follows several refused ones
        // and would otherwise still show their message.
        r.record.errorStatus = nullptr;
        r.outputValue = 0;
        ArrayPtr derivativesFlag = platform::makeDoubleScalar(106);
        ArrayPtr flag = c.flag();
        const mxArray* prhs[4] = {nullptr, nullptr, nullptr, derivativesFlag.get()};
        // A method call is marked by nlhs = -1 and brings the record in plhs[1], cast to an array
        // pointer. The function is called directly, without the wrapper, since errors are expected
        // in errorStatus and not as a raised exit.
        mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&r.record)};
        // Each case first sends 106 and then its own flag on the same record. Refused cases still
        // end with an output of 0, so 106 alone must not write it.
        mexFunction(-1, plhs, 4, prhs);
        prhs[3] = flag.get();
        mexFunction(-1, plhs, 4, prhs);
        if (c.expectedError == nullptr) {
            EXPECT_EQ(r.record.errorStatus, nullptr) << c.name;
            EXPECT_EQ(r.outputValue, 233.375) << c.name;
        } else {
            EXPECT_STREQ(r.record.errorStatus, c.expectedError) << c.name;
            EXPECT_EQ(r.outputValue, 0) << c.name;
        }
    }
}

}  // namespace
