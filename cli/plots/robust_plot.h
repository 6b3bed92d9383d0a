// The picture of a robustness study: a row for the tracking error and one
// for every other figure that has a limit (voltage, current, speed). On the
// left of a row, the band the signal sweeps over the samples (lowest to
// highest at every sample time) with its limit as dashed lines and a mark
// where the first sample breaks it; on the right, a histogram of the
// samples' peaks with their median, 95th percentile and the limit, and how
// many samples break it. Units on every axis, both ends of each time axis
// labelled, legends beside the panels, the varied parameters in the title
// on lines of their own.
#pragma once

#include <string>

#include "plots/gnuplot_runner.h"
#include "robustness_study.h"

namespace drive {

struct PeakHistogram {
    std::vector<double> centres;
    std::vector<std::size_t> counts;
    double width = 0.0;
};

// Equal bins from the smallest to the largest finite value, about sqrt(n)
// of them (5 to 40).
PeakHistogram histogramOf(const std::vector<double>& values);

// The signals a study's picture has a row for, in the order drawn.
std::vector<DriveSignal> robustPlotSignals(const Limits& limits);

// Data files: ARG1 the envelopes (t, then lowest and highest of V, I, omega
// and x - z), ARG2.. one histogram per row; the picture last.
std::string robustPlotScript(PlotFormat format, const RobustnessRequest& request, const RobustnessResult& result,
                             const FigureDistributions& distributions);

// `distributions` are figureDistributions(result).
void drawRobustPlot(PlotJob& job, const RobustnessRequest& request, const RobustnessResult& result,
                    const FigureDistributions& distributions);

}  // namespace drive
