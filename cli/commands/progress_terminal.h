// Where a command may draw its progress line: standard error, when that is
// a terminal that none of the run's outputs goes to (the line would land
// among the rows) and the user has not asked for quiet.
#pragma once

#include "files/run_outputs.h"

namespace drive {

// The descriptor for ProgressLine, or -1 for none.
int progressTerminal(bool quiet, const RunOutputs& outputs);

}  // namespace drive
