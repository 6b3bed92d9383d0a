/* A second host, in plain C, written from the record header and the list of
 * imported operations alone: double arrays only, no mxGetScalar, the MEX file
 * loaded with RTLD_NOW so that any import beyond that list would fail the
 * load. It makes the sizes call through the host signature and from the
 * command line, a simulation step (each method call held to the array-service
 * calls it must make), and one argument error. */
#include <dlfcn.h>
#include <math.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sfunction_record.h"

/* Plays the host for one loaded MEX file: it supplies the array services itself, fills a record
   and calls the entry and the methods placed in that record. Each entry call goes through
   callEntry, which catches a raised error and then frees the memory the call took. The record and
   the arrays it points to belong to this program and stay in place from the sizes call to the last
   method call. Failed checks are counted, not fatal, and decide the exit status at the end. */
struct mxArray_tag {
    size_t rows;
    size_t columns;
    double* elements;
};

/* Every array service counts its calls, so that a method call can be held to
 * the calls it must make. */
static int serviceCalls;

/* The type questions have fixed answers, because the struct can hold nothing but a real, full,
   two-dimensional double matrix. */
mxTestResult mxIsNumeric(const mxArray* a) { (void)a; ++serviceCalls; return 1; }
mxTestResult mxIsDouble(const mxArray* a) { (void)a; ++serviceCalls; return 1; }
mxTestResult mxIsLogical(const mxArray* a) { (void)a; ++serviceCalls; return 0; }
mxTestResult mxIsComplex(const mxArray* a) { (void)a; ++serviceCalls; return 0; }
mxTestResult mxIsSparse(const mxArray* a) { (void)a; ++serviceCalls; return 0; }
/* One zero dimension is enough to make the product 0, so a 0x3 matrix is empty too. */
mxTestResult mxIsEmpty(const mxArray* a) { ++serviceCalls; return a->rows * a->columns == 0; }
mxTestResult mxIsFinite(double value) { ++serviceCalls; return isfinite(value); }
int mxGetNumberOfDimensions_700(const mxArray* a) { (void)a; ++serviceCalls; return 2; }
size_t mxGetM(const mxArray* a) { ++serviceCalls; return a->rows; }
size_t mxGetN(const mxArray* a) { ++serviceCalls; return a->columns; }
size_t mxGetNumberOfElements(const mxArray* a) { ++serviceCalls; return a->rows * a->columns; }
/* Hands out the array's own storage, not a copy; it is NULL for an empty array. */
double* mxGetPr(const mxArray* a) { ++serviceCalls; return a->elements; }

/* Memory of one entry call, released when it ends. */
static void* callMemory[64];
/* Index of the next free slot, back at 0 whenever callEntry has returned. */
static int callMemoryCount;

/* A zero count or size becomes 1, so that NULL can only mean a failed allocation. A 65th block
   within one entry call aborts the program. */
void* mxCalloc(size_t count, size_t size) {
    void* memory = calloc(count ? count : 1, size ? size : 1);
    if (memory == NULL || callMemoryCount == 64) abort();
    callMemory[callMemoryCount++] = memory;
    return memory;
}

/* Elements start at zero. The caller owns the matrix and releases it with freeMatrix. */
static mxArray* newMatrix(size_t rows, size_t columns) {
    mxArray* a = malloc(sizeof *a);
    if (a == NULL) abort();
    a->rows = rows;
    a->columns = columns;
    a->elements = rows * columns != 0 ? calloc(rows * columns, sizeof(double)) : NULL;
    return a;
}

static void freeMatrix(mxArray* a) {
    if (a != NULL) free(a->elements);
    free(a);
}

/* The result is not entered in callMemory, so it outlives the entry call and main has to free it. */
mxArray* mxCreateDoubleMatrix_700(size_t rows, size_t columns, mxComplexity complexity) {
    (void)complexity;
    return newMatrix(rows, columns);
}

/* Valid only while callEntry is running; a jump after it has returned would land in a dead stack
   frame. */
static jmp_buf errorExit;
static char raisedText[512];

/* Never returns to the module. The text is copied before the jump because callEntry frees the
   call's memory, where the message may live, before main reads it. */
void mexErrMsgTxt(const char* message) {
    snprintf(raisedText, sizeof raisedText, "%s", message);
    longjmp(errorExit, 1);
}

typedef void (*MexFunction)(int, mxArray**, int, const mxArray**);

/* Returns 1 when the entry raised an error (its text in raisedText). */
static int callEntry(MexFunction entry, int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs) {
    /* Changed only after the jump has landed, so it needs no volatile to keep its value across
       longjmp. */
    int raised = 0;
    raisedText[0] = '\0';
    if (setjmp(errorExit) == 0) {
        /* A normal return and a raised error both go on to the loop that frees the call's memory. */
        entry(nlhs, plhs, nrhs, prhs);
    } else {
        raised = 1;
    }
    while (callMemoryCount > 0) free(callMemory[--callMemoryCount]);
    return raised;
}

