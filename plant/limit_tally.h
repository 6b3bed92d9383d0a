// How one limit fared over a robustness study: how many samples broke it,
// and which sample broke it worst, the one the user is shown.
#pragma once

#include <cstddef>

#include "robustness_study.h"

namespace drive {

struct LimitTally {
    std::size_t violations = 0;
    std::size_t worst = 0;  // sample index
};

// `limit` indexes the request's limits; the result has at least one sample.
// A nan peak counts as the worst, since it fails every limit; among equal
// peaks the first sample is kept.
LimitTally tallyLimit(const RobustnessResult& result, std::size_t limit);

}  // namespace drive
