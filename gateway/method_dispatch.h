#ifndef PELMAROSTIVKANE_GATEWAY_METHOD_DISPATCH_H
#define PELMAROSTIVKANE_GATEWAY_METHOD_DISPATCH_H

#include "sfunction_record.h"

// Runs the block method that the host's flag (101 to 145) selects; anything
// that cannot run is reported through the record's error status.
void dispatchMethodCall(SFunctionRecord* record, int32_t flag);

// Placed in the slots of the routines that the block does not have.
void reportMissingZeroCrossings(SFunctionRecord* record);
void reportMissingNextVarHit(SFunctionRecord* record);

#endif
