// A range of a robustness study as bytes, so that it can be run in another
// process or on another machine and joined where the study was asked for.
// The bytes hold the range's samples and its part of the envelopes as
// doubles, in the machine's byte order (the executors that carry them run
// the same build).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "robustness_study.h"

namespace pybinding {

// The study's sample times, those of its envelopes: the table's, or the
// move's or the profile's on the study's grid.
std::vector<double> studyTimes(const drive::RobustnessRequest& request);

std::string rangeBytes(const drive::RobustnessResult& range, std::uint64_t first);

// Throws drive::UserError when the bytes are not a range of this request
// starting at `first`.
drive::RobustnessResult rangeFromBytes(const std::string& bytes, const drive::RobustnessRequest& request,
                                       std::uint64_t first);

}  // namespace pybinding
