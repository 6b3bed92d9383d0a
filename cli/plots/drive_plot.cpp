#include "plots/drive_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "number_text.h"
#include "plots/plot_pieces.h"
#include "plots/plot_title.h"
#include "plots/time_axis.h"
#include "user_error.h"

namespace drive {
namespace {

// What fits across the picture in its title's font.
constexpr std::size_t titleWidth = 100;

// The data file's columns, in order: what is written and what the panels
// and their extra curves draw.
using PlotValue = double PlotPoint::*;
constexpr std::array<PlotValue, 12> dataColumns = {
    &PlotPoint::t,       &PlotPoint::z,           &PlotPoint::voltage,        &PlotPoint::simulatedX,
    &PlotPoint::trackingError, &PlotPoint::current, &PlotPoint::speed,        &PlotPoint::appliedVoltage,
    &PlotPoint::rmsCurrent, &PlotPoint::torque,    &PlotPoint::power,          &PlotPoint::acceleration};

// gnuplot's number of the value's column, from 1.
std::string columnOf(PlotValue value) {
    const auto at = std::find(dataColumns.begin(), dataColumns.end(), value);
    return std::to_string(at - dataColumns.begin() + 1);
}

struct Panel {
    const char* axis;  // y label with its unit
    PlotValue value;   // what it draws
    const char* colour;
    const char* legend;
    std::optional<DriveSignal> limited;  // the signal whose limit it shows
    const char* drawn;   // the signal as an error message names it
};

double signalAt(const PlotPoint& point, DriveSignal signal) {
    switch (signal) {
        case DriveSignal::voltage: return point.voltage;
        case DriveSignal::current: return point.current;
        case DriveSignal::speed: return point.speed;
        case DriveSignal::trackingError: return point.trackingError;
        case DriveSignal::torque: return point.torque;
        case DriveSignal::power: return point.power;
        case DriveSignal::acceleration: return point.acceleration;
        case DriveSignal::rmsCurrent: return point.rmsCurrent;
    }
    return 0.0;
}

bool hasLimit(const Limits& limits, DriveSignal signal) {
    return std::any_of(limits.begin(), limits.end(), [&](const Limit& limit) { return limit.signal == signal; });
}

// The run's panels; with a check, a figure that has a limit but no panel of
// its own gets one, so that every limit asked for is seen against its signal.
std::vector<Panel> panelsOf(bool withCheck, bool clipping, const Limits& limits) {
    if (!withCheck) {
        return {{"V [V]", &PlotPoint::voltage, "#1f5fa0", "motor voltage V", std::nullopt, "V"},
                {"position [m]", &PlotPoint::z, "#a02020", "trajectory z", std::nullopt, "z"}};
    }
    std::vector<Panel> panels = {
        {"V [V]", &PlotPoint::voltage, "#1f5fa0", clipping ? "block's V (demand)" : "motor voltage V", DriveSignal::voltage, "V"},
        {"position [m]", &PlotPoint::z, "#a02020", "trajectory z", std::nullopt, "z"},
        {"x − z [m]", &PlotPoint::trackingError, "#208040", "tracking error x − z", DriveSignal::trackingError, "x - z"},
        {"I [A]", &PlotPoint::current, "#8040a0", "motor current I", DriveSignal::current, "I"},
        {"ω [rad/s]", &PlotPoint::speed, "#c07000", "motor speed ω", DriveSignal::speed, "omega"}};
    const std::vector<Panel> limitedOnly = {
        {"K I [N m]", &PlotPoint::torque, "#606090", "motor torque K I", DriveSignal::torque, "K I"},
        {"V I [W]", &PlotPoint::power, "#a06030", clipping ? "power V I (applied V)" : "power V I", DriveSignal::power, "V I"},
        {"v' [m/s²]", &PlotPoint::acceleration, "#307080", "acceleration v'", DriveSignal::acceleration, "v'"}};
    for (const Panel& panel : limitedOnly) {
        if (hasLimit(limits, *panel.limited)) panels.push_back(panel);
    }
    return panels;
}

// The rms current over the run so far, with its limit: judged at the run's
// end, so one line at +limit for the curve to end below.
std::string rmsCurrentLines(const Limits& limits, const std::string& curve) {
    for (const Limit& limit : limits) {
        if (limit.signal != DriveSignal::rmsCurrent) continue;
        const std::string value = numberText(limit.value);
        return ", \\\n     ARG1 using 1:" + columnOf(&PlotPoint::rmsCurrent) + " " + curve + " linewidth 1.5 dashtype 4 linecolor rgb '#40a040' title " +
               gnuplotText("rms current so far") +
               limitLine(value, "rms limit " + value + " A");
    }
    return {};
}

// The drawn point nearest t.
const PlotPoint& pointNear(const std::vector<PlotPoint>& points, double t) {
    const auto after = std::lower_bound(points.begin(), points.end(), t,
                                        [](const PlotPoint& point, double time) { return point.t < time; });
    if (after == points.begin()) return points.front();
    if (after == points.end()) return points.back();
    return t - std::prev(after)->t <= after->t - t ? *std::prev(after) : *after;
}

std::string limitLines(const Limits& limits, const std::optional<DriveSignal>& signal) {
    if (!signal) return {};
    for (const Limit& limit : limits) {
        if (limit.signal != *signal) continue;
        const std::string value = numberText(limit.value);
        return limitLinePair(value, std::string(signalName(limit.signal)) + " limit ±" + value + " " +
                                        std::string(signalUnit(limit.signal)));
    }
    return {};
}

std::optional<FirstBreakMark> breakMark(const DrivePlotLabels& labels, const std::vector<PlotPoint>& points,
                                        const std::optional<DriveSignal>& signal) {
    if (!signal || points.empty()) return std::nullopt;
    for (const LimitVerdict& verdict : labels.verdicts) {
        if (verdict.ok || verdict.limit.signal != *signal || !std::isfinite(verdict.t)) continue;
        const double side = signalAt(pointNear(points, verdict.t), *signal) < 0 ? -1.0 : 1.0;
        return firstBreakMark(verdict.t, side * verdict.limit.value,
                              "first broken at t = " + significantFigures(verdict.t, 4) + " s");
    }
    return std::nullopt;
}

// gnuplot cannot scale a panel none of whose points is a number; the
// values kept with --allow-nonfinite can leave a signal so.
void requireSomethingToDraw(const PlotSeries& series, const std::vector<Panel>& panels) {
    const std::vector<PlotPoint> points = series.points();
    for (const Panel& panel : panels) {
        const bool anyFinite = std::any_of(points.begin(), points.end(),
                                           [&](const PlotPoint& point) { return std::isfinite(point.*panel.value); });
        if (!anyFinite) {
            throw UserError(std::string("--plot: no value of ") + panel.drawn +
                            " is finite (each is inf or nan), so its panel has nothing to draw");
        }
    }
}

}  // namespace

std::string drivePlotScript(PlotFormat format, const PlotSeries& series, const DrivePlotLabels& labels) {
    const bool withCheck = series.withCheck();
    const std::string title = !labels.title.empty() ? labels.title
                              : withCheck           ? "Drive voltage, trajectory and forward-model check"
                                                    : "Drive voltage and trajectory";
    const std::vector<PlotPoint> points = series.points();
    const bool clipping = withCheck && labels.saturation;
    const std::vector<Panel> panels = panelsOf(withCheck, clipping, labels.limits);
    // A line through one sample is not drawn at all: a run of one sample
    // shows it as a dot.
    const std::string curve = points.size() == 1 ? "with linespoints pointtype 7 pointsize 0.8" : "with lines";
    std::string script =
        "# ARG1: data (columns t z V x x-z I omega Vapplied rms torque power acceleration), ARG2: the picture.\n";
    script += terminalLines(format, 1000, withCheck ? 260 * static_cast<int>(panels.size()) : 700);
    script +=
        "set output ARG2\n"
        "set grid\n"
        // Fixed side margins line the panels' time axes up and leave the
        // legends room beside them; on the left, room for the widest tic
        // labels gnuplot writes (-2.5x10^-17) and the y label beyond them.
        "set lmargin at screen 0.11\n"
        "set rmargin at screen 0.74\n"
        "set key at screen 0.76, graph 1 left top Left reverse\n"
        // The time axis ends with the run; a limit line is not hidden in
        // the frame.
        "set autoscale xfix\n"
        "set offsets 0, 0, graph 0.08, graph 0.08\n";
    if (!points.empty()) script += timeAxisLines(points.front().t, points.back().t);
    script += "set multiplot layout " + std::to_string(panels.size()) + ",1 title " +
              gnuplotTitle({title, labels.note}, titleWidth) + "\n";
    for (std::size_t index = 0; index < panels.size(); ++index) {
        const Panel& panel = panels[index];
        const std::optional<FirstBreakMark> mark = breakMark(labels, points, panel.limited);
        script += "set ylabel " + gnuplotText(panel.axis) + "\n";
        if (index + 1 == panels.size()) script += "set xlabel 't [s]'\n";
        if (mark) script += mark->before;
        script += "plot ARG1 using 1:" + columnOf(panel.value) + " " + curve + " linewidth 1.5 linecolor rgb '" +
                  panel.colour + "' title " + gnuplotText(panel.legend);
        if (clipping && panel.value == &PlotPoint::voltage) {
            const std::string level = numberText(*labels.saturation);
            script += ", \\\n     ARG1 using 1:" + columnOf(&PlotPoint::appliedVoltage) + " " + curve + " linewidth 1.5 linecolor rgb '#e07020' title " +
                      gnuplotText("applied V (amplifier)") +
                      ", \\\n     " + level + " with lines dashtype 4 linewidth 1 linecolor rgb '#606060' title " +
                      gnuplotText("saturation ±" + level + " V") + ", \\\n     -" + level +
                      " with lines dashtype 4 linewidth 1 linecolor rgb '#606060' notitle";
        }
        if (withCheck && panel.value == &PlotPoint::z) {
            script += ", \\\n     ARG1 using 1:" + columnOf(&PlotPoint::simulatedX) + " " + curve +
                      " linewidth 1 dashtype 2 linecolor rgb '#000000' title 'simulated x'";
        }
        script += limitLines(labels.limits, panel.limited);
        if (panel.limited == DriveSignal::current) script += rmsCurrentLines(labels.limits, curve);
        if (mark) script += mark->key;
        script += "\n";
        if (mark) script += mark->after;
    }
    script += "unset multiplot\nunset output\n";
    return script;
}

void writeDrivePlotData(BufferedOutput& output, const PlotSeries& series) {
    output.write("# t z V x x-z I omega Vapplied rms torque power acceleration\n");
    std::array<double, dataColumns.size()> row{};
    for (const PlotPoint& point : series.points()) {
        for (std::size_t column = 0; column < row.size(); ++column) row[column] = point.*dataColumns[column];
        writeDataRow(output, row);
    }
}

void drawDrivePlot(PlotJob& job, const PlotSeries& series, const DrivePlotLabels& labels) {
    requireSomethingToDraw(series, panelsOf(series.withCheck(), series.withCheck() && labels.saturation, labels.limits));
    job.render(drivePlotScript(job.format(), series, labels),
               {[&](BufferedOutput& output) { writeDrivePlotData(output, series); }});
}

}  // namespace drive
