// Calling a MEX entry the way the platform does: the error exit ends the
// call and its text comes back to the caller; mxCalloc memory of the call
// is released when the call ends.
#pragma once

#include <optional>
#include <string>

#include "array_services.h"

namespace platform {

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

struct EntryOutcome {
    std::optional<std::string> raisedError;  // the text given to mexErrMsgTxt
};

// Thread-safe: every thread has its own error exit and allocation list.
EntryOutcome callEntry(MexFunction entry, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* prhs[]);

// Bytes of mxCalloc memory that the calling thread holds right now (0 outside
// an entry call, since each call's memory is released when it returns).
size_t liveCallocBytes();

}  // namespace platform
