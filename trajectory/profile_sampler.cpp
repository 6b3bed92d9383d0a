#include "profile_sampler.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// The grid's count of intervals up to `until`; the checks and the landing
// rule are the built-in move's.
std::uint64_t gridIntervals(double step, double until) {
    if (!std::isfinite(step) || !(step > 0.0)) {
        throw UserError("--step " + numberText(step) + ": the step must be positive and finite");
    }
    if (!std::isfinite(until) || until < 0.0) {
        throw UserError("--until " + numberText(until) + ": the end time must be finite and not negative");
    }
    const double intervals = std::floor(until / step + 1e-9);
    constexpr double countLimit = 9007199254740992.0;  // 2^53: k * step stays exact in k
    if (!(intervals < countLimit)) {
        throw UserError("--step " + numberText(step) + " with --until " + numberText(until) + ": too many samples");
    }
    return static_cast<std::uint64_t>(intervals);
}

double gridTime(std::uint64_t k, double step) {
    return static_cast<double>(k) * step;
}

}  // namespace

ProfileSampler::ProfileSampler(const MotionProfile& profile, double step, double until)
    : profile_(profile), step_(step) {
    const std::uint64_t lastIndex = gridIntervals(step, until);
    gridCount_ = lastIndex + 1;
    const double landing = 1e-9 * step;
    reachesEnd_ = until >= profile.duration() - landing;

    const auto& pieces = profile.pieces();
    for (std::size_t k = 1; k <= pieces.size(); ++k) {
        const double join = k < pieces.size() ? pieces[k].start : profile.duration();
        if (join > until + landing) break;
        const double nearest = std::round(join / step);
        if (std::abs(nearest * step - join) <= landing) {
            // The grid time stands for the join, and takes its time: a row a
            // rounding away from the join would leave a sliver of the
            // interval in the other piece.
            if (nearest < static_cast<double>(gridCount_)) {
                landedJoins_.push_back({static_cast<std::uint64_t>(nearest), join});
            }
            continue;
        }
        // Grid times before the join: those at or below it.
        std::uint64_t before = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(join / step)) + 1,
                                                       gridCount_);
        while (before > 0 && gridTime(before - 1, step) > join) --before;
        while (before < gridCount_ && !(gridTime(before, step) > join)) ++before;
        joinPositions_.push_back(before + joinTimes_.size());
        joinTimes_.push_back(join);
    }
}

double ProfileSampler::timeAt(std::uint64_t index) const {
    // Joins standing at or before `index` push the grid back by one each.
    const auto joinsUpTo = std::upper_bound(joinPositions_.begin(), joinPositions_.end(), index);
    if (joinsUpTo != joinPositions_.begin() && *(joinsUpTo - 1) == index) {
        return joinTimes_[static_cast<std::size_t>(joinsUpTo - joinPositions_.begin()) - 1];
    }
    const std::uint64_t grid = index - static_cast<std::uint64_t>(joinsUpTo - joinPositions_.begin());
    const auto landed = std::lower_bound(landedJoins_.begin(), landedJoins_.end(), grid,
                                         [](const LandedJoin& join, std::uint64_t k) { return join.gridIndex < k; });
    if (landed != landedJoins_.end() && landed->gridIndex == grid) return landed->t;
    return gridTime(grid, step_);
}

TrajectorySample ProfileSampler::sampleAt(std::uint64_t index) const {
    const double t = timeAt(index);
    return TrajectorySample{t, profile_.at(t)};
}

bool ProfileSampler::next(TrajectorySample& sample) {
    if (nextIndex_ == sampleCount()) return false;
    sample = sampleAt(nextIndex_++);
    return true;
}

}  // namespace drive
