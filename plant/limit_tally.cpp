/*
 * Counts one limit's failed verdicts and finds its worst peak in a single pass over the samples.
 */
#include "limit_tally.h"

#include <cmath>

namespace drive {

LimitTally tallyLimit(const RobustnessResult& result, std::size_t limit) {
    LimitTally tally;
    for (std::size_t sample = 0; sample < result.samples.size(); ++sample) {
        const LimitVerdict& verdict = result.samples[sample].verdicts[limit];
        tally.violations += !verdict.ok;
        const double worstPeak = result.samples[tally.worst].verdicts[limit].peak;
        // Any > with a nan is false, hence the second test; once the worst is nan, nothing
        // replaces it.
        if (verdict.peak > worstPeak || (std::isnan(verdict.peak) && !std::isnan(worstPeak))) tally.worst = sample;
    }
    return tally;
}

}  // namespace drive
