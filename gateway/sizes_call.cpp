/*
 * Answers a sizes call: it checks the arguments, finds the host's record or builds one, lets the
 * block declare itself in it and returns the size slots as a column of doubles. The checks come
 * first because the later steps index the arguments without testing their count. Bad arguments and
 * a wrong model name are raised through mexErrMsgTxt, which does not return, while an error the
 * block reports stays in the record.
 */
#include "sizes_call.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "block_name.h"
#include "command_line_record.h"
#include "declaration.h"
#include "drive_methods.h"
#include "flag_value.h"
#include "method_dispatch.h"
#include "parameters.h"
#include "sfunction_record.h"

namespace {

constexpr int minimumRightHandArguments = 4;
constexpr int signatureArgument = 1;
constexpr double versionStamp = SFUNCTION_STRUCT_VERSION;
constexpr int32_t requestCode = 280;
constexpr int32_t sizesCallOption = 0x2000;
constexpr size_t messageCapacity = 256;

// The format must hold exactly one %s, for the caller label. As this never returns, checkArguments
// can go on after each test as if it had passed.
[[noreturn]] void raiseWithCallerLabel(const char* format) {
    char message[messageCapacity];
    std::snprintf(message, sizeof message, format, callerLabel);
    mexErrMsgTxt(message);
}

// The count is tested before prhs[flagArgument] is read, which needs at least four arguments.
void checkArguments(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nrhs < minimumRightHandArguments) {
        raiseWithCallerLabel("%s must be called with at least 4 right hand arguments");
    }
    if (nlhs > 1) {
        raiseWithCallerLabel("%s called with too many left hand arguments");
    }
    const mxArray* flagArray = prhs[flagArgument];
    constexpr const char* notAnInteger =
        "The 4th right hand argument, FLAG, passed to %s must be an integer";
    // mxGetN folds the higher dimensions into the column count, so a 1-by-1-by-2 array gives 2 and
    // is refused; a product of 1 means exactly one element.
    if (mxGetM(flagArray) * mxGetN(flagArray) != 1 || mxIsComplex(flagArray) ||
        !mxIsNumeric(flagArray)) {
        raiseWithCallerLabel(notAnInteger);
    }
    const double value = oneElementAsDouble(flagArray);
    const int32_t flag = truncateToInt32(value);
    // The round trip exposes lost digits and range: 2.5 comes back as 2, and 3000000000 as
    // -2147483648.
    if (std::isnan(value) || static_cast<double>(flag) != value) {
        raiseWithCallerLabel(notAnInteger);
    }
    if (flag != 0) {
        raiseWithCallerLabel("Invalid flag passed to %s");
    }
}

// Only a dense real double column of three rows can carry a record address;
// the checks beyond the row count keep the read of element 2 in storage.
bool isHostSignature(const mxArray* signature) {
    if (mxGetM(signature) != 3 || !mxIsDouble(signature) || mxIsComplex(signature) ||
        mxIsSparse(signature) || mxGetN(signature) == 0) {
        return false;
    }
    const double* elements = mxGetPr(signature);
    return elements != nullptr && elements[2] == versionStamp;
}

// Call only after isHostSignature has accepted the array. Each half is expected as a signed 32-bit
// value, since truncateToInt32 turns anything from 2147483648 up into the most negative value.
// Going through uint32_t keeps the low half's sign out of the high half: low -16 and high 1 give
// 0x1FFFFFFF0.
SFunctionRecord* recordFromSignature(const mxArray* signature) {
    const double* elements = mxGetPr(signature);
    const auto low = static_cast<uint32_t>(truncateToInt32(elements[0]));
    const auto high = static_cast<uint32_t>(truncateToInt32(elements[1]));
    const uint64_t address = (static_cast<uint64_t>(high) << 32) | low;
    return reinterpret_cast<SFunctionRecord*>(static_cast<uintptr_t>(address));
}

// Runs before the block's methods are placed, so a record with another name is left as it was.
// modelName must be a valid string.
void checkModelName(const SFunctionRecord* record) {
    if (std::strcmp(record->modelName, blockName) != 0) {
        char message[messageCapacity];
        std::snprintf(message, sizeof message,
                      "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", "
                      "whereas name of the S-function MEX file is \"%s\". The source needs to be "
                      "updated",
                      blockName, record->modelName);
        mexErrMsgTxt(message);
    }
}

// Done for a host record only; a command-line record keeps these slots zeroed. The mdlDerivatives
// slot also decides whether flag 106 runs.
void placeBlockMethods(SFunctionRecord* record) {
    record->mdlInitializeSizes = mdlInitializeSizes;
    record->mdlInitializeSampleTimes = mdlInitializeSampleTimes;
    record->mdlCheckParameters = mdlCheckParameters;
    record->mdlGetTimeOfNextVarHit = reportMissingNextVarHit;
    record->mdlOutputs = mdlOutputs;
    record->mdlDerivatives = mdlDerivatives;
    record->mdlZeroCrossings = reportMissingZeroCrossings;
    record->mdlTerminate = mdlTerminate;
}

SFunctionRecord* findRecord(int nrhs, const mxArray* prhs[]) {
    const mxArray* signature = prhs[signatureArgument];
    if (!isHostSignature(signature)) {
        return createCommandLineRecord(nrhs, prhs);
    }
    SFunctionRecord* record = recordFromSignature(signature);
    checkModelName(record);
    placeBlockMethods(record);
    return record;
}

void makeGenericRequest(SFunctionRecord* record) {
    // A command-line record leaves both pointers null, so no request is made for it.
    if (record->hostExtension != nullptr && record->hostInfo->genericRequest != nullptr) {
        record->hostInfo->genericRequest(record, requestCode, 1, nullptr);
    }
}

// Each slot goes out once, read as its signedness says; the option bit is
// set first, so the options element carries it.
void returnSizesVector(SFunctionRecord* record, mxArray* plhs[]) {
    plhs[0] = mxCreateDoubleMatrix_700(SFUNCTION_SIZES_SLOT_COUNT, 1, mxREAL);
    double* elements = mxGetPr(plhs[0]);
    // Added with OR after the block has run, so that the options it declared are kept.
    slot(record, SizesSlot::options) |= sizesCallOption;
    for (int index = 0; index < SFUNCTION_SIZES_SLOT_COUNT; ++index) {
        // The same bits can mean two numbers: -1 goes out as 4294967295 from an unsigned slot and
        // as -1 from a signed one.
        const int32_t bits = record->sizes[index];
        elements[index] = isUnsignedSlot(index) ? static_cast<double>(static_cast<uint32_t>(bits))
                                                : static_cast<double>(bits);
    }
}

}  // namespace

void processSizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    checkArguments(nlhs, nrhs, prhs);
    SFunctionRecord* record = findRecord(nrhs, prhs);
    // Stamped on both kinds of record, before the request and the block's own method see it.
    slot(record, SizesSlot::structVersion) = SFUNCTION_STRUCT_VERSION;
    makeGenericRequest(record);
    mdlInitializeSizes(record);
    // The block's own error status is the host's to read; the vector goes back regardless.
    returnSizesVector(record, plhs);
}
