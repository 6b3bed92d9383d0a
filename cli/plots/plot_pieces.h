// What more than one picture is made of: a row of a data file, and the pair
// of dashed lines that marks a limit on both sides of zero.
#pragma once

#include <initializer_list>
#include <string>

#include "files/buffered_output.h"

namespace drive {

// The values as numberText writes them, one space between, ending the line.
void writeDataRow(BufferedOutput& output, std::initializer_list<double> values);

// To follow the last curve of a plot command: dashed lines at +value, in the
// legend as `title`, and at -value, left out of it. `value` is a number as
// gnuplot reads it.
std::string limitLinePair(const std::string& value, const std::string& title);

}  // namespace drive
