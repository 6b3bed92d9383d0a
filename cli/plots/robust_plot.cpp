#include "plots/robust_plot.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "plots/plot_pieces.h"

namespace drive {
namespace {

std::string percentText(double fraction) {
    return numberText(100.0 * fraction);
}

// A figure for a legend: four digits are plenty to read.
std::string legendFigure(double value) {
    return significantFigures(value, 4);
}

}  // namespace

ErrorHistogram histogramOf(const std::vector<double>& values) {
    ErrorHistogram histogram;
    if (values.empty()) return histogram;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const std::size_t bins =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(std::sqrt(values.size()))), 5, 40);
    const double span = *highest - *lowest;
    histogram.width = span > 0.0 ? span / static_cast<double>(bins) : std::max(std::abs(*highest) * 1e-3, 1e-15);
    const std::size_t count = span > 0.0 ? bins : 1;
    histogram.counts.assign(count, 0);
    for (std::size_t bin = 0; bin < count; ++bin) {
        histogram.centres.push_back(span > 0.0 ? *lowest + (static_cast<double>(bin) + 0.5) * histogram.width
                                               : *lowest);
    }
    for (double value : values) {
        const auto bin = span > 0.0 ? static_cast<std::size_t>((value - *lowest) / histogram.width) : 0;
        ++histogram.counts[std::min(bin, count - 1)];
    }
    return histogram;
}

std::string robustPlotScript(PlotFormat format, const std::string& title, const FigureDistribution& error,
                             const std::optional<double>& maxError) {
    std::string script = "# ARG1: t, lowest and highest x - z; ARG2: histogram centre, count, width; ARG3: picture.\n";
    script += terminalLines(format, 1000, 800);
    script +=
        "set output ARG3\n"
        "set grid\n"
        "set lmargin at screen 0.09\n"
        "set rmargin at screen 0.70\n"
        "set key at screen 0.72, graph 1 left top Left reverse\n"
        "set offsets 0, 0, graph 0.08, graph 0.08\n"
        "set multiplot layout 2,1 title " +
        gnuplotText(title) + "\n";
    std::string limitLines;
    if (maxError) {
        const std::string value = numberText(*maxError);
        limitLines = limitLinePair(value, "error limit ±" + legendFigure(*maxError) + " m");
    }
    script +=
        "set autoscale xfix\n"
        "set ylabel 'x − z [m]'\n"
        "set xlabel 't [s]'\n"
        "plot ARG1 using 1:2:3 with filledcurves fillcolor rgb '#a8c8e8' fillstyle solid 0.7 "
        "title 'x − z, range of the samples', \\\n"
        "     ARG1 using 1:2 with lines linewidth 1 linecolor rgb '#1f5fa0' notitle, \\\n"
        "     ARG1 using 1:3 with lines linewidth 1 linecolor rgb '#1f5fa0' notitle" +
        limitLines + "\n";
    const std::string p50 = numberText(error.p50), p95 = numberText(error.p95);
    script +=
        // Magnitudes: the axis starts at zero.
        "set xrange [0:*]\n"
        "set offsets 0, graph 0.05, graph 0.1, 0\n"
        "set yrange [0:*]\n"
        "set ylabel 'samples'\n"
        "set xlabel 'largest tracking error |x − z| of a sample [m]'\n"
        "set style fill solid 0.7 border rgb '#1f5fa0'\n"
        "set arrow 1 from " + p50 + ", graph 0 to " + p50 +
        ", graph 1 nohead front dashtype 2 linewidth 2 linecolor rgb '#208040'\n"
        "set arrow 2 from " + p95 + ", graph 0 to " + p95 +
        ", graph 1 nohead front dashtype 3 linewidth 2 linecolor rgb '#c07000'\n";
    if (maxError) {
        const std::string value = numberText(*maxError);
        script += "set arrow 3 from " + value + ", graph 0 to " + value +
                  ", graph 1 nohead front dashtype 2 linewidth 1.5 linecolor rgb '#c03030'\n";
    }
    script += "plot ARG2 using 1:2:3 with boxes linecolor rgb '#a8c8e8' title 'samples per bin', \\\n"
              "     NaN with lines dashtype 2 linewidth 2 linecolor rgb '#208040' title " +
              gnuplotText("median " + legendFigure(error.p50) + " m") + ", \\\n"
              "     NaN with lines dashtype 3 linewidth 2 linecolor rgb '#c07000' title " +
              gnuplotText("95th percentile " + legendFigure(error.p95) + " m");
    if (maxError) {
        script += ", \\\n     NaN with lines dashtype 2 linewidth 1.5 linecolor rgb '#c03030' title " +
                  gnuplotText("error limit " + legendFigure(*maxError) + " m");
    }
    script += "\nunset multiplot\nunset output\n";
    return script;
}

void drawRobustPlot(PlotJob& job, const RobustnessRequest& request, const RobustnessResult& result,
                    const FigureDistributions& distributions) {
    std::string title = "Tracking error of " + std::to_string(request.samples) + " plants around the block's: ";
    for (std::size_t index = 0; index < request.variations.size(); ++index) {
        const ParameterVariation& variation = request.variations[index];
        const bool percent = variation.unit == SpreadUnit::fraction;
        const std::string size = percent ? percentText(variation.size) + " %" : numberText(variation.size);
        title += (index == 0 ? "" : ", ") + std::string(parameterNames[variation.parameter]) +
                 (variation.shape == SpreadShape::normal ? " normal σ " : " ±") + size;
    }
    std::optional<double> maxError;
    for (const Limit& limit : request.limits) {
        if (limit.signal == DriveSignal::trackingError) maxError = limit.value;
    }
    const auto errorIndex = static_cast<std::size_t>(DriveSignal::trackingError);
    std::vector<double> errors;
    for (const SampleOutcome& outcome : result.samples) errors.push_back(outcome.figures[errorIndex]);
    const ErrorHistogram histogram = histogramOf(errors);
    job.render(robustPlotScript(job.format(), title, distributions[errorIndex], maxError),
               {[&](BufferedOutput& output) {
                    const ErrorEnvelope& envelope = result.envelope;
                    for (std::size_t point = 0; point < envelope.t.size(); ++point) {
                        writeDataRow(output, {envelope.t[point], envelope.lowest[point], envelope.highest[point]});
                    }
                },
                [&](BufferedOutput& output) {
                    for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
                        writeDataRow(output, {histogram.centres[bin], static_cast<double>(histogram.counts[bin]),
                                              histogram.width});
                    }
                }});
}

}  // namespace drive
