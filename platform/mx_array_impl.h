// The layout of our stand-in for the platform's array (private to platform/).
//
// Storage is allocated with calloc in exactly the bytes the elements take,
// so that AddressSanitizer reports any read past the last element; a
// storage of 0 bytes is a null pointer. Sparse arrays keep the platform's
// compressed-column form: `real` (and `imag`) hold nzmax values, rowIndex
// nzmax row numbers and columnStart columns + 1 offsets, the last of which
// is the number of stored entries.
#pragma once

#include <cstddef>
#include <vector>

#include "mex_arrays.h"

struct mxArray_tag {
    platform::ArrayClass arrayClass = platform::ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    size_t elementSize = 0;     // bytes of one element of one part
    std::vector<size_t> dims;   // at least two; no trailing singletons past the second
    size_t elementCount = 0;    // product of dims
    void* real = nullptr;
    void* imag = nullptr;
    size_t nzmax = 0;           // sparse only
    size_t* rowIndex = nullptr;     // sparse only: nzmax entries
    size_t* columnStart = nullptr;  // sparse only: columns + 1 entries

    mxArray_tag() = default;
    mxArray_tag(const mxArray_tag&) = delete;
    mxArray_tag& operator=(const mxArray_tag&) = delete;
    ~mxArray_tag();
};

namespace platform::detail {

// Element size in bytes of one part (real or imaginary) of a dense array.
size_t elementSizeOf(ArrayClass arrayClass) noexcept;

// A new zero-filled dense double matrix, or null when the size overflows or
// memory runs out. Never throws.
mxArray* tryCreateDoubleMatrix(size_t rows, size_t columns, bool complex) noexcept;

// Removes an array from the calling thread's temporaries of entry calls in
// progress, if it is one (destroyArray calls it so nothing is freed twice).
void forgetTrackedArray(const mxArray* array) noexcept;

}  // namespace platform::detail
