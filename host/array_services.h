/*
 * The array and MEX operations that the block imports from its host.
 *
 * A MEX file leaves these symbols undefined; the process that loads it
 * (the platform's libmx/libmex, or our own stand-in) resolves them. The
 * declarations follow the platform's C calling convention: sizes and counts
 * are size_t, the dimension count of the _700 interface is a 32-bit int,
 * and a test yields one byte (mxTestResult) whose any nonzero value means
 * true; the block never takes it for a C++ bool, whose other byte values
 * would be undefined.
 *
 * Imported set: mxIsNumeric, mxIsDouble, mxIsLogical, mxIsComplex,
 * mxIsSparse, mxIsEmpty, mxIsFinite, mxGetNumberOfDimensions_700, mxGetM,
 * mxGetN, mxGetNumberOfElements, mxGetPr, mxGetScalar, mxCalloc,
 * mxCreateDoubleMatrix_700, mexErrMsgTxt.
 *
 * mxGetScalar is the one addition to the set the block strictly needs: a
 * one-element flag of a numeric class other than double must be read as a
 * number without reading eight bytes from a narrower element, and a method
 * call reads its flag with it in one call. The block imports it weakly, so a
 * host without it still loads the file; a sizes-call flag of another class
 * then reads as NaN (not an integer), and a method call reads its flag, a
 * real double the host owes, with one mxGetPr.
 */
#ifndef PELMAROSTIVKANE_HOST_ARRAY_SERVICES_H
#define PELMAROSTIVKANE_HOST_ARRAY_SERVICES_H

#include <stddef.h>

#ifdef __cplusplus
#define PELMARO_NORETURN [[noreturn]]
extern "C" {
#else
#define PELMARO_NORETURN _Noreturn
#endif

/* The platform's array; only the host knows its layout. */
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Returned in the low byte of the result register, as a C bool is. */
typedef unsigned char mxTestResult;

mxTestResult mxIsNumeric(const mxArray* array);
mxTestResult mxIsDouble(const mxArray* array);
mxTestResult mxIsLogical(const mxArray* array);
mxTestResult mxIsComplex(const mxArray* array);
mxTestResult mxIsSparse(const mxArray* array);
mxTestResult mxIsEmpty(const mxArray* array);
mxTestResult mxIsFinite(double value);

int mxGetNumberOfDimensions_700(const mxArray* array);
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
double* mxGetPr(const mxArray* array);
double mxGetScalar(const mxArray* array);

void* mxCalloc(size_t count, size_t elementSize);
mxArray* mxCreateDoubleMatrix_700(size_t rows, size_t columns, mxComplexity complexity);

/* Raises the text as an error of the current entry call; never returns. */
PELMARO_NORETURN void mexErrMsgTxt(const char* message);

#ifdef __cplusplus
}
#endif

#endif
