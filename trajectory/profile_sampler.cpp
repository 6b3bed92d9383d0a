/*
 * Samples a motion profile by letting the grid choose the times, with the piece joins and the end
 * as its stops, and evaluating the profile at each.
 */
#include "profile_sampler.h"

namespace drive {
namespace {

std::vector<double> joinsAndEnd(const MotionProfile& profile) {
    std::vector<double> stops;
    const auto& pieces = profile.pieces();
    // Begins at 1 because the first piece starts at t = 0, where the grid starts anyway.
    for (std::size_t k = 1; k < pieces.size(); ++k) stops.push_back(pieces[k].start);
    stops.push_back(profile.duration());
    return stops;
}

}  // namespace

ProfileSampler::ProfileSampler(const MotionProfile& profile, const SampleStep& step, double until)
    : profile_(profile), grid_(step, until, joinsAndEnd(profile)) {}

TrajectorySample ProfileSampler::sampleAt(std::uint64_t index) const {
    const double t = grid_.timeAt(index);
    return TrajectorySample{t, profile_.at(t)};
}

bool ProfileSampler::next(TrajectorySample& sample) {
    if (nextIndex_ == sampleCount()) return false;
    sample = sampleAt(nextIndex_++);
    return true;
}

}  // namespace drive
