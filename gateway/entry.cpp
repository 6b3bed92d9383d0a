#include "entry.h"

#include "flag_value.h"
#include "method_dispatch.h"
#include "sizes_call.h"

namespace {
constexpr int recordArgument = 1;  // of plhs, in a method call
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs < 0) [[likely]] {
        // The host passes its record's address in place of an array handle.
        auto* record = reinterpret_cast<SFunctionRecord*>(plhs[recordArgument]);
        dispatchMethodCall(record, truncateToInt32(methodCallFlagValue(prhs[flagArgument])));
        return;
    }
    processSizesCall(nlhs, plhs, nrhs, prhs);
}
