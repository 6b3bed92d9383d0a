/* A stand-in for the block in the program's tests of block errors: the
 * block's ports (six scalar inputs, one output) and V = z, except that a
 * derivative call raises an error when z5 is 666 and reports one through
 * the error status when z5 is 777. Built as a MEX file of its own. */
#include <stdint.h>

#include "array_services.h"
#include "sfunction_record.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

static void outputs(SFunctionRecord* record, int32_t task) {
    (void)task;
    record->outputPorts[0].signal[0] = record->realWork[0];
}

static void derivatives(SFunctionRecord* record) {
    const double z5 = *record->inputPorts[5].signalPtrs[0];
    if (z5 == 666) mexErrMsgTxt("FailingBlock: raised at 666");
    if (z5 == 777) {
        record->root->errorStatus = "FailingBlock: status at 777";
        return;
    }
    record->realWork[0] = *record->inputPorts[0].signalPtrs[0];
    record->stateDerivatives[0] = 0;
}

static void declare(SFunctionRecord* record) {
    record->registerInputPorts(record->registerInputPortsArg, 6);
    for (int port = 0; port < 6; ++port) record->inputPorts[port].width = 1;
    record->registerOutputPorts(record->registerOutputPortsArg, 1);
    record->outputPorts[0].width = 1;
    record->sizes[0] = 1; /* contStateCount */
    record->sizes[6] = 1; /* sampleTimeCount */
    record->sizes[9] = 1; /* realWorkCount */
    record->mdlOutputs = &outputs;
    record->mdlDerivatives = &derivatives;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nrhs;
    const double flag = mxGetPr(prhs[3])[0];
    if (nlhs < 0) {
        SFunctionRecord* record = (SFunctionRecord*)plhs[1];
        if (flag == 106) derivatives(record);
        if (flag == 104) outputs(record, 0);
        return;
    }
    const double* signature = mxGetPr(prhs[1]);
    const uint32_t low = (uint32_t)(int32_t)signature[0];
    const uint32_t high = (uint32_t)(int32_t)signature[1];
    SFunctionRecord* record = (SFunctionRecord*)(((uintptr_t)high << 32) | low);
    declare(record);
    plhs[0] = mxCreateDoubleMatrix_700(SFUNCTION_SIZES_SLOT_COUNT, 1, mxREAL);
    for (int i = 0; i < SFUNCTION_SIZES_SLOT_COUNT; ++i) mxGetPr(plhs[0])[i] = record->sizes[i];
}
