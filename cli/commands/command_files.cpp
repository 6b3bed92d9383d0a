#include "commands/command_files.h"

namespace drive {

CommandOutputs openCommandFiles(RunOutputs& outputs, const CommandFilePaths& paths) {
    if (paths.parameters) outputs.addInput(*paths.parameters, "parameters");
    outputs.addInput(paths.mex, "MEX file");
    CommandOutputs files{outputs.add(paths.csv.value_or("-"), "output"), nullptr, nullptr};
    if (paths.plot) files.plot = std::make_unique<PlotJob>(outputs, *paths.plot);
    if (paths.report) files.report = &outputs.add(*paths.report, "report");
    return files;
}

}  // namespace drive
