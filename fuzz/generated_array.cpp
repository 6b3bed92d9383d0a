/*
 * Draws arrays from fuzz bytes and fills their facts from the same drawn values, without reading
 * anything back from the platform array. The drawing functions choose a class, a shape and values;
 * dense arrays go through denseArray, while the sparse ones call makeSparse and fill their facts
 * by hand. The only changing state is the FuzzedDataProvider passed along, so the order of draws
 * decides what a saved input rebuilds.
 */
#include "generated_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

namespace fuzz {
namespace {

using platform::ArrayClass;
using Limits = std::numeric_limits<double>;

constexpr size_t maxElements = 64;

// The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it rounds to
// 9007199254740992.
constexpr std::array<double, 28> edgeDoubles{
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 3.0,
    Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(),
    Limits::max(), -Limits::max(), Limits::min(), Limits::denorm_min(), -Limits::denorm_min(),
    1e300, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 2147483647.5,
    -2147483648.5, 4294967296.0, 8480229.0, 9007199254740993.0, 1e-300};

// Keeps the element count small whatever extents were drawn.
void limitExtents(std::vector<size_t>& dims) {
    // Halving the largest extent ends the loop, since a count above 64 needs an extent of at least
    // 2, and for the same reason never turns an extent into 0. For {4,4,4,4,4} the count goes
    // 1024, 512, 256, 128, 64 and leaves {2,2,2,2,4}. An extent of 0 gives count 0 and returns at
    // once.
    for (;;) {
        size_t count = 1;
        for (size_t extent : dims) count *= extent;
        if (count <= maxElements) return;
        auto largest = std::max_element(dims.begin(), dims.end());
        *largest /= 2;
    }
}

// Drops trailing extents of 1 but keeps two dimensions: {2,3,1,1} becomes {2,3}, {1,1,1} becomes
// {1,1}, and {2,1,3} stays. The product does not change.
std::vector<size_t> normalised(std::vector<size_t> dims) {
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    return dims;
}

size_t product(const std::vector<size_t>& dims) {
    size_t count = 1;
    for (size_t extent : dims) count *= extent;
    return count;
}

std::vector<size_t> drawDims(FuzzedDataProvider& input) {
    // Values 4 to 7 take the default branch, so half of the range yields two to five dimensions.
    // Every shape but 0 can draw an extent of 0 and so an empty array.
    const int shape = input.ConsumeIntegralInRange(0, 7);
    switch (shape) {
    case 0: return {1, 1};
    case 1: return {input.ConsumeIntegralInRange<size_t>(0, 8), 1};
    case 2: return {1, input.ConsumeIntegralInRange<size_t>(0, 8)};
    case 3: return {3, input.ConsumeIntegralInRange<size_t>(0, 3)};
    default: {
        const size_t count = input.ConsumeIntegralInRange<size_t>(2, 5);
        std::vector<size_t> dims;
        for (size_t i = 0; i < count; ++i) dims.push_back(input.ConsumeIntegralInRange<size_t>(0, 4));
        return dims;
    }
    }
}

template <class Integer>
double drawInteger(FuzzedDataProvider& input) {
    using IntLimits = std::numeric_limits<Integer>;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return static_cast<double>(IntLimits::min());
    case 1: return static_cast<double>(IntLimits::max());
    case 2: {
        // The small range is cut to what the type holds: int8_t gets -2 to 127, uint8_t 0 to 146,
        // int32_t -2 to 146.
        const double low = std::max(static_cast<double>(IntLimits::min()), -2.0);
        const double high = std::min(static_cast<double>(IntLimits::max()), 146.0);
        return low + input.ConsumeIntegralInRange(0, static_cast<int>(high - low));
    }
    default: return static_cast<double>(input.ConsumeIntegral<Integer>());
    }
}

// A value that the class holds exactly, so that the stored value is known
// without restating the platform's conversions.
double drawElement(FuzzedDataProvider& input, ArrayClass arrayClass) {
    switch (arrayClass) {
    case ArrayClass::Double: return drawDouble(input);
    case ArrayClass::Single: {
        const double wide = drawDouble(input);
        // Converting a finite double beyond the float range is undefined, so such a value becomes
        // the largest float with its sign: 1e300 gives about 3.4e38. NaN and infinities skip the
        // clamp.
        if (std::isfinite(wide) && std::fabs(wide) > std::numeric_limits<float>::max()) {
            return std::copysign(std::numeric_limits<float>::max(), wide);
        }
        return static_cast<double>(static_cast<float>(wide));
    }
    case ArrayClass::Int8: return drawInteger<int8_t>(input);
    case ArrayClass::UInt8: return drawInteger<uint8_t>(input);
    case ArrayClass::Int16: return drawInteger<int16_t>(input);
    case ArrayClass::UInt16: return drawInteger<uint16_t>(input);
    case ArrayClass::Int32: return drawInteger<int32_t>(input);
    case ArrayClass::UInt32: return drawInteger<uint32_t>(input);
    // Only values that survive the trip through a double unchanged.
    case ArrayClass::Int64: return static_cast<double>(input.ConsumeIntegralInRange<int64_t>(-(1LL << 53), 1LL << 53));
    case ArrayClass::UInt64: return static_cast<double>(input.ConsumeIntegralInRange<uint64_t>(0, 1ULL << 53));
    case ArrayClass::Logical: return input.ConsumeBool() ? 1.0 : 0.0;
    case ArrayClass::Char: return static_cast<double>(input.ConsumeIntegral<uint16_t>());
    case ArrayClass::Cell: return 0.0;
    }
    return 0.0;
}

bool canBeComplex(ArrayClass arrayClass) {
    return arrayClass != ArrayClass::Logical && arrayClass != ArrayClass::Char &&
           arrayClass != ArrayClass::Cell;
}

GeneratedArray drawSparse(FuzzedDataProvider& input) {
    const size_t rows = input.ConsumeIntegralInRange<size_t>(0, 6);
    const size_t columns = input.ConsumeIntegralInRange<size_t>(0, 6);
    // Logical needs two true draws, and complex is drawn only for a non-logical matrix, so the two
    // never meet.
    const bool logical = input.ConsumeBool() && input.ConsumeBool();
    const bool complex = !logical && input.ConsumeBool();
    std::vector<platform::SparseEntry> entries;
    // With no rows or no columns nothing may be drawn, as rows - 1 or columns - 1 below would wrap
    // around.
    const size_t wanted = rows * columns == 0 ? 0 : input.ConsumeIntegralInRange<size_t>(0, rows * columns);
    for (size_t k = 0; k < wanted; ++k) {
        const size_t row = input.ConsumeIntegralInRange<size_t>(0, rows - 1);
        const size_t column = input.ConsumeIntegralInRange<size_t>(0, columns - 1);
        const bool taken = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return e.row == row && e.column == column;
        });
        // A repeated position is skipped, not redrawn, so the loop stays bounded and may end with
        // fewer entries than wanted.
        if (taken) continue;
        const double real = logical ? (input.ConsumeBool() ? 1.0 : 0.0) : drawDouble(input);
        entries.push_back({row, column, real, complex ? drawDouble(input) : 0.0});
    }
    GeneratedArray result;
    result.array = platform::makeSparse(rows, columns, entries, complex, logical);
    ArrayFacts& facts = result.facts;
    facts.arrayClass = logical ? ArrayClass::Logical : ArrayClass::Double;
    facts.sparse = true;
    facts.complex = complex;
    facts.dims = {rows, columns};
    // Counts all positions, stored or not; firstElement relies on this to tell an empty matrix
    // from one that stores nothing.
    facts.elementCount = rows * columns;
    // Entries were drawn in any order. Sorting puts (row 2, column 0) before (row 0, column 1), so
    // stored[0] is the first in storage order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.column, a.row) < std::tie(b.column, b.row);
    });
    for (const auto& entry : entries) {
        facts.stored.push_back(entry.real);
        // Filled for real matrices too, with 0.0, whereas denseArray leaves the imaginary part
        // empty for real arrays.
        facts.storedImag.push_back(entry.imag);
    }
    return result;
}

