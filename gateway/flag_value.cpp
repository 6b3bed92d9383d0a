#include "flag_value.h"

// mxGetScalar is imported weakly where the object format allows it: a host
// that offers only the operations the block strictly needs still loads the
// MEX file, and a flag that only mxGetScalar can read then counts as no
// integer at all. On Windows the platform's libmx always exports it.
#if defined(__GNUC__)
#pragma weak mxGetScalar
namespace {
bool hostReadsScalars() { return mxGetScalar != nullptr; }
}  // namespace
#else
namespace {
bool hostReadsScalars() { return true; }
}  // namespace
#endif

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

double methodCallFlagValue(const mxArray* array) {
    // mxGetScalar reads any class within its storage. The host owes a
    // non-empty flag here; our own platform reads an empty one as 0, an
    // invalid flag.
    if (hostReadsScalars()) {
        return mxGetScalar(array);
    }
    if (mxIsEmpty(array)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return oneElementAsDouble(array);
}
