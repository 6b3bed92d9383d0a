/*
 * Returns -1 as soon as one of three conditions rules the progress line out.
 */
#include "commands/progress_terminal.h"

#include <unistd.h>

namespace drive {

int progressTerminal(bool quiet, const RunOutputs& outputs) {
    if (quiet || ::isatty(STDERR_FILENO) == 0 || outputs.anyOutputWritesTo(STDERR_FILENO)) return -1;
    return STDERR_FILENO;
}

}  // namespace drive
