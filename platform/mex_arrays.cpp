/*
 * Builds arrays in heap storage and answers the C queries a MEX file makes about them. The
 * builders check their arguments, take zero-filled storage, and convert the given doubles to the
 * array's class one element at a time; the queries read the same fields back. Failure is reported
 * in three ways: the make functions throw, tryCreateDoubleMatrix returns null, and a query on a
 * null array aborts the process. The array object owns its buffers and releases them with free, so
 * they have to come from the calloc-based helper used here.
 */
#include "mex_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>

#include "mx_array_impl.h"

// Freeing null does nothing, so an array can be destroyed at any stage of its construction. For a
// cell array only the table of element pointers is released, not what the pointers lead to.
mxArray_tag::~mxArray_tag() {
    std::free(real);
    std::free(imag);
    std::free(rowIndex);
    std::free(columnStart);
}

namespace platform {
namespace detail {

size_t elementSizeOf(ArrayClass arrayClass) noexcept {
    switch (arrayClass) {
    case ArrayClass::Double: return sizeof(double);
    case ArrayClass::Single: return sizeof(float);
    case ArrayClass::Int8:
    case ArrayClass::UInt8: return 1;
    case ArrayClass::Int16:
    case ArrayClass::UInt16: return 2;
    case ArrayClass::Int32:
    case ArrayClass::UInt32: return 4;
    case ArrayClass::Int64:
    case ArrayClass::UInt64: return 8;
    case ArrayClass::Logical: return 1;
    case ArrayClass::Char: return 2;  // the platform's characters are UTF-16 units
    case ArrayClass::Cell: return sizeof(mxArray*);
    }
    // Reached for a value that matches none of the cases; with size 0, newStorage then allocates
    // nothing.
    return 0;
}

namespace {

// Zero-filled storage of exactly `bytes` bytes, null for 0 bytes. Returns
// false when memory runs out.
bool allocateStorage(size_t bytes, void*& storage) noexcept {
    // Set first, so that the caller's pointer is null after a failure too.
    storage = nullptr;
    // Zero bytes is handled apart because calloc may return null for it, which would look like
    // exhausted memory.
    if (bytes == 0) {
        return true;
    }
    storage = std::calloc(bytes, 1);
    return storage != nullptr;
}

// On overflow the product still receives the wrapped value, so it may be used only when this
// returns true. With a 64-bit size_t, 2^32 times 2^32 would leave 0.
bool multiply(size_t a, size_t b, size_t& product) noexcept {
    return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

// Lets no exception out: overflow and exhausted memory both come back as null. The caller owns the
// returned array.
mxArray* tryCreateDoubleMatrix(size_t rows, size_t columns, bool complex) noexcept {
    size_t count = 0;
    size_t bytes = 0;
    // Both products need the check: 2^61 elements fit in a 64-bit count, but at 8 bytes each their
    // size wraps to 0.
    if (!multiply(rows, columns, count) || !multiply(count, sizeof(double), bytes)) {
        return nullptr;
    }
    mxArray* array = new (std::nothrow) mxArray_tag;
    if (array == nullptr) {
        return nullptr;
    }
    // Assigning the dimensions allocates and may throw, which in a noexcept function would end the
    // program.
    try {
        array->dims = {rows, columns};
    } catch (...) {
        delete array;
        return nullptr;
    }
    array->arrayClass = ArrayClass::Double;
    array->complex = complex;
    array->elementSize = sizeof(double);
    array->elementCount = count;
    // If only the imaginary part fails, the real part already belongs to the array and is freed
    // along with it.
    if (!allocateStorage(bytes, array->real) || (complex && !allocateStorage(bytes, array->imag))) {
        delete array;
        return nullptr;
    }
    return array;
}

}  // namespace detail

namespace {

using detail::elementSizeOf;

// Conversion as a C cast would do it, with values outside an integer
// class's range clamped to it (NaN becomes 0).
template <class Integer>
Integer toInteger(double value) {
    using Limits = std::numeric_limits<Integer>;
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, whose
    // result is then undefined.
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(Limits::min())) {
        return Limits::min();
    }
    // The comparison must include equality. The largest int64_t rounds up to 2^63 as a double, a
    // value the type cannot hold, so 2^63 itself has to be clamped here; the doubles below it do
    // fit.
    if (value >= static_cast<double>(Limits::max())) {
        return Limits::max();
    }
    // In range by now, so the cast only drops the fraction: 2.7 becomes 2 and -2.7 becomes -2. For
    // uint8_t, 300 has already become 255 and -5 has become 0.
    return static_cast<Integer>(value);
}

float toSingle(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    // Converting a finite double beyond float's range is undefined in C++, so the overflow to
    // infinity is spelled out: 1e39 gives infinity and -1e39 gives minus infinity. Infinities and
    // NaN skip this branch and convert directly.
    if (std::isfinite(value) && std::fabs(value) > largest) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return value > 0 ? infinity : -infinity;
    }
    return static_cast<float>(value);
}

// The index counts elements of T, so T must have the size elementSizeOf gives for the class.
// Copying bytes avoids accessing the untyped storage through a pointer of another type.
template <class T>
void store(void* storage, size_t index, T value) {
    std::memcpy(static_cast<unsigned char*>(storage) + index * sizeof(T), &value, sizeof(T));
}

void storeElement(ArrayClass arrayClass, void* storage, size_t index, double value) {
    switch (arrayClass) {
    case ArrayClass::Double: store<double>(storage, index, value); break;
    case ArrayClass::Single: store<float>(storage, index, toSingle(value)); break;
    case ArrayClass::Int8: store(storage, index, toInteger<int8_t>(value)); break;
    case ArrayClass::UInt8: store(storage, index, toInteger<uint8_t>(value)); break;
    case ArrayClass::Int16: store(storage, index, toInteger<int16_t>(value)); break;
    case ArrayClass::UInt16: store(storage, index, toInteger<uint16_t>(value)); break;
    case ArrayClass::Int32: store(storage, index, toInteger<int32_t>(value)); break;
    case ArrayClass::UInt32: store(storage, index, toInteger<uint32_t>(value)); break;
    case ArrayClass::Int64: store(storage, index, toInteger<int64_t>(value)); break;
    case ArrayClass::UInt64: store(storage, index, toInteger<uint64_t>(value)); break;
    // Any value other than zero is stored as 1, NaN included, since NaN compares unequal to 0.
    case ArrayClass::Logical: store<uint8_t>(storage, index, value != 0.0 ? 1 : 0); break;
    case ArrayClass::Char: store(storage, index, toInteger<uint16_t>(value)); break;
    case ArrayClass::Cell: break;  // elements stay null
    }
}

template <class T>
double load(const void* storage) {
    T value;
    std::memcpy(&value, storage, sizeof(T));
    return static_cast<double>(value);
}

// Reads element 0 without a check, so the caller must know there is one; an empty full array has
// null storage. 64-bit integers beyond 2^53 may be rounded on their way to double.
double loadFirst(ArrayClass arrayClass, const void* storage) {
    switch (arrayClass) {
    case ArrayClass::Double: return load<double>(storage);
    case ArrayClass::Single: return load<float>(storage);
    case ArrayClass::Int8: return load<int8_t>(storage);
    case ArrayClass::UInt8: return load<uint8_t>(storage);
    case ArrayClass::Int16: return load<int16_t>(storage);
    case ArrayClass::UInt16: return load<uint16_t>(storage);
    case ArrayClass::Int32: return load<int32_t>(storage);
    case ArrayClass::UInt32: return load<uint32_t>(storage);
    case ArrayClass::Int64: return load<int64_t>(storage);
    case ArrayClass::UInt64: return load<uint64_t>(storage);
    case ArrayClass::Logical: return load<uint8_t>(storage) != 0 ? 1.0 : 0.0;
    case ArrayClass::Char: return load<uint16_t>(storage);
    case ArrayClass::Cell: return 0.0;
    }
    return 0.0;
}

size_t checkedProduct(size_t a, size_t b) {
    size_t product = 0;
    if (!detail::multiply(a, b, product)) {
        throw std::length_error("array size exceeds the address space");
    }
    return product;
}

// Tells the two failures apart: length_error for a size that cannot be expressed, bad_alloc when
// memory runs out. A null return means zero bytes, not failure. The result is a bare pointer, so
// callers store it in an array object at once.
void* newStorage(size_t count, size_t elementSize) {
    void* storage = nullptr;
    if (!detail::allocateStorage(checkedProduct(count, elementSize), storage)) {
        throw std::bad_alloc();
    }
    return storage;
}

[[noreturn]] void nullArray(const char* operation) noexcept {
    std::fprintf(stderr, "%s: null array\n", operation);
    // Flushed explicitly because abort need not write out buffered streams.
    std::fflush(stderr);
    std::abort();
}

// Turns a handle into a reference for the C queries; the operation's name is there only for the
// message printed before the process aborts.
const mxArray& require(const mxArray* array, const char* operation) noexcept {
    if (array == nullptr) {
        nullArray(operation);
    }
    return *array;
}

// Defined by exclusion: a class added to the enumeration counts as numeric until it is listed
// here.
bool isNumericClass(ArrayClass arrayClass) {
    return arrayClass != ArrayClass::Logical && arrayClass != ArrayClass::Char &&
           arrayClass != ArrayClass::Cell;
}

}  // namespace

void ArrayDeleter::operator()(mxArray* array) const noexcept { destroyArray(array); }

void destroyArray(mxArray* array) noexcept {
    if (array != nullptr) {
        // Tracking is dropped while the address still belongs to this array; after the delete, a
        // new allocation could have taken it.
        detail::forgetTrackedArray(array);
        delete array;
    }
}

// Values are taken in storage order and must match the element count exactly. The checks run
// before the array is allocated, so a rejected call leaves nothing behind.
ArrayPtr makeArray(ArrayClass arrayClass, std::vector<size_t> dims, const std::vector<double>& real,
                   const std::vector<double>& imag) {
    if (dims.size() < 2) {
        throw std::invalid_argument("an array has at least two dimensions");
    }
    // Trailing dimensions of 1 are dropped, but never below two: {3, 4, 1, 1} becomes {3, 4} and
    // {5, 1, 1} becomes {5, 1}, while {2, 1, 3} stays as it is.
    while (dims.size() > 2 && dims.back() == 1) {
        dims.pop_back();
    }
    size_t count = 1;
    for (size_t extent : dims) {
        count = checkedProduct(count, extent);
    }
    // Complexity follows from imaginary values being given at all, so an array without elements
    // cannot be made complex here.
    const bool complex = !imag.empty();
    if (complex && !isNumericClass(arrayClass)) {
        throw std::invalid_argument("only numeric arrays can be complex");
    }
    if (arrayClass == ArrayClass::Cell ? !real.empty() : real.size() != count) {
        throw std::invalid_argument(arrayClass == ArrayClass::Cell
                                        ? "cell elements cannot be given as numbers"
                                        : "the number of values differs from the number of elements");
    }
    if (complex && imag.size() != count) {
        throw std::invalid_argument("the number of imaginary values differs from the number of elements");
    }

    ArrayPtr array(new mxArray_tag);
    array->arrayClass = arrayClass;
    array->complex = complex;
    array->elementSize = elementSizeOf(arrayClass);
    array->dims = std::move(dims);
    array->elementCount = count;
    // Each buffer goes straight into the owned array, so a throw from the next allocation releases
    // the ones before it.
    array->real = newStorage(count, array->elementSize);
    if (complex) {
        array->imag = newStorage(count, array->elementSize);
    }
    // Runs over the given values, not the element count: a cell array has none, and its elements
    // stay the null pointers that zero-filled storage provides.
    for (size_t i = 0; i < real.size(); ++i) {
        storeElement(arrayClass, array->real, i, real[i]);
    }
    for (size_t i = 0; i < imag.size(); ++i) {
        storeElement(arrayClass, array->imag, i, imag[i]);
    }
    return array;
}

ArrayPtr makeDoubleScalar(double value) { return makeArray(ArrayClass::Double, {1, 1}, {value}); }

// The array stays complex even when the imaginary part is 0, because one imaginary value is always
// passed.
ArrayPtr makeComplexScalar(std::complex<double> value) {
    return makeArray(ArrayClass::Double, {1, 1}, {value.real()}, {value.imag()});
}

ArrayPtr makeDoubleMatrix(size_t rows, size_t columns, const std::vector<double>& values) {
    return makeArray(ArrayClass::Double, {rows, columns}, values);
}

ArrayPtr makeEmptyDouble() { return makeArray(ArrayClass::Double, {0, 0}, {}); }

ArrayPtr makeLogicalScalar(bool value) {
    return makeArray(ArrayClass::Logical, {1, 1}, {value ? 1.0 : 0.0});
}

// Each byte becomes one character unit without decoding, so a multi-byte character takes several.
// Reading the bytes as unsigned matters: 0xE9 must arrive as 233, since a negative code would be
// clamped to 0. Empty text gives a 1 by 0 array.
ArrayPtr makeCharRow(const std::string& text) {
    std::vector<double> codes;
    codes.reserve(text.size());
    for (unsigned char c : text) {
        codes.push_back(c);
    }
    return makeArray(ArrayClass::Char, {1, text.size()}, codes);
}

ArrayPtr makeSparse(size_t rows, size_t columns, const std::vector<SparseEntry>& entries, bool complex,
                    bool logical) {
    if (complex && logical) {
        throw std::invalid_argument("a logical array cannot be complex");
    }
    const size_t count = checkedProduct(rows, columns);
    // Compressed-column storage needs the entries by column and by row within it. Sorting a copy
    // lets callers give them in any order, and puts duplicates side by side, where comparing
    // neighbours finds them.
    std::vector<SparseEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const SparseEntry& a, const SparseEntry& b) {
        return std::tie(a.column, a.row) < std::tie(b.column, b.row);
    });
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i].row >= rows || sorted[i].column >= columns) {
            throw std::invalid_argument("sparse entry outside the array");
        }
        if (i > 0 && sorted[i].row == sorted[i - 1].row && sorted[i].column == sorted[i - 1].column) {
            throw std::invalid_argument("sparse entry given twice");
        }
        if (!complex && sorted[i].imag != 0.0) {
            throw std::invalid_argument("imaginary part given for a real sparse array");
        }
    }
    // With 0 or 1 rows the product above accepts this column count, but columns + 1 would wrap to
    // 0 when the column starts are allocated.
    if (columns == std::numeric_limits<size_t>::max()) {
        throw std::length_error("array size exceeds the address space");
    }

    ArrayPtr array(new mxArray_tag);
    array->arrayClass = logical ? ArrayClass::Logical : ArrayClass::Double;
    array->complex = complex;
    array->sparse = true;
    array->elementSize = logical ? 1 : sizeof(double);
    array->dims = {rows, columns};
    // Counts all positions, not the stored entries, so mxIsEmpty is false for a 2 by 2 array that
    // stores nothing.
    array->elementCount = count;
    // At least one slot, so the value and row buffers are not null even without entries.
    array->nzmax = std::max<size_t>(1, sorted.size());
    array->real = newStorage(array->nzmax, array->elementSize);
    if (complex) {
        array->imag = newStorage(array->nzmax, array->elementSize);
    }
    array->rowIndex = static_cast<size_t*>(newStorage(array->nzmax, sizeof(size_t)));
    array->columnStart = static_cast<size_t*>(newStorage(columns + 1, sizeof(size_t)));
    for (size_t i = 0; i < sorted.size(); ++i) {
        storeElement(array->arrayClass, array->real, i, sorted[i].real);
        if (complex) {
            storeElement(array->arrayClass, array->imag, i, sorted[i].imag);
        }
        array->rowIndex[i] = sorted[i].row;
        // Counts each column's entries one place to the right, relying on the zero-filled buffer,
        // so that the sums below turn counts into starts.
        array->columnStart[sorted[i].column + 1] += 1;
    }
    // Entries in columns 0, 0 and 2 of three give counts {0, 2, 0, 1}, which become {0, 2, 2, 3}:
    // column c occupies [start[c], start[c + 1]), column 1 is empty, and the last element is the
    // total.
    for (size_t column = 0; column < columns; ++column) {
        array->columnStart[column + 1] += array->columnStart[column];
    }
    return array;
}

}  // namespace platform

