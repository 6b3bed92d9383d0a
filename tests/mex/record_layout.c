/* The record header compiled as C, as a host written in C would use it: its
 * static assertions hold here too, and the offsets it reports must equal the
 * ones the C++ side sees. */
#include <stddef.h>

#include "sfunction_record.h"

size_t cRecordOffsets[] = {
    offsetof(SFunctionRecord, sizes),
    offsetof(SFunctionRecord, dialogParams),
    offsetof(SFunctionRecord, hostInfo),
    offsetof(SFunctionRecord, mdlInitializeSizes),
    offsetof(SFunctionRecord, mdlSetOutputPortComplexSignal),
    sizeof(SFunctionRecord),
    offsetof(HostInfo, portSampleTimeArg),
    sizeof(HostInfo),
    sizeof(PortMethods),
    offsetof(InputPortRecord, signalPtrs),
    offsetof(OutputPortRecord, signal),
};
size_t cRecordOffsetCount = sizeof cRecordOffsets / sizeof cRecordOffsets[0];
