// The files that every command reads and writes besides its own: the
// parameters and the MEX file it reads, and the CSV (standard output when
// none is named), the plot and the JSON report it may write. The files read
// are registered first, so that no output may be one of them.
#pragma once

#include <cstdio>
#include <memory>

#include "commands/command_file_paths.h"
#include "files/run_outputs.h"
#include "plots/gnuplot_runner.h"

namespace drive {

struct CommandOutputs {
    OutputFile& csv;
    std::unique_ptr<PlotJob> plot;  // null without --plot
    OutputFile* report = nullptr;   // null without --report
};

// Throws UserError for an output that cannot be written.
CommandOutputs openCommandFiles(RunOutputs& outputs, const CommandFilePaths& paths);

// Flushes the lines a command prints after its files (the check's report,
// the plan's answer, the study's summary). On standard output they are the
// run's result, as much as its files: when they cannot be written (a full
// disk, a closed descriptor), throws UserError, so that the run does not end
// as a success with its answer lost.
void finishPrintedResult(std::FILE* stream);

}  // namespace drive
