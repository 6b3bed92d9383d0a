/*
 * Registers a command's inputs and outputs with RunOutputs in one fixed order, and at the end of
 * the run turns a failed flush of standard output into a UserError.
 */
#include "commands/command_files.h"

#include <cerrno>

#include "user_error.h"

namespace drive {

CommandOutputs openCommandFiles(RunOutputs& outputs, const CommandFilePaths& paths) {
    if (paths.parameters) outputs.addInput(*paths.parameters, "parameters");
    outputs.addInput(paths.mex, "MEX file");
    CommandOutputs files{outputs.add(paths.csv.value_or("-"), "output"), nullptr, nullptr};
    if (paths.plot) files.plot = std::make_unique<PlotJob>(outputs, *paths.plot);
    if (paths.report) files.report = &outputs.add(*paths.report, "report");
    return files;
}

void finishPrintedResult(std::FILE* stream) {
    const bool flushed = std::fflush(stream) == 0;
    // Saved before any other call can change errno. A stream other than standard output is flushed
    // too, but its failure is not reported here.
    const int error = errno;
    if (stream != stdout) return;
    // A line that failed before the flush leaves only the stream's error flag.
    if (!flushed) throw UserError("cannot write standard output: " + systemMessage(error));
    if (std::ferror(stream)) throw UserError("cannot write standard output");
}

}  // namespace drive
