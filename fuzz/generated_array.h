// Arrays of every class, shape and value, drawn from fuzz input, together
// with what was put into them. The checks judge the block against this
// description rather than against the array services, so that a fault in
// how the block asks the services cannot hide behind the same question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "mex_arrays.h"

namespace fuzz {

struct ArrayFacts {
    platform::ArrayClass arrayClass = platform::ArrayClass::Double;
    bool sparse = false;
    bool complex = false;
    std::vector<size_t> dims;   // as the platform keeps them: no trailing singletons past the second
    size_t elementCount = 0;
    // Dense: every element's real part as stored. Sparse: the stored values
    // in storage order (by column, then row).
    std::vector<double> stored;
    std::vector<double> storedImag;

    bool isDouble() const { return arrayClass == platform::ArrayClass::Double; }
    bool isNumeric() const;
    size_t rows() const { return dims[0]; }
    size_t columns() const;  // product of all extents after the first
    // The first element as a reader of the first storage element sees it:
    // NaN when empty, the first stored value of a sparse array (0 when it
    // stores none), 0 for a cell.
    double firstElement() const;
};

struct GeneratedArray {
    platform::ArrayPtr array;
    ArrayFacts facts;
};

// Doubles with the edges that matter: signed zeros, infinities, NaN, the
// extremes, subnormals, values around the 32-bit range and the flag table,
// the structure version, or any bit pattern.
double drawDouble(FuzzedDataProvider& input);

// Any array of any class and shape (at most 64 elements).
GeneratedArray drawAnyArray(FuzzedDataProvider& input);

// Mostly a 1-by-1 double of any value, sometimes complex or sparse or any
// other array: what a dialog parameter or a flag usually is.
GeneratedArray drawScalarBiased(FuzzedDataProvider& input);

// The host side of a flag: a double scalar around the flag table most of
// the time, any array now and then.
GeneratedArray drawFlagArray(FuzzedDataProvider& input);

// Array builders that record what they build.
GeneratedArray denseArray(platform::ArrayClass arrayClass, std::vector<size_t> dims,
                          const std::vector<double>& real, const std::vector<double>& imag = {});
GeneratedArray doubleScalar(double value);

}  // namespace fuzz
