// Calling a MEX entry the way the platform does: the error exit ends the
// call and its text comes back to the caller; mxCalloc memory of the call
// is released when the call ends.
//
// Arrays that the MEX code creates during a call (mxCreateDoubleMatrix_700)
// are temporaries of that call, as on the platform: when the call returns
// normally, those found in plhs[0 .. max(nlhs, 1) - 1] pass to the caller
// (who frees them with destroyArray) and the others are destroyed; when the
// call raises an error, all of them are destroyed and the plhs entries that
// held them are set to null. (Only plhs[0] is looked at when nlhs < 0, so
// the record address that a method call passes in plhs[1] is never touched.)
// Arrays created outside any entry call belong to whoever created them.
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
// An exception out of the entry ends the call as an error would (its memory
// and arrays released, plhs entries nulled) and goes on to the caller.
EntryOutcome callEntry(MexFunction entry, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* prhs[]);

// Many entry calls under one error exit, for a host that makes a long run of
// method calls: callEntryBatch sets the exit up once and runs calls(context),
// which makes each entry call through batchedEntryCall. Every such call is a
// call of its own for mxCalloc memory and created arrays (released, or handed
// over in plhs, when it returns, as with callEntry). An error raised in any
// of them ends the whole batch: `calls` is abandoned by a siglongjmp, the
// arrays of the failing call are destroyed (its plhs is not looked at again),
// and the text comes back here. So `calls` must hold nothing with a
// destructor in its frame, and keep what its caller needs to know afterwards
// (how far it got) in *context. Inside an outer entry call, what the calls
// handed over stays a temporary of that call until it ends, as the outputs
// of a callEntry made there do, whether or not the batch raised. An exception
// out of `calls` ends the batch as a raise would and goes on to the caller.
EntryOutcome callEntryBatch(void (*calls)(void* context), void* context);

// One entry call inside callEntryBatch's `calls`; anywhere else it aborts.
void batchedEntryCall(MexFunction entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Bytes of mxCalloc memory that the calling thread holds right now (0 outside
// an entry call, since each call's memory is released when it returns, unless
// mxCalloc was called outside any entry call, e.g. by a unit test calling a
// gateway function directly).
size_t liveCallocBytes();

// Frees everything the calling thread obtained from mxCalloc so far, inside
// or outside entry calls. For unit tests that call gateway functions without
// callEntry.
void releaseCallMemory();

}  // namespace platform
