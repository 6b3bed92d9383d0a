#ifndef PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H
#define PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "array_services.h"

// mxGetScalar is imported weakly where the object format allows it: a host
// that offers only the operations the block strictly needs still loads the
// MEX file. On Windows the platform's libmx always exports it.
#if defined(__GNUC__)
#pragma weak mxGetScalar
inline bool hostReadsScalars() { return mxGetScalar != nullptr; }
#else
inline bool hostReadsScalars() { return true; }
#endif

// The right-hand argument that carries the flag, in both call forms.
inline constexpr int flagArgument = 3;

// Truncation toward zero; NaN and values outside the 32-bit range give the
// most negative value, which no table holds. Inline: every method call
// passes through it.
inline int32_t truncateToInt32(double value) {
    // Every value of magnitude below 2^31 truncates into range; the rest of
    // the range, from -2^31 - 1 (exclusive) to -2^31, truncates to the most
    // negative value itself, so one test covers it with NaN and the values
    // outside.
    constexpr double rangeMagnitude = 2147483648.0;
    if (!(std::fabs(value) < rangeMagnitude)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The value of an array known to hold one element, read within that
// element's storage whatever the array's class; a flag that only
// mxGetScalar could read counts as no integer on a host without it.
double oneElementAsDouble(const mxArray* array);

// The flag of a method call, in one array-service call: the host owes a
// real double with at least one element here, so the plain element read is
// enough where the platform lacks mxGetScalar. Inline: every method call
// passes through it.
inline double methodCallFlagValue(const mxArray* array) {
    return hostReadsScalars() ? mxGetScalar(array) : mxGetPr(array)[0];
}

#endif
