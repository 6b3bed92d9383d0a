#ifndef PELMAROSTIVKANE_GATEWAY_SIZES_CALL_H
#define PELMAROSTIVKANE_GATEWAY_SIZES_CALL_H

#include "array_services.h"

// The flag-0 call: finds the host's record (or builds one for a command-line
// call), lets the block declare itself and returns the 40 sizes slots in
// plhs[0]. Argument errors end the call through mexErrMsgTxt.
void processSizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
