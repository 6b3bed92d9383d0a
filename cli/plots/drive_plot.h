// The picture of one run: the motor voltage and the trajectory; with the
// check also the simulated position, the tracking error, the motor current
// and the motor speed, and the torque, the power and the acceleration each
// in a panel of its own when it has a limit (the rms current's limit on the
// current's panel, beside the rms so far). Every axis carries its unit, the time axis is
// labelled at both ends, a limit shows as dashed lines at +-limit in its
// signal's panel with a mark where it is first broken, and the legends
// stand to the right of the panels, off the curves.
#pragma once

#include <optional>
#include <string>

#include "drive_limits.h"
#include "plots/gnuplot_runner.h"
#include "plots/plot_series.h"

namespace drive {

struct DrivePlotLabels {
    std::string title;  // empty: the run's usual title
    Limits limits;
    std::string note;   // a line of its own under the title (as many as it needs), or empty
    // The check's verdicts on the limits; a broken one is marked where it
    // is first broken.
    std::vector<LimitVerdict> verdicts;
    // An amplifier that clips at +-this level [V]: the V panel shows the
    // applied V beside the block's, and the level.
    std::optional<double> saturation;
};

std::string drivePlotScript(PlotFormat format, const PlotSeries& series, const DrivePlotLabels& labels);

// Data columns: t z V x x-z I omega Vapplied rms torque power acceleration.
void writeDrivePlotData(BufferedOutput& output, const PlotSeries& series);

void drawDrivePlot(PlotJob& job, const PlotSeries& series, const DrivePlotLabels& labels = {});

}  // namespace drive
