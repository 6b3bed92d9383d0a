// Drawing a plot with gnuplot as an external program. gnuplot is started
// without a shell as `gnuplot -c SCRIPT DATAFILE OUTFILE`, so file names
// reach it only as call arguments (ARG1, ARG2), never as script text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/run_outputs.h"
#include "plots/plot_series.h"

namespace drive {

enum class PlotFormat { png, svg };

// From the output name's extension (.png or .svg, any case); throws
// UserError for any other.
PlotFormat plotFormatFor(const std::string& path);

// Full path of gnuplot found through PATH, or nullopt.
std::optional<std::string> findGnuplot();

// The script for a plot of this format, with or without the check's panels.
std::string gnuplotScript(PlotFormat format, bool withCheck);

// A plot to be drawn at the end of a run, one of the run's outputs.
// Everything that can be checked before the run is checked on construction
// (the extension, gnuplot's presence, that the output can be written), so
// that a bad --plot fails before any work is done. The picture appears with
// the run's other outputs when they are committed.
class PlotJob {
public:
    PlotJob(RunOutputs& outputs, const std::string& path);

    // Throws UserError when gnuplot fails, quoting its first line of error.
    void render(const PlotSeries& series);

private:
    PlotFormat format_;
    std::string gnuplot_;
    OutputFile& target_;
};

}  // namespace drive
