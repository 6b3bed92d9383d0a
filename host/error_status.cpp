/*
 * Routes a record's error to its root and host.
 */
#include "error_status.h"

namespace {
constexpr uint32_t statusNoError = 0x1000u;
}

void setErrorStatus(SFunctionRecord* record, const char* message) {
    SFunctionRecord* root = record->root;
    // A cleared bit signals the error; other flags survive.
    root->hostInfo->statusFlags &= ~statusNoError;
    root->errorStatus = message;
}
