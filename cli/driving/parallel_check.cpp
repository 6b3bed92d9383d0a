#include "driving/parallel_check.h"

#include <cmath>

#include "driving/checked_drive.h"

namespace drive {

ParallelCheck::ParallelCheck(TrackingCheck& check, const ChunkedDrive& drive)
    : check_(check), chunks_(drive.slots()), states_(drive.threads()) {
    for (unsigned worker = 0; worker < drive.threads(); ++worker) rules_.push_back(check.heatRules());
}

bool ParallelCheck::awaitTurn(std::uint64_t sequence) {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return next_ == sequence || abandoned_; });
    return !abandoned_;
}

void ParallelCheck::passTurn() {
    {
        const std::lock_guard lock(mutex_);
        ++next_;
    }
    turn_.notify_all();
}

void ParallelCheck::abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    turn_.notify_all();
}

void ParallelCheck::prepare(unsigned worker, const FollowedSamples& samples, bool driven) {
    TrackingCheck::Chunk& chunk = chunkOf(samples);
    chunk.samples = samples.samples;
    chunk.voltages = samples.voltages;
    chunk.steps = samples.steps;
    // A chunk whose driving threw has no samples to give: its commit throws first.
    chunk.usable = !driven ? 0 : samples.stepFailure ? samples.failedAt : samples.samples.size();
    if (!awaitTurn(samples.sequence)) return;
    {
        // The turn goes on however the propagation ends, and before the
        // rest, which needs nothing of the chunks after.
        struct Pass {
            ParallelCheck& check;
            ~Pass() { check.passTurn(); }
        } pass{*this};
        check_.propagateChunk(chunk, states_[worker]);
    }
    check_.analyseChunk(chunk, states_[worker], *rules_[worker]);
}

SampleFollower ParallelCheck::follower() {
    return [this](const FollowedSamples& samples, std::uint64_t before,
                  const std::function<std::string(std::size_t)>& origin) {
        const TrackingCheck::Chunk& chunk = chunkOf(samples);
        for (std::size_t k = 0; k < samples.samples.size(); ++k) {
            if (samples.stepFailure || !std::isfinite(samples.voltages[k])) [[unlikely]] {
                refuseUnfollowable(samples, k, before + k + 1, origin);
            }
            check_.foldSample(chunk, k);
        }
    };
}

}  // namespace drive