// ---- The C operations a MEX file imports -------------------------------

using platform::ArrayClass;

extern "C" {

mxTestResult mxIsNumeric(const mxArray* array) {
    return platform::isNumericClass(platform::require(array, "mxIsNumeric").arrayClass);
}

// Looks at the class alone, so complex and sparse double arrays pass too; a caller about to read
// plain doubles has to test for those separately.
mxTestResult mxIsDouble(const mxArray* array) {
    return platform::require(array, "mxIsDouble").arrayClass == ArrayClass::Double;
}

mxTestResult mxIsLogical(const mxArray* array) {
    return platform::require(array, "mxIsLogical").arrayClass == ArrayClass::Logical;
}

mxTestResult mxIsComplex(const mxArray* array) { return platform::require(array, "mxIsComplex").complex; }

mxTestResult mxIsSparse(const mxArray* array) { return platform::require(array, "mxIsSparse").sparse; }

mxTestResult mxIsEmpty(const mxArray* array) { return platform::require(array, "mxIsEmpty").elementCount == 0; }

mxTestResult mxIsFinite(double value) { return std::isfinite(value); }

int mxGetNumberOfDimensions_700(const mxArray* array) {
    return static_cast<int>(platform::require(array, "mxGetNumberOfDimensions_700").dims.size());
}

size_t mxGetM(const mxArray* array) { return platform::require(array, "mxGetM").dims[0]; }

// All dimensions after the first are folded into the column count: a 2 by 3 by 4 array reports 12.
size_t mxGetN(const mxArray* array) {
    const mxArray& a = platform::require(array, "mxGetN");
    size_t product = 1;
    for (size_t i = 1; i < a.dims.size(); ++i) {
        product *= a.dims[i];
    }
    return product;
}

size_t mxGetNumberOfElements(const mxArray* array) {
    return platform::require(array, "mxGetNumberOfElements").elementCount;
}

// Hands out the raw storage whatever the class, so the values are doubles only if mxIsDouble
// holds. It is null for an empty full array, and for a sparse one it covers only the stored
// entries.
double* mxGetPr(const mxArray* array) {
    return static_cast<double*>(platform::require(array, "mxGetPr").real);
}

double mxGetScalar(const mxArray* array) {
    const mxArray& a = platform::require(array, "mxGetScalar");
    if (a.arrayClass == ArrayClass::Cell) {
        return 0.0;
    }
    // A sparse array always has at least one slot of storage, so its last column start, the number
    // of stored entries, decides whether there is a value. What comes back is the first stored
    // entry: a 2 by 2 array holding only 5 at its last position gives 5.
    const bool hasFirst = a.sparse ? a.columnStart[a.dims[1]] > 0 : a.elementCount > 0;
    return hasFirst ? platform::loadFirst(a.arrayClass, a.real) : 0.0;
}

}  // extern "C"
