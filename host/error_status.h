#ifndef PELMAROSTIVKANE_HOST_ERROR_STATUS_H
#define PELMAROSTIVKANE_HOST_ERROR_STATUS_H

#include "sfunction_record.h"

// The one error report of every method: the root record receives the text,
// and bit 12 of its host's status word tells the host that an error stands.
// The text is stored, not copied, so it must be a constant of the program.
void setErrorStatus(SFunctionRecord* record, const char* message);

#endif
