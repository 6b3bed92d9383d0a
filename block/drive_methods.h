#ifndef PELMAROSTIVKANE_BLOCK_DRIVE_METHODS_H
#define PELMAROSTIVKANE_BLOCK_DRIVE_METHODS_H

#include "sfunction_record.h"

// Computes V from the parameters and inputs and keeps it in the real work
// element; the state derivative is always zero.
void mdlDerivatives(SFunctionRecord* record);

// Shows the V of the latest derivative evaluation; reads no input.
void mdlOutputs(SFunctionRecord* record, int32_t task);

#endif
