#ifndef PELMAROSTIVKANE_BLOCK_DECLARATION_H
#define PELMAROSTIVKANE_BLOCK_DECLARATION_H

#include "sfunction_record.h"

// What the block tells its host: parameters, states, ports, sample time, work.
void mdlInitializeSizes(SFunctionRecord* record);
void mdlInitializeSampleTimes(SFunctionRecord* record);
void mdlTerminate(SFunctionRecord* record);

#endif
