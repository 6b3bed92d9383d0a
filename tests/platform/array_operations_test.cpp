// Every array operation of host/array_services.h against a table of arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "mex_arrays.h"
#include "mex_entry.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The latter is
// tested in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() in the same condition.
#define PLATFORM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_TEST_ASAN 1
#endif
#endif
#ifdef PLATFORM_TEST_ASAN
// From the sanitizer runtime (GCC ships no header declaring it): the size
// that was asked for when the block was allocated.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace {

using platform::ArrayClass;
using platform::ArrayPtr;
using platform::makeArray;

// One row of the table: how to build an array, and the answer expected from each query on it.
struct ArrayCase {
    const char* name;
    std::function<ArrayPtr()> make;
    // `numeric` is false for logical, char and cell arrays, and `isDouble` stays true for complex
    // and sparse doubles.
    bool numeric, isDouble, logical, complex, sparse, empty;
    // Trailing dimensions of one are dropped down to two: 2x3x1 counts 2, while 1x1x3 keeps 3.
    int dims;
    // `n` is the product of all dimensions after the first, so 2x3x4 has m = 2 and n = 12. For a
    // sparse array `elements` is still m times n, stored or not.
    size_t m, n, elements;
    // Sparse arrays count stored entries, not elements: sparse_3x4 has two entries and so 16
    // bytes, though it has 12 elements. A sparse double without entries still keeps one slot of 8
    // bytes, so its pointer is not null.
    size_t storageBytes;  // of the real part; 0: mxGetPr is null
    // The first stored value converted to double, or 0 for empty and cell arrays. In sparse_3x4
    // that is 5, because its column 1 comes before the column 3 that holds 7.
    double scalar;
};

// Lets GoogleTest print a case by its name when a test fails.
std::ostream& operator<<(std::ostream& out, const ArrayCase& c) { return out << c.name; }

// Leaving `imag` out makes a real array. Values are given as doubles whatever the class, and the
// conversion is part of what the table checks: 300 becomes 127 in int8, -2.7 becomes -2 in int32,
// and nan becomes 0 in uint64.
ArrayPtr dense(ArrayClass arrayClass, std::vector<size_t> dims, std::vector<double> real,
               std::vector<double> imag = {}) {
    return makeArray(arrayClass, std::move(dims), real, imag);
}

// The largest int64, 2^63 - 1, has no exact double and rounds to 2^63. The clamped element rounds
// the same way when it is read as a scalar, so the two compare equal.
constexpr double int64Max = static_cast<double>(std::numeric_limits<int64_t>::max());