GeneratedArray drawDense(FuzzedDataProvider& input, ArrayClass arrayClass, std::vector<size_t> dims,
                         bool complex) {
    limitExtents(dims);
    const size_t count = product(dims);
    std::vector<double> real;
    std::vector<double> imag;
    if (arrayClass != ArrayClass::Cell) {
        for (size_t i = 0; i < count; ++i) real.push_back(drawElement(input, arrayClass));
        // An empty array gets no imaginary values, so denseArray records it as real even when
        // complex was asked for.
        if (complex && count > 0) {
            for (size_t i = 0; i < count; ++i) imag.push_back(drawElement(input, arrayClass));
        }
    }
    return denseArray(arrayClass, std::move(dims), real, imag);
}

}  // namespace

bool ArrayFacts::isNumeric() const {
    return arrayClass != ArrayClass::Logical && arrayClass != ArrayClass::Char &&
           arrayClass != ArrayClass::Cell;
}

size_t ArrayFacts::columns() const {
    size_t count = 1;
    for (size_t i = 1; i < dims.size(); ++i) count *= dims[i];
    return count;
}

double ArrayFacts::firstElement() const {
    // This test comes first, so an empty cell gives NaN, not 0.
    if (elementCount == 0) return Limits::quiet_NaN();
    if (arrayClass == ArrayClass::Cell) return 0.0;
    if (stored.empty()) return 0.0;  // a sparse array storing nothing
    return stored[0];
}

