// The search for the shortest duration that a check finds feasible, as the
// plans run it (shortest_move.h describes its steps). Where the search
// would check one duration after another, it checks as many of the next
// ones as it has threads at once: the durations that it may go on to (the
// next halvings or scan steps, the next levels of the bisection's tree) do
// not depend on the checks' outcomes until it consults them, and it consults them in the order of the one-thread search, so the
// answer and the count of checks consulted are the same for every number of
// threads; only the checks made in vain differ. The doublings go one at a
// time: a longer move costs more to check.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "drive_limits.h"
#include "tracking_check.h"

namespace drive {

struct DurationTrial {
    double duration = 0.0;
    bool ok = false;
    std::vector<LimitVerdict> verdicts;
    TrackingReport report;
    // What the check threw; the search rethrows it once it consults the trial.
    std::exception_ptr failure;
};

// Checks one duration; called from several threads at once.
using DurationCheck = std::function<DurationTrial(double duration)>;

struct DurationSearchResult {
    bool feasible = false;
    DurationTrial shortest;  // the shortest feasible duration found
    DurationTrial failing;   // the failing one just below it
    std::string reason;      // why none works, when none does
    // Every duration checked works, down to where the search gives up: the
    // limits do not bound the move's speed, so there is no shortest one.
    bool unbounded = false;
    int checks = 0;          // trials consulted
};

inline constexpr double planRelativeTolerance = 1e-6;

// The words that lead a plan's reason when it has no answer: no duration
// keeps the limits, or every one does and none is the shortest.
inline const char* noShortestDuration(bool unbounded) {
    return unbounded ? "no shortest duration" : "no duration works";
}

DurationSearchResult searchShortestDuration(const DurationCheck& check, unsigned threads);

// The shortest duration that `check` finds feasible above `failing`, which
// it does not, to the plan's tolerance: widening the step up from `failing`
// until one is, then bisecting; `failing` becomes the failing one just below
// it. For a check on a finer grid than the search's, where its answer does
// not hold. Not ok when nothing up to twice `failing` is feasible.
DurationTrial shortestAbove(DurationTrial& failing, const DurationCheck& check, int& checks);

// The limit broken most (peak / limit) in a trial, for the binding limit.
DriveSignal mostViolated(const DurationTrial& trial);

// The first limit a trial breaks, in words.
std::string stillViolated(const DurationTrial& trial);

}  // namespace drive