// clang-format off
const ArrayCase arrayCases[] = {
//   name                 make                                                                    num    dbl    log    cplx   sparse empty  nd  m  n   numel bytes scalar
    {"double_scalar",     [] { return platform::makeDoubleScalar(3.5); },                        true,  true,  false, false, false, false, 2, 1, 1,  1,    8,   3.5},
    {"double_2x3",        [] { return platform::makeDoubleMatrix(2, 3, {1, 2, 3, 4, 5, 6}); },   true,  true,  false, false, false, false, 2, 2, 3,  6,    48,  1},
    {"double_row",        [] { return platform::makeDoubleMatrix(1, 4, {-1, 2, 3, 4}); },        true,  true,  false, false, false, false, 2, 1, 4,  4,    32,  -1},
    {"double_column",     [] { return platform::makeDoubleMatrix(4, 1, {9, 2, 3, 4}); },         true,  true,  false, false, false, false, 2, 4, 1,  4,    32,  9},
    {"double_2x3x1",      [] { return dense(ArrayClass::Double, {2, 3, 1}, {7, 0, 0, 0, 0, 0}); },true, true,  false, false, false, false, 2, 2, 3,  6,    48,  7},
    {"double_2x1x1x1",    [] { return dense(ArrayClass::Double, {2, 1, 1, 1}, {8, 0}); },        true,  true,  false, false, false, false, 2, 2, 1,  2,    16,  8},
    {"double_2x3x4",      [] { return dense(ArrayClass::Double, {2, 3, 4}, std::vector<double>(24, 5)); }, true, true, false, false, false, false, 3, 2, 12, 24, 192, 5},
    {"double_1x1x3",      [] { return dense(ArrayClass::Double, {1, 1, 3}, {4, 5, 6}); },        true,  true,  false, false, false, false, 3, 1, 3,  3,    24,  4},
    {"double_3x0x2",      [] { return dense(ArrayClass::Double, {3, 0, 2}, {}); },               true,  true,  false, false, false, true,  3, 3, 0,  0,    0,   0},
    {"double_0x0",        [] { return platform::makeEmptyDouble(); },                            true,  true,  false, false, false, true,  2, 0, 0,  0,    0,   0},
    {"double_0x3",        [] { return platform::makeDoubleMatrix(0, 3, {}); },                   true,  true,  false, false, false, true,  2, 0, 3,  0,    0,   0},
    {"complex_scalar",    [] { return platform::makeComplexScalar({1, 2}); },                    true,  true,  false, true,  false, false, 2, 1, 1,  1,    8,   1},
    {"single",            [] { return dense(ArrayClass::Single, {1, 1}, {2.5}); },               true,  false, false, false, false, false, 2, 1, 1,  1,    4,   2.5},
    {"single_overflow",   [] { return dense(ArrayClass::Single, {1, 1}, {-1e300}); },            true,  false, false, false, false, false, 2, 1, 1,  1,    4,   -INFINITY},
    {"int8",              [] { return dense(ArrayClass::Int8, {1, 1}, {-7}); },                  true,  false, false, false, false, false, 2, 1, 1,  1,    1,   -7},
    {"int8_clamped",      [] { return dense(ArrayClass::Int8, {1, 2}, {300, 1}); },              true,  false, false, false, false, false, 2, 1, 2,  2,    2,   127},
    {"uint8_clamped",     [] { return dense(ArrayClass::UInt8, {1, 1}, {-5}); },                 true,  false, false, false, false, false, 2, 1, 1,  1,    1,   0},
    {"int16_complex",     [] { return dense(ArrayClass::Int16, {1, 1}, {-300}, {2}); },          true,  false, false, true,  false, false, 2, 1, 1,  1,    2,   -300},
    {"uint16",            [] { return dense(ArrayClass::UInt16, {2, 1}, {65535, 0}); },          true,  false, false, false, false, false, 2, 2, 1,  2,    4,   65535},
    {"int32_truncated",   [] { return dense(ArrayClass::Int32, {1, 1}, {-2.7}); },               true,  false, false, false, false, false, 2, 1, 1,  1,    4,   -2},
    {"uint32",            [] { return dense(ArrayClass::UInt32, {1, 1}, {4e9}); },               true,  false, false, false, false, false, 2, 1, 1,  1,    4,   4e9},
    {"int64_clamped",     [] { return dense(ArrayClass::Int64, {1, 1}, {1e19}); },               true,  false, false, false, false, false, 2, 1, 1,  1,    8,   int64Max},
    {"uint64_nan",        [] { return dense(ArrayClass::UInt64, {1, 1}, {NAN}); },               true,  false, false, false, false, false, 2, 1, 1,  1,    8,   0},
    {"logical_scalar",    [] { return platform::makeLogicalScalar(true); },                      false, false, true,  false, false, false, 2, 1, 1,  1,    1,   1},
    {"logical_2x2",       [] { return dense(ArrayClass::Logical, {2, 2}, {0, 1, 1, 0}); },       false, false, true,  false, false, false, 2, 2, 2,  4,    4,   0},
    {"char_row",          [] { return platform::makeCharRow("AB"); },                            false, false, false, false, false, false, 2, 1, 2,  2,    4,   65},
    {"char_empty",        [] { return platform::makeCharRow(""); },                              false, false, false, false, false, true,  2, 1, 0,  0,    0,   0},
    {"cell_2x2",          [] { return dense(ArrayClass::Cell, {2, 2}, {}); },                    false, false, false, false, false, false, 2, 2, 2,  4,    32,  0},
    {"cell_0x0",          [] { return dense(ArrayClass::Cell, {0, 0}, {}); },                    false, false, false, false, false, true,  2, 0, 0,  0,    0,   0},
    {"sparse_3x4",        [] { return platform::makeSparse(3, 4, {{0, 3, 7}, {2, 1, 5}}); },    true,  true,  false, false, true,  false, 2, 3, 4,  12,   16,  5},
    {"sparse_no_entries", [] { return platform::makeSparse(3, 3, {}); },                         true,  true,  false, false, true,  false, 2, 3, 3,  9,    8,   0},
    {"sparse_0x0",        [] { return platform::makeSparse(0, 0, {}); },                         true,  true,  false, false, true,  true,  2, 0, 0,  0,    8,   0},
    {"sparse_complex",    [] { return platform::makeSparse(2, 2, {{1, 1, 3, 4}}, true); },       true,  true,  false, true,  true,  false, 2, 2, 2,  4,    8,   3},
    {"sparse_logical",    [] { return platform::makeSparse(2, 2, {{0, 0, 1}}, false, true); },   false, false, true,  false, true,  false, 2, 2, 2,  4,    1,   1},
};
// clang-format on

class ArrayOperations : public testing::TestWithParam<ArrayCase> {};

