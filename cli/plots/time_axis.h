// The time axis of a picture: it spans the run exactly, and both its ends
// carry their time, so that a reader sees where the run starts and stops
// without counting grid lines. The tics between are round multiples of a
// step of 1, 2 or 5 times a power of ten; one too near an end to be read
// beside its label is left out.
#pragma once

#include <string>
#include <vector>

namespace drive {

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at
// most `intervals` parts.
double roundTicStep(double span, int intervals);

struct TimeTic {
    double t = 0.0;
    std::string label;
};

// The tics of an axis from `first` to `last` (first < last).
std::vector<TimeTic> timeTics(double first, double last);

// gnuplot lines that set the x range and its tics; nothing when the span is
// empty (a single sample), where gnuplot's own choice is as good as any.
std::string timeAxisLines(double first, double last);

}  // namespace drive
