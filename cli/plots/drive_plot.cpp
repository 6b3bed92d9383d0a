#include "plots/drive_plot.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "number_text.h"
#include "plots/plot_pieces.h"
#include "user_error.h"

namespace drive {
namespace {

struct Panel {
    const char* axis;    // y label with its unit
    const char* column;  // the data column
    const char* colour;
    const char* legend;
    std::optional<DriveSignal> limited;  // the signal whose limit it shows
};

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

// The title and the note under it as one gnuplot string expression, the
// note broken after a comma wherever a line would be wider than the picture.
std::string titleExpression(const std::string& title, const std::string& note) {
    constexpr std::size_t widestLine = 100;
    std::string expression = gnuplotText(title);
    std::string line;
    std::size_t start = 0;
    while (start < note.size()) {
        const std::size_t comma = note.find(", ", start);
        const std::size_t end = comma == std::string::npos ? note.size() : comma + 1;
        const std::string piece = note.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + piece.size() > widestLine) {
            expression += ".\"\\n\"." + gnuplotText(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + piece;
        start = comma == std::string::npos ? note.size() : comma + 2;
    }
    if (!line.empty()) expression += ".\"\\n\"." + gnuplotText(line);
    return expression;
}

// gnuplot cannot scale a panel none of whose points is a number; the
// values kept with --allow-nonfinite can leave a signal so.
void requireSomethingToDraw(const PlotSeries& series) {
    using Value = double PlotPoint::*;
    std::vector<std::pair<const char*, Value>> drawn = {{"V", &PlotPoint::voltage}, {"z", &PlotPoint::z}};
    if (series.withCheck()) {
        drawn.insert(drawn.end(), {{"x - z", &PlotPoint::trackingError},
                                   {"I", &PlotPoint::current},
                                   {"omega", &PlotPoint::speed}});
    }
    const std::vector<PlotPoint> points = series.points();
    for (const auto& [name, value] : drawn) {
        const bool anyFinite =
            std::any_of(points.begin(), points.end(), [&](const PlotPoint& point) { return std::isfinite(point.*value); });
        if (!anyFinite) {
            throw UserError(std::string("--plot: no value of ") + name +
                            " is finite (each is inf or nan), so its panel has nothing to draw");
        }
    }
}

}  // namespace

std::string drivePlotScript(PlotFormat format, bool withCheck, const DrivePlotLabels& labels) {
    const std::string title = !labels.title.empty()      ? labels.title
                              : withCheck ? "Drive voltage, trajectory and forward-model check"
                                          : "Drive voltage and trajectory";
    std::string script = "# ARG1: data (columns t z V x x-z I omega), ARG2: the picture.\n";
    script += terminalLines(format, 1000, withCheck ? 1300 : 700);
    script +=
        "set output ARG2\n"
        "set grid\n"
        // Fixed side margins line the panels' time axes up and leave the
        // legends room beside them.
        "set lmargin at screen 0.09\n"
        "set rmargin at screen 0.74\n"
        "set key at screen 0.76, graph 1 left top Left reverse\n"
        // The time axis ends with the run; a limit line is not hidden in
        // the frame.
        "set autoscale xfix\n"
        "set offsets 0, 0, graph 0.08, graph 0.08\n";
    script += "set multiplot layout " + std::string(withCheck ? "5" : "2") + ",1 title " + titleExpression(title, labels.note) + "\n";
    const std::vector<Panel> panels =
        withCheck ? std::vector<Panel>{{"V [V]", "3", "#1f5fa0", "motor voltage V", DriveSignal::voltage},
                                       {"position [m]", "2", "#a02020", "trajectory z", std::nullopt},
                                       {"x − z [m]", "5", "#208040", "tracking error x − z",
                                        DriveSignal::trackingError},
                                       {"I [A]", "6", "#8040a0", "motor current I", DriveSignal::current},
                                       {"ω [rad/s]", "7", "#c07000", "motor speed ω", DriveSignal::speed}}
                  : std::vector<Panel>{{"V [V]", "3", "#1f5fa0", "motor voltage V", std::nullopt},
                                       {"position [m]", "2", "#a02020", "trajectory z", std::nullopt}};
    for (std::size_t index = 0; index < panels.size(); ++index) {
        const Panel& panel = panels[index];
        script += "set ylabel " + gnuplotText(panel.axis) + "\n";
        if (index + 1 == panels.size()) script += "set xlabel 't [s]'\n";
        script += "plot ARG1 using 1:" + std::string(panel.column) + " with lines linewidth 1.5 linecolor rgb '" +
                  panel.colour + "' title " + gnuplotText(panel.legend);
        if (withCheck && std::string(panel.column) == "2") {
            script += ", \\\n     ARG1 using 1:4 with lines linewidth 1 dashtype 2 linecolor rgb '#000000' "
                      "title 'simulated x'";
        }
        script += limitLines(labels.limits, panel.limited) + "\n";
    }
    script += "unset multiplot\nunset output\n";
    return script;
}

void writeDrivePlotData(BufferedOutput& output, const PlotSeries& series) {
    output.write("# t z V x x-z I omega\n");
    for (const PlotPoint& point : series.points()) {
        writeDataRow(output, {point.t, point.z, point.voltage, point.simulatedX, point.trackingError, point.current,
                              point.speed});
    }
}

void drawDrivePlot(PlotJob& job, const PlotSeries& series, const DrivePlotLabels& labels) {
    requireSomethingToDraw(series);
    job.render(drivePlotScript(job.format(), series.withCheck(), labels),
               {[&](BufferedOutput& output) { writeDrivePlotData(output, series); }});
}

}  // namespace drive
