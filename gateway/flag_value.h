#ifndef PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H
#define PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H

#include <cstdint>
#include <limits>

#include "array_services.h"

// The right-hand argument that carries the flag, in both call forms.
inline constexpr int flagArgument = 3;

// Truncation toward zero; NaN and values outside the 32-bit range give the
// most negative value, which no table holds. Inline: every method call
// passes through it.
inline int32_t truncateToInt32(double value) {
    // Both bounds are exact doubles; everything strictly between them
    // truncates into range. NaN fails both comparisons.
    constexpr double belowRange = -2147483649.0;
    constexpr double aboveRange = 2147483648.0;
    if (!(value > belowRange && value < aboveRange)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The value of an array known to hold one element, read within that
// element's storage whatever the array's class.
double oneElementAsDouble(const mxArray* array);

// The flag of a method call: one array-service call where the platform
// offers mxGetScalar, the element-by-element read otherwise.
double methodCallFlagValue(const mxArray* array);

#endif