double drawDouble(FuzzedDataProvider& input) {
    // Two of six cases pick an edge value and two take any 64 bits, NaN payloads included; the
    // other two give whole or fractional numbers from -3.25 to 150.5.
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
    case 1: return edgeDoubles[input.ConsumeIntegralInRange<size_t>(0, edgeDoubles.size() - 1)];
    case 2: return static_cast<double>(input.ConsumeIntegralInRange(-3, 150));
    case 3: return static_cast<double>(input.ConsumeIntegralInRange(-3, 150)) +
                   (input.ConsumeBool() ? 0.5 : -0.25);
    default: return std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
    }
}

GeneratedArray denseArray(ArrayClass arrayClass, std::vector<size_t> dims, const std::vector<double>& real,
                          const std::vector<double>& imag) {
    GeneratedArray result;
    // The platform gets the extents as passed in, while the facts keep them trimmed, so dims may
    // be moved only after this call.
    result.array = platform::makeArray(arrayClass, dims, real, imag);
    ArrayFacts& facts = result.facts;
    facts.arrayClass = arrayClass;
    facts.complex = !imag.empty();
    facts.dims = normalised(std::move(dims));
    facts.elementCount = product(facts.dims);
    facts.stored = real;
    facts.storedImag = imag;
    return result;
}

GeneratedArray doubleScalar(double value) { return denseArray(ArrayClass::Double, {1, 1}, {value}); }

GeneratedArray drawAnyArray(FuzzedDataProvider& input) {
    // Kind 0 is sparse, 1 to 3 force a double, 4 to 9 keep the drawn class. Complexity follows the
    // drawn class even when a double is forced, so a drawn Char with kind 2 gives a real double.
    const int kind = input.ConsumeIntegralInRange(0, 9);
    if (kind == 0) return drawSparse(input);
    const auto arrayClass = static_cast<ArrayClass>(
        input.ConsumeIntegralInRange(0, static_cast<int>(ArrayClass::Cell)));
    const bool complex = canBeComplex(arrayClass) && input.ConsumeIntegralInRange(0, 3) == 0;
    return drawDense(input, kind <= 3 ? ArrayClass::Double : arrayClass, drawDims(input), complex);
}

GeneratedArray drawScalarBiased(FuzzedDataProvider& input) {
    // Values 4 to 15 fall to the default, so twelve of sixteen give a plain double scalar.
    switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0: return drawAnyArray(input);
    case 1: return drawDense(input, ArrayClass::Double, {1, 1}, true);
    case 2: {
        GeneratedArray sparse;
        const bool complex = input.ConsumeBool();
        const bool stores = input.ConsumeBool();
        const double real = drawDouble(input);
        const double imag = complex ? drawDouble(input) : 0.0;
        std::vector<platform::SparseEntry> entries;
        if (stores) entries.push_back({0, 0, real, imag});
        sparse.array = platform::makeSparse(1, 1, entries, complex, false);
        sparse.facts.sparse = true;
        sparse.facts.complex = complex;
        sparse.facts.dims = {1, 1};
        sparse.facts.elementCount = 1;
        if (stores) {
            sparse.facts.stored = {real};
            sparse.facts.storedImag = {imag};
        }
        return sparse;
    }
    case 3: return drawDense(input, ArrayClass::Double, {1, 1, 1}, false);  // stored as 1-by-1
    default: return doubleScalar(drawDouble(input));
    }
}

GeneratedArray drawFlagArray(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 11)) {
    case 0: return drawAnyArray(input);
    case 1: return drawScalarBiased(input);
    case 2: return doubleScalar(drawDouble(input));
    default: {
        double flag = static_cast<double>(input.ConsumeIntegralInRange(100, 146));
        // One draw in six moves the flag off a whole number: 120 becomes 120.75 or 119.25.
        if (input.ConsumeIntegralInRange(0, 5) == 0) flag += input.ConsumeBool() ? 0.75 : -0.75;
        return doubleScalar(flag);
    }
    }
}

}  // namespace fuzz
