#ifndef PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H
#define PELMAROSTIVKANE_GATEWAY_FLAG_VALUE_H

#include <cstdint>

#include "array_services.h"

// Truncation toward zero; NaN and values outside the 32-bit range give the
// most negative value, which no table holds.
int32_t truncateToInt32(double value);

// The first element of an array as a double, read within that element's
// storage whatever the array's class; NaN for an empty array.
double firstElementAsDouble(const mxArray* array);

#endif
