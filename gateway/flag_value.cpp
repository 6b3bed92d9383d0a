#include "flag_value.h"

// mxGetScalar is imported weakly: a host that offers only the operations the
// block strictly needs still loads the MEX file, and a non-double flag then
// counts as no integer at all.
#pragma weak mxGetScalar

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

double methodCallFlagValue(const mxArray* array) {
    // mxGetScalar reads any class within its storage. The host owes a
    // non-empty flag here; our own platform reads an empty one as 0, an
    // invalid flag.
    if (mxGetScalar != nullptr) {
        return mxGetScalar(array);
    }
    return firstElementAsDouble(array);
}