// Puts every query to the one array of the case. EXPECT_EQ goes on after a mismatch, so a failing
// case shows all its wrong answers together.
TEST_P(ArrayOperations, AnswerAsThePlatformDoes) {
    const ArrayCase& c = GetParam();
    ArrayPtr array = c.make();
    // Borrowed from `array`, which has to outlive every query below.
    const mxArray* a = array.get();
    EXPECT_EQ(mxIsNumeric(a), c.numeric);
    EXPECT_EQ(mxIsDouble(a), c.isDouble);
    EXPECT_EQ(mxIsLogical(a), c.logical);
    EXPECT_EQ(mxIsComplex(a), c.complex);
    EXPECT_EQ(mxIsSparse(a), c.sparse);
    EXPECT_EQ(mxIsEmpty(a), c.empty);
    EXPECT_EQ(mxGetNumberOfDimensions_700(a), c.dims);
    EXPECT_EQ(mxGetM(a), c.m);
    EXPECT_EQ(mxGetN(a), c.n);
    EXPECT_EQ(mxGetNumberOfElements(a), c.elements);
    // A null pointer and zero bytes must go together: an array without storage may not hand out a
    // pointer.
    EXPECT_EQ(mxGetPr(a) != nullptr, c.storageBytes != 0);
    // Compared exactly, which also holds for the -infinity of single_overflow. A nan could not be
    // expected in this column, as it equals nothing.
    EXPECT_EQ(mxGetScalar(a), c.scalar);
    // mxGetPr returns a double pointer whatever the class, so reading through it is right only for
    // doubles: an int8 scalar has a single byte behind it. The empty check leaves out sparse_0x0,
    // which has a slot but no element.
    if (c.isDouble && c.storageBytes != 0 && !c.empty) {
        EXPECT_EQ(mxGetPr(a)[0], c.scalar);
    }
#ifdef PLATFORM_TEST_ASAN
    // The storage is exactly as large as the elements, so a read past the
    // last one is caught.
    if (c.storageBytes != 0) {
        // Asks for the exact size requested from the allocator. A block even one byte larger would
        // let a small overrun go unnoticed.
        EXPECT_EQ(__sanitizer_get_allocated_size(mxGetPr(a)), c.storageBytes);
    }
#endif
}

// The case name becomes part of the test name, so names in the table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ArrayOperations, testing::ValuesIn(arrayCases),
                         [](const testing::TestParamInfo<ArrayCase>& info) { return info.param.name; });

TEST(ArrayOperations, FiniteIsStdIsfinite) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Includes the edges of the finite range: 4.9e-324 is the smallest subnormal double, and 1e308
    // lies close to the largest. Both infinities and nan must be refused.
    for (double value : {0.0, -1.0, 1e308, 4.9e-324, infinity, -infinity, std::nan("")}) {
        EXPECT_EQ(mxIsFinite(value), std::isfinite(value)) << value;
    }
}

TEST(ArrayOperations, CreateDoubleMatrixIsZeroFilledAndOwnedByTheCaller) {
    // Created through the platform's function, which returns a raw pointer instead of an ArrayPtr,
    // so the test has to destroy the array itself.
    mxArray* array = mxCreateDoubleMatrix_700(2, 3, mxCOMPLEX);
    EXPECT_TRUE(mxIsDouble(array));
    EXPECT_TRUE(mxIsComplex(array));
    EXPECT_EQ(mxGetM(array), 2u);
    EXPECT_EQ(mxGetN(array), 3u);
    // Covers the six elements of the real part; for the imaginary part only the complex flag is
    // checked.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(mxGetPr(array)[i], 0.0);
    }
    platform::destroyArray(array);
    mxArray* empty = mxCreateDoubleMatrix_700(0, 5, mxREAL);
    EXPECT_TRUE(mxIsEmpty(empty));
    // No elements means a null pointer here too, as for the empty arrays of the table. The array
    // itself still exists and needs destroying.
    EXPECT_EQ(mxGetPr(empty), nullptr);
    platform::destroyArray(empty);
}

// Entries are row, column, value. Column 0 holds only 20; column 1 holds 10 in row 0 and 30 in row
// 2, so the stored order is 20, 10, 30 although 30 was given first.
TEST(ArrayOperations, SparseStorageIsCompressedColumns) {
    // Entries given out of order come back ordered by column, then row.
    ArrayPtr array = platform::makeSparse(3, 2, {{2, 1, 30}, {0, 1, 10}, {1, 0, 20}});
    const double* values = mxGetPr(array.get());
    EXPECT_EQ(values[0], 20);
    EXPECT_EQ(values[1], 10);
    EXPECT_EQ(values[2], 30);
}

TEST(ArrayOperations, MalformedArraysAreRefused) {
    // In order: a single dimension, three values for four elements, one imaginary value for two
    // real ones, an imaginary part on a char array, values for a cell array, a row index equal to
    // the row count, the same position twice, an imaginary value in a real sparse array, and a
    // sparse array both complex and logical.
    const std::function<void()> refused[] = {
        [] { makeArray(ArrayClass::Double, {4}, {1, 2, 3, 4}); },
        [] { makeArray(ArrayClass::Double, {2, 2}, {1, 2, 3}); },
        [] { makeArray(ArrayClass::Double, {1, 2}, {1, 2}, {1}); },
        [] { makeArray(ArrayClass::Char, {1, 1}, {65}, {1}); },
        [] { makeArray(ArrayClass::Cell, {1, 1}, {1}); },
        [] { platform::makeSparse(2, 2, {{2, 0, 1}}); },
        [] { platform::makeSparse(2, 2, {{1, 1, 1}, {1, 1, 2}}); },
        [] { platform::makeSparse(2, 2, {{0, 0, 1, 1}}); },
        [] { platform::makeSparse(2, 2, {}, true, true); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        // The exception must be std::invalid_argument or derived from it; another type fails the
        // test. The index in the message tells which entry of the list, counted from zero, was not
        // refused.
        EXPECT_THROW(refused[i](), std::invalid_argument) << "case " << i;
    }
}

}  // namespace
