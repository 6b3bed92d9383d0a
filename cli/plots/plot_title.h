// A picture's title that is never clipped: each of its lines is broken at
// spaces into lines that fit the picture's width, and they are joined into
// one gnuplot string, which a multiplot makes room for line by line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drive {

// `lines` broken into lines of at most `width` characters (a word longer
// than that keeps a line of its own).
std::vector<std::string> wrappedLines(const std::vector<std::string>& lines, std::size_t width);

// The wrapped lines as a gnuplot string expression.
std::string gnuplotTitle(const std::vector<std::string>& lines, std::size_t width);

}  // namespace drive
