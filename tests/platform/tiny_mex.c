/* A tiny MEX file for the loader tests: y = 2 * x, raising an error for a
 * negative x. Written in C and linked against nothing, like a MEX file that
 * leaves the array operations to the process that loads it. */
#include "array_services.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs < 1 || !mxIsDouble(prhs[0]) || mxIsEmpty(prhs[0])) {
        mexErrMsgTxt("TinyTestMex: one double argument expected");
    }
    double* scratch = (double*)mxCalloc(4, sizeof(double));
    scratch[3] = 2.0 * mxGetScalar(prhs[0]);
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    if (scratch[3] < 0) {
        mexErrMsgTxt("TinyTestMex: negative input");
    }
    mxGetPr(plhs[0])[0] = scratch[3];
}
