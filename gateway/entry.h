#ifndef PELMAROSTIVKANE_GATEWAY_ENTRY_H
#define PELMAROSTIVKANE_GATEWAY_ENTRY_H

#include "array_services.h"

#if defined(_WIN32)
#define PELMARO_EXPORT __declspec(dllexport)
#else
#define PELMARO_EXPORT __attribute__((visibility("default")))
#endif

// The MEX file's one export. A negative nlhs marks a method call from the
// host; every other call is a sizes call.
extern "C" PELMARO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                           const mxArray* prhs[]);

#endif
