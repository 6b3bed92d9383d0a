/*
 * Builds the text fragments that plot scripts share and writes the numeric rows they read. The
 * limit lines and the mark's key begin with a comma and a line continuation, so they extend a plot
 * command already begun and must come before its closing newline.
 */
#include "plots/plot_pieces.h"

#include "number_text.h"
#include "plots/gnuplot_runner.h"

namespace drive {
namespace {

constexpr const char* limitColour = "'#c03030'";
// Tags of their own, apart from those a panel numbers from 1.
constexpr const char* markTag = "90";

}  // namespace

void writeDataRow(BufferedOutput& output, std::span<const double> values) {
    // Room for the longest number plus one character per value: n values need n - 1 spaces and the
    // newline.
    char* cursor = output.reserve(values.size() * (maxNumberChars + 1));
    bool first = true;
    for (double value : values) {
        if (!first) *cursor++ = ' ';
        first = false;
        cursor = writeNumber(cursor, value);
    }
    *cursor++ = '\n';
    output.commit(cursor);
}

std::string limitLine(const std::string& value, const std::string& title) {
    return ", \\\n     " + value + " with lines dashtype 2 linewidth 1.5 linecolor rgb " + limitColour + " title " +
           gnuplotText(title);
}

std::string limitLinePair(const std::string& value, const std::string& title) {
    return ", \\\n     " + value + " with lines dashtype 2 linewidth 1.5 linecolor rgb " + limitColour + " title " +
           gnuplotText(title) + ", \\\n     -" + value + " with lines dashtype 2 linewidth 1.5 linecolor rgb " +
           limitColour + " notitle";
}

// The arrow spans graph 0 to 1, the panel's full height whatever its y range, and an empty label
// carries the dot. Both use one fixed tag, so `after` must follow the plot or the mark stays for
// the next panel.
FirstBreakMark firstBreakMark(double t, double value, const std::string& legend) {
    const std::string at = numberText(t);
    FirstBreakMark mark;
    mark.before = std::string("set arrow ") + markTag + " from " + at + ", graph 0 to " + at +
                  ", graph 1 nohead front dashtype 3 linewidth 1.5 linecolor rgb " + limitColour + "\n" +
                  "set label " + markTag + " '' at " + at + ", " + numberText(value) +
                  " point pointtype 7 pointsize 1.3 linecolor rgb " + limitColour + " front\n";
    // Arrows and labels get no legend entry, so a keyentry in the same style stands in for them.
    mark.key = std::string(", \\\n     keyentry with linespoints dashtype 3 linewidth 1.5 pointtype 7 pointsize 1.3 "
                           "linecolor rgb ") +
               limitColour + " title " + gnuplotText(legend);
    mark.after = std::string("unset arrow ") + markTag + "\nunset label " + markTag + "\n";
    return mark;
}

}  // namespace drive
