#include "flag_value.h"

#include <limits>

// mxGetScalar is imported weakly: a host that offers only the operations the
// block strictly needs still loads the MEX file, and a non-double flag then
// counts as no integer at all.
#pragma weak mxGetScalar

int32_t truncateToInt32(double value) {
    // Both bounds are exact doubles; everything strictly between them
    // truncates into range. NaN fails both comparisons.
    constexpr double belowRange = -2147483649.0;
    constexpr double aboveRange = 2147483648.0;
    if (!(value > belowRange && value < aboveRange)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

double firstElementAsDouble(const mxArray* array) {
    if (mxIsEmpty(array)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (mxIsDouble(array)) {
        return mxGetPr(array)[0];
    }
    // A narrower element must not be read as eight bytes.
    if (mxGetScalar == nullptr) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return mxGetScalar(array);
}
