/* The array services of a lean host: double matrices only, each operation
 * the one field access or test it must be, in a translation unit of its own
 * so that no caller inlines them. The executable exports them; the MEX file
 * it loads binds to them as to a platform library. */
#include <math.h>
#include <stdlib.h>

#include "lean_array_services.h"

mxTestResult mxIsNumeric(const mxArray* a) { (void)a; return 1; }
mxTestResult mxIsDouble(const mxArray* a) { (void)a; return 1; }
mxTestResult mxIsLogical(const mxArray* a) { (void)a; return 0; }
mxTestResult mxIsComplex(const mxArray* a) { (void)a; return 0; }
mxTestResult mxIsSparse(const mxArray* a) { (void)a; return 0; }
mxTestResult mxIsEmpty(const mxArray* a) { return a->rows * a->columns == 0; }
mxTestResult mxIsFinite(double value) { return isfinite(value); }
int mxGetNumberOfDimensions_700(const mxArray* a) { (void)a; return 2; }
size_t mxGetM(const mxArray* a) { return a->rows; }
size_t mxGetN(const mxArray* a) { return a->columns; }
size_t mxGetNumberOfElements(const mxArray* a) { return a->rows * a->columns; }
double* mxGetPr(const mxArray* a) { return a->elements; }
double mxGetScalar(const mxArray* a) { return a->rows * a->columns != 0 ? a->elements[0] : 0.0; }

/* Leaked on purpose: the benchmark makes only the one sizes call. */
void* mxCalloc(size_t count, size_t size) { return calloc(count ? count : 1, size ? size : 1); }

mxArray* mxCreateDoubleMatrix_700(size_t rows, size_t columns, mxComplexity complexity) {
    (void)complexity;
    mxArray* a = calloc(1, sizeof *a);
    if (a == NULL) abort();
    a->rows = rows;
    a->columns = columns;
    const size_t count = rows * columns;
    a->elements = calloc(count != 0 ? count : 1, sizeof(double));
    if (a->elements == NULL) abort();
    return a;
}

/* The benchmark's calls never raise. */
void mexErrMsgTxt(const char* message) {
    (void)message;
    abort();
}
