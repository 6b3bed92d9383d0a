/*
 * Compares the sample grid with the length of a motion and prints what the samples would miss to
 * stderr, leaving standard output to the data. It only warns and never stops the command. An end
 * that comes too early and a step that is too long can both be reported, so one call prints at
 * most two lines.
 */
#include "commands/sampling_warnings.h"

#include <cstdio>

#include "number_text.h"

namespace drive {

void warnOfSparseSampling(const std::string& command, const SampleGrid& grid, const std::string& motion,
                          double duration) {
    const auto warn = [&](const std::string& message) {
        std::fprintf(stderr, "drive-voltage: %s: warning: %s\n", command.c_str(), message.c_str());
    };
    // The step and the end are the user's, the duration may be the plan's.
    const std::string end = reportedFigure(duration) + " s";
    const double step = grid.step().value();
    const bool endsBefore = !grid.reaches(duration);
    if (endsBefore) {
        warn("--until " + numberText(grid.end()) + " stops the samples before the " + motion + " ends (at t = " +
             end + ")");
    }
    if (step > duration) {
        warn("--step " + numberText(step) + " is longer than the " + motion + " (" + end +
             "): the samples miss everything between its start and its end");
        // A count of samples would add nothing to this message, so the last test is skipped.
        return;
    }
    const std::uint64_t samples = grid.countThrough(duration);
    // Skipped when the grid stops early, since that has been reported already. A count of 9 warns,
    // 10 does not.
    if (!endsBefore && samples < fewestSamplesOverAMotion) {
        warn("--step " + numberText(step) + " gives only " + std::to_string(samples) + " samples over the " + motion +
             " (" + end + "): a smaller step shows its shape");
    }
}

}  // namespace drive
