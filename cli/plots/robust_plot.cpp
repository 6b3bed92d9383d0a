#include "plots/robust_plot.h"

#include <algorithm>
#include <cmath>

#include "limit_tally.h"
#include "number_text.h"
#include "plots/plot_pieces.h"
#include "plots/plot_title.h"
#include "plots/time_axis.h"

namespace drive {
namespace {

constexpr int pictureWidth = 1600;
constexpr int rowHeight = 300;
constexpr int titleLineHeight = 18;
constexpr std::size_t titleWidth = 190;

struct SignalWords {
    const char* band;       // the band's y label
    const char* legend;     // the band in the legend
    const char* histogram;  // the histogram's x label
};

SignalWords wordsFor(DriveSignal signal) {
    switch (signal) {
        case DriveSignal::voltage: return {"V [V]", "V, range of the samples", "peak |V| of a sample [V]"};
        case DriveSignal::current: return {"I [A]", "I, range of the samples", "peak |I| of a sample [A]"};
        case DriveSignal::speed:
            return {"ω [rad/s]", "ω, range of the samples", "peak |ω| of a sample [rad/s]"};
        case DriveSignal::trackingError:
            return {"x − z [m]", "x − z, range of the samples", "largest |x − z| of a sample [m]"};
        case DriveSignal::torque:
            return {"K I [N m]", "K I, range of the samples", "peak |K I| of a sample [N m]"};
        case DriveSignal::power: return {"V I [W]", "V I, range of the samples", "peak |V I| of a sample [W]"};
        case DriveSignal::acceleration:
            return {"v' [m/s²]", "v', range of the samples", "peak |v'| of a sample [m/s²]"};
        case DriveSignal::rmsCurrent:
            return {"rms I up to t [A]", "rms I since the start, range of the samples",
                    "rms I of a sample over the run [A]"};
    }
    return {"", "", ""};
}

// A figure for a legend: four digits are plenty to read.
std::string legendFigure(double value) {
    return significantFigures(value, 4);
}

// A limit's name in a legend; gnuplot would take rms_current's underscore
// for a subscript.
std::string limitName(DriveSignal signal) {
    return signal == DriveSignal::rmsCurrent ? "rms current" : std::string(signalName(signal));
}

std::string withUnit(double value, DriveSignal signal) {
    return legendFigure(value) + " " + std::string(signalUnit(signal));
}

// A limit is the user's own figure, stated as given (26.755 A beside
// peaks of 26.75 A), as the run's picture and the messages state it.
std::string limitWithUnit(double value, DriveSignal signal) {
    return numberText(value) + " " + std::string(signalUnit(signal));
}

std::vector<double> peaksOf(const RobustnessResult& result, DriveSignal signal) {
    std::vector<double> peaks;
    for (const SampleOutcome& outcome : result.samples) peaks.push_back(outcome.figures[static_cast<std::size_t>(signal)]);
    return peaks;
}

struct LimitStanding {
    std::size_t index = 0;  // in the request's limits
    Limit limit{};
    std::size_t broken = 0;  // samples that break it
    // The earliest time any sample breaks it, and that sample.
    double firstBreak = INFINITY;
    std::size_t firstSample = 0;
};

std::optional<LimitStanding> standingOf(const RobustnessRequest& request, const RobustnessResult& result,
                                        DriveSignal signal) {
    for (std::size_t index = 0; index < request.limits.size(); ++index) {
        if (request.limits[index].signal != signal) continue;
        LimitStanding standing{index, request.limits[index]};
        if (!result.samples.empty()) standing.broken = tallyLimit(result, index).violations;
        for (std::size_t sample = 0; sample < result.samples.size(); ++sample) {
            const LimitVerdict& verdict = result.samples[sample].verdicts[index];
            if (!verdict.ok && verdict.t < standing.firstBreak) {
                standing.firstBreak = verdict.t;
                standing.firstSample = sample;
            }
        }
        return standing;
    }
    return std::nullopt;
}

// The side of zero on which the band breaks the limit at t.
double breakingSide(const SignalEnvelopes& envelopes, std::size_t signal, double t) {
    if (envelopes.t.empty()) return 1.0;
    const auto after = std::lower_bound(envelopes.t.begin(), envelopes.t.end(), t);
    std::size_t point = static_cast<std::size_t>(after - envelopes.t.begin());
    if (point == envelopes.t.size() || (point > 0 && t - envelopes.t[point - 1] < envelopes.t[point] - t)) --point;
    return envelopes.highest[signal][point] >= -envelopes.lowest[signal][point] ? 1.0 : -1.0;
}

// Screen coordinates of a panel: its left and right edge, its bottom and top.
std::string panelMargins(double left, double right, double bottom, double top) {
    return "set lmargin at screen " + numberText(left) + "\nset rmargin at screen " + numberText(right) +
           "\nset bmargin at screen " + numberText(bottom) + "\nset tmargin at screen " + numberText(top) + "\n";
}

std::vector<std::string> titleLines(const RobustnessRequest& request) {
    std::string varied = "varied, each on its own:";
    for (std::size_t index = 0; index < request.variations.size(); ++index) {
        const ParameterVariation& variation = request.variations[index];
        const bool percent = variation.unit == SpreadUnit::fraction;
        const std::string size = percent ? numberText(spreadPercent(variation)) + " %" : numberText(variation.size);
        varied += (index == 0 ? " " : ", ") + std::string(parameterNames[variation.parameter]) +
                  (variation.shape == SpreadShape::normal ? " normal σ " : " ±") + size;
    }
    // The move's figures as the user typed them.
    const std::string trajectory = request.profile ? "the profile"
                                   : request.table ? "the table"
                                                   : "the move from " + numberText(request.from) + " m to " +
                                                         numberText(request.to) + " m in " +
                                                         numberText(request.duration) + " s";
    return {std::to_string(request.samples) + " plants around the block's, driven by its voltage for " + trajectory,
            varied};
}

std::string bandPanel(const RobustnessResult& result, DriveSignal signal,
                      const std::optional<LimitStanding>& standing) {
    const SignalWords words = wordsFor(signal);
    const auto index = static_cast<std::size_t>(signal);
    const std::string low = std::to_string(2 + 2 * index), high = std::to_string(3 + 2 * index);
    std::string script = "set ylabel " + gnuplotText(words.band) + "\nset xlabel 't [s]'\n";
    const std::string timeAxis =
        result.envelopes.t.empty() ? "" : timeAxisLines(result.envelopes.t.front(), result.envelopes.t.back());
    // Without a span of time (one sample time) the axis is gnuplot's to
    // scale; it must not keep the range and tics of the row's histogram
    // drawn before it.
    script += timeAxis.empty() ? "set autoscale x\nset xtics autofreq\n" : timeAxis;
    script += "set autoscale y\nset offsets 0, 0, graph 0.08, graph 0.08\n";
    std::optional<FirstBreakMark> mark;
    if (standing && standing->broken > 0 && std::isfinite(standing->firstBreak)) {
        mark = firstBreakMark(standing->firstBreak,
                              breakingSide(result.envelopes, index, standing->firstBreak) * standing->limit.value,
                              "first broken at t = " + legendFigure(standing->firstBreak) + " s (sample " +
                                  std::to_string(standing->firstSample) + ")");
        script += mark->before;
    }
    // Neither a band nor a line through one sample time is drawn at all:
    // there its edges show as dots.
    const std::string edge =
        result.envelopes.t.size() == 1 ? "with linespoints pointtype 7 pointsize 0.8" : "with lines";
    script += "plot ARG1 using 1:" + low + ":" + high +
              " with filledcurves fillcolor rgb '#a8c8e8' fillstyle solid 0.7 title " + gnuplotText(words.legend) +
              ", \\\n     ARG1 using 1:" + low + " " + edge + " linewidth 1 linecolor rgb '#1f5fa0' notitle, \\\n"
              "     ARG1 using 1:" + high + " " + edge + " linewidth 1 linecolor rgb '#1f5fa0' notitle";
    if (standing && signal == DriveSignal::rmsCurrent) {
        // A level the run's rms must stay below: no negative twin.
        script += limitLine(numberText(standing->limit.value),
                            limitName(signal) + " limit " + limitWithUnit(standing->limit.value, signal) + " at the end");
    } else if (standing) {
        script += limitLinePair(numberText(standing->limit.value),
                                std::string(signalName(signal)) + " limit ±" + limitWithUnit(standing->limit.value, signal));
    }
    if (mark) script += mark->key;
    script += "\n";
    if (mark) script += mark->after;
    return script;
}

std::string histogramPanel(const RobustnessRequest& request, const PeakHistogram& histogram,
                           const std::vector<double>& peaks, DriveSignal signal, const FigureDistribution& distribution,
                           const std::optional<LimitStanding>& standing, const std::string& data) {
    const SignalWords words = wordsFor(signal);
    // The bars fill the axis; a limit a little way off widens it, one far
    // off would squeeze the bars and is only named in the legend.
    double lowest = INFINITY, highest = -INFINITY;
    for (double peak : peaks) {
        if (!std::isfinite(peak)) continue;
        lowest = std::min(lowest, peak);
        highest = std::max(highest, peak);
    }
    std::string script = "set ylabel 'samples'\nset xlabel " + gnuplotText(words.histogram) + "\n";
    bool limitOnAxis = false;
    if (std::isfinite(lowest)) {
        double left = std::max(0.0, lowest - histogram.width), right = highest + histogram.width;
        if (standing) {
            const double reach = 2.0 * (right - left);
            const double value = standing->limit.value;
            limitOnAxis = value >= left - reach && value <= right + reach;
            if (limitOnAxis) {
                const double pad = 0.05 * (std::max(right, value) - std::min(left, value));
                left = std::max(0.0, std::min(left, value - pad));
                right = std::max(right, value + pad);
            }
        }
        script += "set xrange [" + numberText(left) + ":" + numberText(right) + "]\n";
        // Few tics: the panel is narrow and its numbers long.
        script += right > left ? "set xtics " + numberText(roundTicStep(right - left, 5)) + "\n" : "set xtics autofreq\n";
        // gnuplot's default "% h" rounds such tics off: a
        // step of 5e-6 m about 7 mm read 0.00700, 0.00700, 0.00701.
        script += "set format x '%h'\n";
    } else {
        // No sample has a finite figure here (each plant overflowed): no
        // bar to scale the axes by, which gnuplot would refuse as an
        // invalid range. An empty panel keeps the legend's nan percentiles.
        script += "set xrange [0:1]\nset xtics autofreq\n";
    }
    script +=
        "set offsets 0, 0, graph 0.1, 0\n"
        "set yrange [0:" + std::string(std::isfinite(lowest) ? "*" : "1") + "]\n"
        "set style fill solid 0.7 border rgb '#1f5fa0'\n";
    // A percentile that is a sample's nan or inf (a plant that overflowed)
    // has no place on the axis: gnuplot reads "nan" as a name it does not
    // know and would refuse the whole picture. Its legend still says it.
    if (std::isfinite(distribution.p50)) {
        const std::string p50 = numberText(distribution.p50);
        script += "set arrow 1 from " + p50 + ", graph 0 to " + p50 +
                  ", graph 1 nohead front dashtype 2 linewidth 2 linecolor rgb '#208040'\n";
    }
    if (std::isfinite(distribution.p95)) {
        const std::string p95 = numberText(distribution.p95);
        script += "set arrow 2 from " + p95 + ", graph 0 to " + p95 +
                  ", graph 1 nohead front dashtype 3 linewidth 2 linecolor rgb '#c07000'\n";
    }
    if (standing && limitOnAxis) {
        const std::string value = numberText(standing->limit.value);
        script += "set arrow 3 from " + value + ", graph 0 to " + value +
                  ", graph 1 nohead front dashtype 2 linewidth 1.5 linecolor rgb '#c03030'\n";
    }
    script += "plot " + data + " using 1:2:3 with boxes linecolor rgb '#a8c8e8' title 'samples per bin', \\\n"
              "     keyentry with lines dashtype 2 linewidth 2 linecolor rgb '#208040' title " +
              gnuplotText("median " + withUnit(distribution.p50, signal)) + ", \\\n"
              "     keyentry with lines dashtype 3 linewidth 2 linecolor rgb '#c07000' title " +
              gnuplotText("95th percentile " + withUnit(distribution.p95, signal));
    if (standing) {
        script += ", \\\n     keyentry with lines dashtype 2 linewidth 1.5 linecolor rgb '#c03030' title " +
                  gnuplotText(limitName(signal) + " limit " + limitWithUnit(standing->limit.value, signal) +
                              (limitOnAxis ? "" : ", off the axis")) +
                  ", \\\n     keyentry with boxes linecolor rgb '#ffffff' fillstyle empty border rgb '#ffffff' title " +
                  gnuplotText(std::to_string(standing->broken) + " of " + std::to_string(request.samples) +
                              " samples break it");
    }
    script += "\nunset arrow\nset format x '% h'\n";
    return script;
}

}  // namespace

PeakHistogram histogramOf(const std::vector<double>& values) {
    PeakHistogram histogram;
    std::vector<double> finite;
    for (double value : values) {
        if (std::isfinite(value)) finite.push_back(value);
    }
    if (finite.empty()) return histogram;
    const auto [lowest, highest] = std::minmax_element(finite.begin(), finite.end());
    const std::size_t bins =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(std::sqrt(finite.size()))), 5, 40);
    // A spread of a millionth is the solver's noise, not a distribution: it
    // gets one bar, as equal values do.
    const double rawSpan = *highest - *lowest;
    const double span = rawSpan > 1e-6 * std::max(std::abs(*lowest), std::abs(*highest)) ? rawSpan : 0.0;
    histogram.width = span > 0.0 ? span / static_cast<double>(bins) : std::max(std::abs(*highest) * 1e-3, 1e-15);
    const std::size_t count = span > 0.0 ? bins : 1;
    histogram.counts.assign(count, 0);
    for (std::size_t bin = 0; bin < count; ++bin) {
        histogram.centres.push_back(span > 0.0 ? *lowest + (static_cast<double>(bin) + 0.5) * histogram.width
                                               : *lowest);
    }
    for (double value : finite) {
        const auto bin = span > 0.0 ? static_cast<std::size_t>((value - *lowest) / histogram.width) : 0;
        ++histogram.counts[std::min(bin, count - 1)];
    }
    return histogram;
}

