// Our stand-in for the platform's array library: building arrays of every
// class and shape that a caller can hand a MEX file. The C operations that
// a MEX file imports are exported by this library (see host/array_services.h).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "array_services.h"

namespace platform {

enum class ArrayClass {
    Double, Single, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64,
    Logical, Char, Cell
};

struct ArrayDeleter {
    void operator()(mxArray* array) const noexcept;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Dense array of any class; `real` (and `imag`, when not empty, making it
// complex) hold the elements in column-major order, converted to the class
// as a C cast would (values out of an integer class's range are clamped,
// NaN becomes 0; logical is value != 0; char holds UTF-16 units).
// dims has at least two entries; the element count is their product, and
// trailing singleton dims past the second are dropped (2x3x1 is 2x3).
// A Cell array takes no values (`real` empty): its elements are null.
// Throws std::invalid_argument for fewer than two dims, a value count other
// than the element count, or a complex logical, char or cell array.
ArrayPtr makeArray(ArrayClass arrayClass, std::vector<size_t> dims,
                   const std::vector<double>& real, const std::vector<double>& imag = {});

ArrayPtr makeDoubleScalar(double value);
ArrayPtr makeComplexScalar(std::complex<double> value);
ArrayPtr makeDoubleMatrix(size_t rows, size_t columns, const std::vector<double>& values);
ArrayPtr makeEmptyDouble();  // 0-by-0
ArrayPtr makeLogicalScalar(bool value);
ArrayPtr makeCharRow(const std::string& text);

struct SparseEntry {
    size_t row;
    size_t column;
    double real;
    double imag = 0.0;
};
// Sparse double (or logical); storage holds max(1, entries) elements, as the
// platform's sparse arrays always keep room for at least one. The entries
// may come in any order; they are stored by column, then row, as given
// (an explicit 0 stays a stored entry). Throws std::invalid_argument for an
// entry outside the array, one given twice, an imaginary part of a real
// array, or a complex logical array.
ArrayPtr makeSparse(size_t rows, size_t columns, const std::vector<SparseEntry>& entries,
                    bool complex = false, bool logical = false);

// Frees an array: one made here, or one that the MEX file created and
// handed over as a left-hand result. Null is ignored.
void destroyArray(mxArray* array) noexcept;

}  // namespace platform
