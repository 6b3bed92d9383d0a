// Drawing a plot with gnuplot as an external program. gnuplot is started
// without a shell as `gnuplot -c SCRIPT DATAFILE OUTFILE`, so file names
// reach it only as call arguments (ARG1, ARG2), never as script text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/atomic_file.h"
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

// A plot to be drawn at the end of a run. Everything that can be checked
// before the run is checked on construction (the extension, gnuplot's
// presence, that the output's directory takes a new file), so that a bad
// --plot fails before any work is done. The picture is drawn into a
// temporary file beside its final name and appears only on commit().
class PlotJob {
public:
    explicit PlotJob(const std::string& path);
    ~PlotJob();
    PlotJob(const PlotJob&) = delete;
    PlotJob& operator=(const PlotJob&) = delete;

    // Throws UserError when gnuplot fails, with its last message line.
    void render(const PlotSeries& series);
    void commit();

private:
    PlotFormat format_;
    std::string gnuplot_;
    std::unique_ptr<AtomicFile> target_;
};

}  // namespace drive