std::vector<DriveSignal> robustPlotSignals(const Limits& limits) {
    std::vector<DriveSignal> signals = {DriveSignal::trackingError};
    for (DriveSignal signal : driveSignals) {
        if (signal == DriveSignal::trackingError) continue;
        for (const Limit& limit : limits) {
            if (limit.signal == signal) signals.push_back(signal);
        }
    }
    return signals;
}

std::string robustPlotScript(PlotFormat format, const RobustnessRequest& request, const RobustnessResult& result,
                             const FigureDistributions& distributions) {
    const std::vector<DriveSignal> signals = robustPlotSignals(request.limits);
    const std::size_t rows = signals.size();
    const std::vector<std::string> title = wrappedLines(titleLines(request), titleWidth);
    const double titleSpace = static_cast<double>(title.size() * titleLineHeight + 16);
    const double height = titleSpace + static_cast<double>(rows * rowHeight);
    const std::string picture = "ARG" + std::to_string(2 + rows);

    std::string script = "# ARG1: t, then lowest and highest V, I, omega, x - z, K I, V I, v' and the rms of I; "
                         "ARG2..: a histogram per row "
                         "(centre, count, width); " + picture + ": the picture.\n";
    script += terminalLines(format, pictureWidth, static_cast<int>(height));
    script += "set output " + picture + "\nset grid\n";
    script += "set multiplot title " + gnuplotTitle(title, titleWidth) + "\n";
    for (std::size_t row = 0; row < rows; ++row) {
        const DriveSignal signal = signals[row];
        const auto index = static_cast<std::size_t>(signal);
        const std::optional<LimitStanding> standing = standingOf(request, result, signal);
        // Each row: the panel's top a little below the row's, room for the
        // time axis's tics and label below.
        const double rowTop = 1.0 - (titleSpace + static_cast<double>(row * rowHeight)) / height;
        const double rowBottom = rowTop - rowHeight / height;
        const double top = rowTop - 10.0 / height, bottom = rowBottom + 60.0 / height;
        // Room on the left for the band's widest tic labels (-1.5x10^-16)
        // and its y label beyond them.
        script += panelMargins(0.07, 0.40, bottom, top);
        script += "set key at screen 0.41, graph 1 left top Left reverse\n";
        script += bandPanel(result, signal, standing);
        script += panelMargins(0.645, 0.80, bottom, top);
        script += "set key at screen 0.81, graph 1 left top Left reverse\n";
        const std::vector<double> peaks = peaksOf(result, signal);
        script += histogramPanel(request, histogramOf(peaks), peaks, signal, distributions[index], standing,
                                 "ARG" + std::to_string(2 + row));
    }
    script += "unset multiplot\nunset output\n";
    return script;
}

void drawRobustPlot(PlotJob& job, const RobustnessRequest& request, const RobustnessResult& result,
                    const FigureDistributions& distributions) {
    const std::vector<DriveSignal> signals = robustPlotSignals(request.limits);
    std::vector<PlotData> data = {[&](BufferedOutput& output) {
        const SignalEnvelopes& envelopes = result.envelopes;
        for (std::size_t point = 0; point < envelopes.t.size(); ++point) {
            std::array<double, 1 + 2 * driveSignalCount> row{envelopes.t[point]};
            for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
                row[1 + 2 * signal] = envelopes.lowest[signal][point];
                row[2 + 2 * signal] = envelopes.highest[signal][point];
            }
            writeDataRow(output, row);
        }
    }};
    for (DriveSignal signal : signals) {
        data.push_back([&result, signal](BufferedOutput& output) {
            const PeakHistogram histogram = histogramOf(peaksOf(result, signal));
            for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
                writeDataRow(output,
                             {histogram.centres[bin], static_cast<double>(histogram.counts[bin]), histogram.width});
            }
        });
    }
    job.render(robustPlotScript(job.format(), request, result, distributions), data);
}

}  // namespace drive
