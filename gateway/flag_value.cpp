#include "flag_value.h"

double oneElementAsDouble(const mxArray* array) {
    // A dense double's element 0 is its first datum. A narrower element must
    // not be read as eight bytes, and a sparse array's first datum is its
    // first stored entry, not necessarily element 0.
    if (mxIsDouble(array) && !mxIsSparse(array)) {
        return mxGetPr(array)[0];
    }
    if (!hostReadsScalars()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return mxGetScalar(array);
}
