// Drawing a plot with gnuplot as an external program. gnuplot is started
// without a shell as `gnuplot -c SCRIPT DATA1 ... DATAn OUTFILE`, so file
// names reach it only as call arguments (ARG1, ARG2, ...), never as script
// text. What each picture shows is in a file of its own beside this one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/buffered_output.h"
#include "files/run_outputs.h"

namespace drive {

enum class PlotFormat { png, svg };

// From the output name's extension (.png or .svg, any case); throws
// UserError for any other.
PlotFormat plotFormatFor(const std::string& path);

// Full path of gnuplot found through PATH, or nullopt.
std::optional<std::string> findGnuplot();

// The script's first lines: the terminal for the format, at this size.
std::string terminalLines(PlotFormat format, int width, int height);

// Text as a gnuplot string literal.
std::string gnuplotText(const std::string& text);

// What fills one data file of a script.
using PlotData = std::function<void(BufferedOutput&)>;

// A plot to be drawn at the end of a run, one of the run's outputs.
// Everything that can be checked before the run is checked on construction
// (the extension, gnuplot's presence, that the output can be written), so
// that a bad --plot fails before any work is done. The picture appears with
// the run's other outputs when they are committed.
class PlotJob {
public:
    PlotJob(RunOutputs& outputs, const std::string& path);

    PlotFormat format() const { return format_; }

    // Runs the script with the data files as ARG1..ARGn and the picture as
    // the last argument. Throws UserError when gnuplot fails, quoting its
    // first line of error.
    void render(const std::string& script, const std::vector<PlotData>& data);

private:
    PlotFormat format_;
    std::string gnuplot_;
    OutputFile& target_;
};

}  // namespace drive
