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
// as a C cast would (values out of an integer class's range are clamped).
// dims has at least two entries; the element count is their product.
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
// platform's sparse arrays always keep room for at least one.
ArrayPtr makeSparse(size_t rows, size_t columns, const std::vector<SparseEntry>& entries,
                    bool complex = false, bool logical = false);

// Frees an array that the MEX file created (a left-hand result).
void destroyArray(mxArray* array) noexcept;

}  // namespace platform
