#ifndef PELMAROSTIVKANE_BLOCK_PARAMETERS_H
#define PELMAROSTIVKANE_BLOCK_PARAMETERS_H

#include "sfunction_record.h"

// The block's twelve dialog parameters, in the order of the dialog.
enum DialogParameter : int {
    paramR = 0,
    paramL,
    paramK,
    paramJ,
    paramDvrot,
    paramM,
    paramDvtrans,
    paramCgear,
    paramI,
    paramCbreak,
    paramX0,
    paramXic,
    dialogParameterCount
};

// A numeric, double, real, dense, non-empty two-dimensional row or column
// whose elements are all finite.
bool isRealFiniteVector(const mxArray* array);

// Reports the first parameter that fails its test through the error status.
void mdlCheckParameters(SFunctionRecord* record);

#endif
