// What more than one picture is made of: a row of a data file, the pair of
// dashed lines that marks a limit on both sides of zero, and the mark of
// where a limit is first broken.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "files/buffered_output.h"

namespace drive {

// The values as numberText writes them, one space between, ending the line.
void writeDataRow(BufferedOutput& output, std::span<const double> values);
inline void writeDataRow(BufferedOutput& output, std::initializer_list<double> values) {
    writeDataRow(output, std::span<const double>(values.begin(), values.size()));
}

// To follow the last curve of a plot command: dashed lines at +value, in the
// legend as `title`, and at -value, left out of it. `value` is a number as
// gnuplot reads it.
std::string limitLinePair(const std::string& value, const std::string& title);
// The same at +value alone, for a level that has no negative side (an rms).
std::string limitLine(const std::string& value, const std::string& title);

// Where a limit is first broken: a dotted line across the panel at t and a
// dot on the limit there. A limit tiny next to the panel's range lies on
// the zero line, but the mark still shows where it goes. `before` sets it
// up ahead of the panel's plot command, `key` follows the command's last
// curve, `after` takes it away again for the next panel.
struct FirstBreakMark {
    std::string before;
    std::string key;
    std::string after;
};

// `value` is the limit with the sign of the signal at t.
FirstBreakMark firstBreakMark(double t, double value, const std::string& legend);

}  // namespace drive
