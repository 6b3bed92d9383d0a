#ifndef PELMAROSTIVKANE_GATEWAY_COMMAND_LINE_RECORD_H
#define PELMAROSTIVKANE_GATEWAY_COMMAND_LINE_RECORD_H

#include "sfunction_record.h"

// A record of our own for a sizes call from the command line, where no host
// record exists: the fifth and later arguments become its dialog parameters.
// Everything comes from mxCalloc and is left to the host to release.
SFunctionRecord* createCommandLineRecord(int32_t nrhs, const mxArray* prhs[]);

// Port registration of a command-line record; registerArg is the record.
int32_t registerInputPortCount(void* registerArg, int32_t count);
int32_t registerOutputPortCount(void* registerArg, int32_t count);

#endif
