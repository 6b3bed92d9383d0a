#ifndef PELMAROSTIVKANE_GATEWAY_SIZES_CALL_H
#define PELMAROSTIVKANE_GATEWAY_SIZES_CALL_H

#include "array_services.h"

#if defined(_MSC_VER)
#define PELMARO_NOINLINE __declspec(noinline)
#else
#define PELMARO_NOINLINE __attribute__((noinline))
#endif

// The flag-0 call: finds the host's record (or builds one for a command-line
// call), lets the block declare itself and returns the 40 sizes slots in
// plhs[0]. Argument errors end the call through mexErrMsgTxt. Never inlined
// into mexFunction: the method calls' path there must not carry its frame.
PELMARO_NOINLINE void processSizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
