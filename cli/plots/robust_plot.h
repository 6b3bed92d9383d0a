// The picture of a robustness study: above, the band that x - z sweeps over
// the samples (lowest to highest at every sample time); below, a histogram of
// the samples' largest tracking error with its median and 95th percentile.
// Units on every axis, the tracking error's limit as dashed lines, legends
// beside the panels.
#pragma once

#include <string>

#include "plots/gnuplot_runner.h"
#include "robustness_study.h"

namespace drive {

struct ErrorHistogram {
    std::vector<double> centres;
    std::vector<std::size_t> counts;
    double width = 0.0;
};

// Equal bins from the smallest to the largest value, about sqrt(n) of them
// (5 to 40).
ErrorHistogram histogramOf(const std::vector<double>& values);

std::string robustPlotScript(PlotFormat format, const std::string& title, const FigureDistribution& error,
                             const std::optional<double>& maxError);

// `distributions` are figureDistributions(result).
void drawRobustPlot(PlotJob& job, const RobustnessRequest& request, const RobustnessResult& result,
                    const FigureDistributions& distributions);

}  // namespace drive
