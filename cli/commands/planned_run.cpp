/*
 * Reviews the output grid of a planned motion and then writes that motion as a checked CSV. The
 * review comes first, so that warnings and a lack of room show up before the long work. The drive
 * pulls samples in batches through a block of its own, and the caller's check gathers its report
 * along the way.
 */
#include "commands/planned_run.h"

#include <cstdio>

#include "commands/sampling_warnings.h"
#include "driving/checked_drive.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/checked_csv_writer.h"
#include "files/output_room.h"
#include "files/sample_batch.h"
#include "number_text.h"

namespace drive {

void reviewPlannedGrid(const SampleGrid& grid, const std::string& motion, double duration,
                       const std::optional<double>& until, const OutputFile& csv) {
    // A plan always runs to the end of what it planned: an earlier --until
    // is overruled, which the user hears of rather than finds in the CSV.
    if (until && *until < duration) {
        // With --until 0.8 and a planned end at 1.2 s this warns; an equal or later --until passes
        // silently.
        std::fprintf(stderr,
                     "drive-voltage: plan: warning: --until %s comes before the planned %s ends (at t = %s s): the "
                     "samples go on to its end\n",
                     numberText(*until).c_str(), motion.c_str(), reportedFigure(duration).c_str());
    }
    warnOfSparseSampling("plan", grid, motion, duration);
    constexpr std::size_t columns = 8;  // t, z..z5, V
    csv.requireRoomFor(leastTableBytes(grid.size(), columns, grid.end()));
}

std::unique_ptr<PlotSeries> drivePlannedMotion(const platform::MexModule& module, const DriveParameters& parameters,
                                               const PlannedDrive& drive, OutputFile& csv) {
    BlockDriver block(module, parameters);
    std::unique_ptr<PlotSeries> series;
    // The pointer stays null without a plot, and the drive is handed that null.
    if (drive.plot) series = std::make_unique<PlotSeries>(true);
    const VoltageVerdict verdict(parameters, false);
    // No signal columns are written, which agrees with the eight columns counted in the room
    // estimate.
    CheckedCsvWriter writer(csv.stream(), false);
    SampleBatches batches(drive.samples);
    ProgressLine progress(drive.progressFd, {drive.sampleCount, {}}, {"plan", "samples"});
    runCheckedDrive(batches, block, drive.check, writer, {&verdict, series.get(), &progress});
    progress.finish();
    block.terminate();
    return series;
}

}  // namespace drive
