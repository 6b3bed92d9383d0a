/*
 * Drives the block's parameter check with arrays of many classes and shapes, and the vector test
 * on its own. The check reads a record built by hand, and its verdict is the text left in
 * errorStatus. A null there means that the set passed. Tests swap single entries of r.params,
 * which borrows raw pointers, so the ArrayPtr behind an entry has to stay alive until the check
 * has run. Positions 0 to 10 follow one rule and position 11 a stricter one, and the tables below
 * carry an expected result for each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "hand_record.h"
#include "parameters.h"

namespace {

using platform::ArrayClass;
using platform::ArrayPtr;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The index is the parameter's position in the record, so messages[3] is the refusal for "J". The
// tests compare the whole text, so the double blank after "a" counts too.
const char* const messages[12] = {
    "Parameter has to be a  scalar \"R\" value.",
    "Parameter has to be a  scalar \"L\" value.",
    "Parameter has to be a  scalar \"K\" value.",
    "Parameter has to be a  scalar \"J\" value.",
    "Parameter has to be a  scalar \"dvrot\" value.",
    "Parameter has to be a  scalar \"m\" value.",
    "Parameter has to be a  scalar \"dvtrans\" value.",
    "Parameter has to be a  scalar \"cgear\" value.",
    "Parameter has to be a  scalar \"i\" value.",
    "Parameter has to be a  scalar \"cbreak\" value.",
    "Parameter has to be a  scalar \"x0\" value.",
    "Initial values have to be a  real \"xic\" vector with 1 elements.",
};

struct Sample {
    const char* name;
    // A factory and not an array, so that each position of the sweep gets a fresh array of its
    // own.
    std::function<ArrayPtr()> make;
    bool passesScalarTest;      // positions 0 to 10
    bool passesRealFiniteTest;  // position 11
};

// The two flags differ for NaN, infinity, complex and sparse: at positions 0 to 10 one element of
// class double is enough, while position 11 also needs it to be real, dense and finite. Single,
// int32, logical and char fail both, even with one element.
const Sample samples[] = {
    {"double 0", [] { return platform::makeDoubleScalar(0); }, true, true},
    {"double -3", [] { return platform::makeDoubleScalar(-3); }, true, true},
    {"double NaN", [] { return platform::makeDoubleScalar(nan); }, true, false},
    {"double inf", [] { return platform::makeDoubleScalar(-inf); }, true, false},
    {"complex double", [] { return platform::makeComplexScalar({1, 2}); }, true, false},
    {"sparse double", [] { return platform::makeSparse(1, 1, {{0, 0, 5}}); }, true, false},
    {"single", [] { return platform::makeArray(ArrayClass::Single, {1, 1}, {1}); }, false, false},
    {"int32", [] { return platform::makeArray(ArrayClass::Int32, {1, 1}, {1}); }, false, false},
    {"logical", [] { return platform::makeLogicalScalar(true); }, false, false},
    {"char", [] { return platform::makeCharRow("a"); }, false, false},
    {"empty double", [] { return platform::makeEmptyDouble(); }, false, false},
    {"double pair", [] { return platform::makeDoubleMatrix(1, 2, {1, 2}); }, false, false},
    {"1x1x1 double", [] { return platform::makeArray(ArrayClass::Double, {1, 1, 1}, {4}); }, true, true},
};

TEST(CheckParameters, ValidSetReportsNothing) {
    HandRecord r;
    mdlCheckParameters(&r.record);
    EXPECT_EQ(r.record.errorStatus, nullptr);

    r.record.errorStatus = "earlier";
    mdlCheckParameters(&r.record);
    EXPECT_STREQ(r.record.errorStatus, "earlier");  // a pass does not clear
}

// Thirteen samples at twelve positions give 156 checks. A new record each time leaves the other
// eleven parameters valid, so a message can come only from the position under test.
TEST(CheckParameters, EachPositionWithEachKindOfArray) {
    for (int position = 0; position < 12; ++position) {
        for (const Sample& sample : samples) {
            HandRecord r;
            ArrayPtr array = sample.make();
            r.params[position] = array.get();
            mdlCheckParameters(&r.record);
            const bool passes = position < 11 ? sample.passesScalarTest : sample.passesRealFiniteTest;
            if (passes) {
                EXPECT_EQ(r.record.errorStatus, nullptr) << sample.name << " at " << position;
            } else {
                ASSERT_NE(r.record.errorStatus, nullptr) << sample.name << " at " << position;
                EXPECT_STREQ(r.record.errorStatus, messages[position]) << sample.name << " at " << position;
                // All 32 bits are set except bit 12 (0x1000), so a refusal must leave exactly that
                // one bit clear in the host's flags.
                EXPECT_EQ(r.hostInfo.statusFlags, 0xffffefffu);
            }
        }
    }
}

// Positions 10 and 11 are both bad at first and message 10 wins. Then position 0 is spoiled as
// well, and its message replaces the one already in errorStatus, which is not reset between the
// two calls.
TEST(CheckParameters, OnlyTheFirstFailureIsReported) {
    HandRecord r;
    ArrayPtr badR = platform::makeEmptyDouble();
    ArrayPtr badX0 = platform::makeDoubleMatrix(2, 1, {1, 2});
    ArrayPtr badXic = platform::makeDoubleScalar(nan);
    r.params[10] = badX0.get();
    r.params[11] = badXic.get();
    mdlCheckParameters(&r.record);
    EXPECT_STREQ(r.record.errorStatus, messages[10]);
    r.params[0] = badR.get();
    mdlCheckParameters(&r.record);
    EXPECT_STREQ(r.record.errorStatus, messages[0]);
}

// Two finite zeros in a row pass isRealFiniteVector, so the element count is the only thing left
// to refuse them.
TEST(CheckParameters, TwoElementXicFailsOnItsCount) {
    HandRecord r;
    ArrayPtr pair = platform::makeDoubleMatrix(1, 2, {0, 0});
    r.params[11] = pair.get();
    mdlCheckParameters(&r.record);
    EXPECT_STREQ(r.record.errorStatus, messages[11]);
}

// Only the count is lowered; the parameter pointers stay as they were. A count of 5 leaves
// positions 0 to 4 readable, so the complaint is messages[5], the one for "m".
TEST(CheckParameters, ShortRecordReportsTheFirstMissingPosition) {
    for (int count : {0, 5, 11}) {
        HandRecord r;
        r.record.dialogParamCount = count;
        mdlCheckParameters(&r.record);
        EXPECT_STREQ(r.record.errorStatus, messages[count]) << count << " parameters";
    }
}

// A vector here is one row or one column with at least one element, and a scalar is both. The
// 1x1x2 array fails although its first two dimensions are 1. NaN in the last place shows that the
// scan reaches the end.
TEST(IsRealFiniteVector, ShapesAndValues) {
    struct Case {
        const char* name;
        ArrayPtr array;
        bool expected;
    };
    Case cases[] = {
        {"3x1 column", platform::makeDoubleMatrix(3, 1, {1, 2, 3}), true},
        {"1x3 row", platform::makeDoubleMatrix(1, 3, {1, 2, 3}), true},
        {"scalar", platform::makeDoubleScalar(-0.0), true},
        {"2x2 matrix", platform::makeDoubleMatrix(2, 2, {1, 2, 3, 4}), false},
        {"1x1x2 array", platform::makeArray(ArrayClass::Double, {1, 1, 2}, {1, 2}), false},
        {"row with inf", platform::makeDoubleMatrix(1, 3, {1, inf, 3}), false},
        {"column with NaN last", platform::makeDoubleMatrix(3, 1, {1, 2, nan}), false},
        {"empty", platform::makeEmptyDouble(), false},
        {"0x3 empty", platform::makeDoubleMatrix(0, 3, {}), false},
        {"complex", platform::makeComplexScalar({1, 0}), false},
        {"sparse column", platform::makeSparse(3, 1, {{0, 0, 1}}), false},
        {"logical", platform::makeLogicalScalar(false), false},
        {"single", platform::makeArray(ArrayClass::Single, {1, 1}, {1}), false},
        {"uint8 row", platform::makeArray(ArrayClass::UInt8, {1, 2}, {1, 2}), false},
        {"char", platform::makeCharRow("xy"), false},
        {"cell", platform::makeArray(ArrayClass::Cell, {1, 1}, {}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRealFiniteVector(c.array.get()), c.expected) << c.name;
    }
}

}  // namespace