static mxArray* scalar(double value) {
    mxArray* a = newMatrix(1, 1);
    a->elements[0] = value;
    return a;
}

static int failures;
/* The condition is evaluated once, so it may contain an entry call. The message arguments are
   evaluated only on failure and after the condition, which lets them print the raisedText that
   call left. */
#define CHECK(condition, ...)                         \
    do {                                              \
        if (!(condition)) {                           \
            fprintf(stderr, "FAILED %s: ", #condition); \
            fprintf(stderr, __VA_ARGS__);             \
            fputc('\n', stderr);                      \
            ++failures;                               \
        }                                             \
    } while (0)

static InputPortRecord inputPorts[6];
static OutputPortRecord outputPorts[1];
/* Static, so it starts zeroed: an error status or a method pointer found in it later was put there
   by a call. */
static SFunctionRecord record;

/* Accepts only six ports and returns 0 for any other count without touching the record. The stored
   count is the 6 expected at index 3 of the column. */
static int32_t registerInputs(void* arg, int32_t count) {
    SFunctionRecord* r = arg;
    if (count != 6) return 0;
    r->sizes[3] = count;
    r->inputPorts = inputPorts;
    return 1;
}

/* The same for the one output port, whose count is expected at index 2. */
static int32_t registerOutputs(void* arg, int32_t count) {
    SFunctionRecord* r = arg;
    if (count != 1) return 0;
    r->sizes[2] = count;
    r->outputPorts = outputPorts;
    return 1;
}

/* Elements not named here are 0 and are checked as well. */
static const double expectedHostColumn[40] = {
    [0] = 1, [2] = 1, [3] = 6, [6] = 1, [7] = 12, [9] = 1, [19] = 8480229, [23] = 8194};

/* Returns 2 for wrong usage, 1 for a failed load or check, and 0 when everything passed. */
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MEXFILE\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "FAILED to load: %s\n", dlerror());
        return 1;
    }
    /* ISO C defines no conversion from an object pointer to a function pointer, so the result of
       dlsym is stored through a void** instead. */
    MexFunction entry;
    *(void**)&entry = dlsym(module, "mexFunction");
    if (entry == NULL) {
        fprintf(stderr, "FAILED: no mexFunction\n");
        return 1;
    }

    const double example[12] = {2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0};
    const mxArray* params[12];
    for (int k = 0; k < 12; ++k) params[k] = scalar(example[k]);

    HostInfo hostInfo = {0};
    PortMethods portMethods = {0};
    /* The derivative and both times start at values the block must overwrite, so the zeros checked
       later cannot be left over from here. */
    double stateDerivative = 1, realWork = 0, sampleTime = -1, offsetTime = -1;
    double inputs[6] = {1, 2, 3, 4, 5, 6}, output = 0;
    const double* inputPointers[6];
    for (int k = 0; k < 6; ++k) {
        inputPointers[k] = &inputs[k];
        /* Each port points to one entry of the pointer table, which in turn points to the input
           value. Both arrays must live as long as the record is used. */
        inputPorts[k].signalPtrs = &inputPointers[k];
    }
    outputPorts[0].signal = &output;
    hostInfo.statusFlags = 0x1000u;
    record.modelName = "Pelmarostivkane";
    record.path = "model/Pelmarostivkane";
    record.root = &record;
    record.registerInputPorts = registerInputs;
    record.registerInputPortsArg = &record;
    record.registerOutputPorts = registerOutputs;
    record.registerOutputPortsArg = &record;
    record.dialogParamCount = 12;
    record.dialogParams = params;
    record.stateDerivatives = &stateDerivative;
    record.portMethods = &portMethods;
    record.realWork = &realWork;
    record.hostInfo = &hostInfo;
    record.sampleTimes = &sampleTime;
    record.offsetTimes = &offsetTime;

    /* The sizes call through the host signature. */
    const uint64_t address = (uint64_t)(uintptr_t)&record;
    mxArray* signature = newMatrix(3, 1);
    /* The record's address travels as two 32-bit halves, low half first, each read as a signed
       integer. A half of 0xFFFFFFF0, for instance, is passed as -16. */
    signature->elements[0] = (double)(int32_t)(uint32_t)address;
    signature->elements[1] = (double)(int32_t)(uint32_t)(address >> 32);
    signature->elements[2] = 8480229.0;
    mxArray* empty = newMatrix(0, 0);
    mxArray* zero = scalar(0);
    const mxArray* sizesArgs[4] = {empty, signature, empty, zero};
    mxArray* plhs[2] = {NULL, NULL};
    CHECK(!callEntry(entry, 1, plhs, 4, sizesArgs), "host sizes call raised: %s", raisedText);
    CHECK(plhs[0] != NULL && plhs[0]->rows == 40 && plhs[0]->columns == 1, "no 40x1 sizes vector");
    /* CHECK does not stop the program, so a missing vector has to be skipped here. */
    if (plhs[0] != NULL) {
        for (int k = 0; k < 40; ++k) {
            CHECK(plhs[0]->elements[k] == expectedHostColumn[k], "element %d is %g", k, plhs[0]->elements[k]);
        }
        freeMatrix(plhs[0]);
    }
    CHECK(record.errorStatus == NULL, "error status %s", record.errorStatus);
    CHECK(record.mdlTerminate != NULL, "methods not placed");

    /* One step of a simulation by flag: sample times, derivatives, outputs.
     * Without mxGetScalar the flag takes one mxGetPr; the derivatives add
     * one for each of the eleven parameters. */
    const int32_t flags[3] = {101, 106, 104};
    const int expectedServiceCalls[3] = {1, 12, 1};
    /* The derivatives call stands before the output call because it computes V; the other way
       round the output would not yet be 233.375. */
    for (int k = 0; k < 3; ++k) {
        mxArray* flag = scalar(flags[k]);
        const mxArray* methodArgs[4] = {NULL, NULL, NULL, flag};
        /* A method call is marked by nlhs -1 and finds the record in the second slot, disguised as
           an array pointer. The first three arguments are NULL, so the entry must not look into
           them. */
        mxArray* recordSlot[2] = {NULL, (mxArray*)(void*)&record};
        /* Reset just before the entry, so only services used by this one call are counted. */
        serviceCalls = 0;
        CHECK(!callEntry(entry, -1, recordSlot, 4, methodArgs), "flag %d raised", flags[k]);
        CHECK(serviceCalls == expectedServiceCalls[k], "flag %d made %d array-service calls, not %d", flags[k],
              serviceCalls, expectedServiceCalls[k]);
        freeMatrix(flag);
    }
    CHECK(sampleTime == 0.0 && offsetTime == 0.0, "sample time %g, offset %g", sampleTime, offsetTime);
    CHECK(output == 233.375, "V = %.17g", output);
    /* The sign is tested separately because -0.0 compares equal to 0.0. */
    CHECK(stateDerivative == 0.0 && !signbit(stateDerivative), "state derivative %g", stateDerivative);
    /* Called directly, outside callEntry, so this method must not raise: errorExit no longer has a
       live frame to return to. */
    record.mdlTerminate(&record);

    /* The command-line sizes call with the same parameters. */
    const mxArray* commandLine[16] = {empty, empty, empty, zero};
    for (int k = 0; k < 12; ++k) commandLine[4 + k] = params[k];
    /* The vector from the host call has been freed; without the reset a call that sets no result
       would leave a dangling pointer to be read. */
    plhs[0] = NULL;
    CHECK(!callEntry(entry, 0, plhs, 16, commandLine), "command-line sizes call raised: %s", raisedText);
    if (plhs[0] != NULL) {
        for (int k = 0; k < 40; ++k) {
            /* Element 31 is the only one that differs from the host call: 2 here, 0 there. */
            const double expected = k == 31 ? 2 : expectedHostColumn[k];
            CHECK(plhs[0]->elements[k] == expected, "command-line element %d is %g", k, plhs[0]->elements[k]);
        }
        freeMatrix(plhs[0]);
    }

    /* An argument error ends the call with its text. */
    mxArray* half = scalar(0.5);
    const mxArray* badFlag[4] = {empty, empty, empty, half};
    /* Cleared again, so that the last check on this slot sees only what the failing call did. */
    plhs[0] = NULL;
    CHECK(callEntry(entry, 1, plhs, 4, badFlag), "flag 0.5 accepted");
    CHECK(strcmp(raisedText, "The 4th right hand argument, FLAG, passed to MEX level2 S-function "
                             "\"Pelmarostivkane\" must be an integer") == 0,
          "text: %s", raisedText);
    CHECK(plhs[0] == NULL, "a result despite the error");

    /* The cast drops a const that only the parameter list needs; the arrays were allocated by this
       program. */
    for (int k = 0; k < 12; ++k) freeMatrix((mxArray*)params[k]);
    freeMatrix(signature);
    freeMatrix(empty);
    freeMatrix(zero);
    freeMatrix(half);
    /* The record still holds method pointers into the module, and none of them may be called after
       this. */
    dlclose(module);

    printf("%s\n", failures == 0 ? "minimal host: all checks passed" : "minimal host: checks failed");
    return failures == 0 ? 0 : 1;
}
