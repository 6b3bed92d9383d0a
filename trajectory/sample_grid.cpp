#include "sample_grid.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr double landingFraction = 1e-9;  // of a step: a time this close to a stop is the stop
// Up to 2^50 steps a step spans at least four units in the last place of any
// time on the grid: neighbouring times never round to the same double.
constexpr double mostSteps = 1125899906842624.0;

}  // namespace

SampleGrid::SampleGrid(const SampleStep& step, double until, std::vector<double> stops) : step_(step) {
    const double stepValue = step.value();
    if (!std::isfinite(stepValue) || !(stepValue > 0.0)) {
        throw UserError("--step " + numberText(stepValue) + ": the step must be positive and finite");
    }
    if (!std::isfinite(until) || until < 0.0) {
        throw UserError("--until " + numberText(until) + ": the end time must be finite and not negative");
    }
    // An until of -0 is the time 0: as the last time it would be written "-0".
    until += 0.0;
    // Within a billionth of a step of a time, but never more than a
    // billionth of the time itself: a step far longer than the motion must
    // not pull its stops onto t = 0, onto one another or onto until.
    const auto landingAt = [&](double t) { return landingFraction * std::min(stepValue, t); };

    // Every distinct stop is a time of its own, however near the one before:
    // a profile's tiny segment must still end on a row, or an interval
    // between rows would straddle two pieces.
    std::sort(stops.begin(), stops.end());
    std::vector<double> kept;
    for (double stop : stops) {
        if (!std::isfinite(stop) || stop < 0.0) continue;
        if (!kept.empty() && stop == kept.back()) continue;
        kept.push_back(stop);
    }
    // Until goes to the stop nearest it within a landing: an until on a join
    // stays there even when a tiny segment ends just after it.
    const double asked = until;
    double nearest = INFINITY;
    for (double stop : kept) {
        const double distance = std::abs(stop - asked);
        if (distance <= landingAt(std::max(stop, asked)) && distance < nearest) {
            until = stop;
            nearest = distance;
        }
    }
    end_ = until;
    if (!(end_ / stepValue < mostSteps)) {
        throw UserError("--step " + numberText(stepValue) + " up to t = " + reportedFigure(end_) +
                        " s: too many samples");
    }
    std::erase_if(kept, [&](double stop) { return stop > end_; });
    if (kept.empty() || kept.back() != end_) kept.push_back(end_);

    const double gridLimit = end_ + landingAt(end_);
    lastGridIndex_ = static_cast<std::uint64_t>(std::floor(gridLimit / stepValue));
    while (step_.timeAt(lastGridIndex_ + 1) <= gridLimit) ++lastGridIndex_;
    while (lastGridIndex_ > 0 && step_.timeAt(lastGridIndex_) > gridLimit) --lastGridIndex_;

    std::uint64_t drops = 0;
    std::uint64_t firstUntaken = 0;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const double t = kept[j];
        const double landing = landingAt(t);
        // A grid time within landing of several stops is taken by the
        // first; for the later ones it lies before.
        const std::uint64_t gridIndex = std::max(firstGridIndexFrom(t - landing), firstUntaken);
        const bool takesGridTime = gridIndex <= lastGridIndex_ && step_.timeAt(gridIndex) <= t + landing;
        stops_.push_back({t, gridIndex - drops + j, gridIndex, drops + (takesGridTime ? 1 : 0)});
        drops = stops_.back().dropsThrough;
        if (takesGridTime) firstUntaken = gridIndex + 1;
    }
    size_ = lastGridIndex_ + 1 - drops + stops_.size();
}

std::uint64_t SampleGrid::firstGridIndexFrom(double t) const {
    if (!(t > 0.0)) return 0;
    std::uint64_t index = std::min(static_cast<std::uint64_t>(std::floor(t / step_.value())), lastGridIndex_ + 1);
    while (index > 0 && step_.timeAt(index - 1) >= t) --index;
    while (step_.timeAt(index) < t) ++index;
    return index;
}

std::uint64_t SampleGrid::countThrough(double t) const {
    std::uint64_t low = 0;
    std::uint64_t high = size_;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (timeAt(middle) <= t) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

double SampleGrid::timeAt(std::uint64_t index) const {
    // The stops at or before this index, and the grid times they took.
    const auto after = std::upper_bound(stops_.begin(), stops_.end(), index,
                                        [](std::uint64_t at, const Stop& stop) { return at < stop.position; });
    if (after == stops_.begin()) return step_.timeAt(index);
    const Stop& last = *(after - 1);
    if (last.position == index) return last.t;
    const auto stopsBefore = static_cast<std::uint64_t>(after - stops_.begin());
    return step_.timeAt(index - stopsBefore + last.dropsThrough);
}

}  // namespace drive
