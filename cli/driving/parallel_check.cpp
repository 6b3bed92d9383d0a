#include "driving/parallel_check.h"

#include <cmath>

#include "driving/checked_drive.h"

namespace drive {

ParallelCheck::ParallelCheck(TrackingCheck& check, const ChunkedDrive& drive, PlotSeries* plot,
                             std::vector<ModelSignals>* signals)
    : check_(check), plot_(plot), signals_(signals), slots_(drive.slots()) {
    // The committing thread analyses too, as the worker after the last.
    for (unsigned worker = 0; worker <= drive.threads(); ++worker) rules_.push_back(check.heatRules());
}

void ParallelCheck::prepare(unsigned, std::size_t slot, const FollowedSamples& samples, bool driven,
                            OrderedWorkLater& later) {
    TrackingCheck::Chunk& chunk = slots_[slot].chunk;
    chunk.samples = samples.samples;
    chunk.voltages = samples.voltages;
    chunk.steps = samples.steps;
    // A chunk whose driving threw has no samples to give: its turn comes
    // with that error first.
    chunk.usable = !driven ? 0 : samples.stepFailure ? samples.failedAt : samples.samples.size();
    std::unique_lock lock(mutex_);
    slots_[slot].ready = true;
    slots_[slot].driven = driven;
    if (propagating_) return;
    propagating_ = true;
    while (true) {
        const std::size_t next = static_cast<std::size_t>(next_ % slots_.size());
        Slot& turn = slots_[next];
        if (!turn.ready) break;
        turn.ready = false;
        lock.unlock();
        if (turn.driven) {
            std::exception_ptr error;
            try {
                check_.propagateChunk(turn.chunk, turn.states);
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                later.finish(next, error);
            } else {
                later.post(next, [this, next, &later](unsigned worker) { analyse(next, worker, later); });
            }
        }
        lock.lock();
        ++next_;
    }
    propagating_ = false;
}

void ParallelCheck::analyse(std::size_t slot, unsigned worker, OrderedWorkLater& later) {
    std::exception_ptr error;
    try {
        check_.analyseChunk(slots_[slot].chunk, slots_[slot].states, *rules_[worker]);
    } catch (...) {
        error = std::current_exception();
    }
    later.finish(slot, error);
}

SampleFollower ParallelCheck::follower() {
    return [this](const FollowedSamples& samples, std::uint64_t before,
                  const std::function<std::string(std::size_t)>& origin, std::size_t& followed) {
        const TrackingCheck::Chunk& chunk = slots_[samples.sequence % slots_.size()].chunk;
        // The samples up to the first the run refuses (a V that is not
        // finite, or the step the block failed inside, where the chunk's
        // usable samples end), which the propagation stopped short of.
        std::size_t usable = 0;
        while (usable < chunk.usable && std::isfinite(samples.voltages[usable])) ++usable;
        if (signals_) signals_->clear();
        if (!signals_ && !plot_) check_.foldSamples(chunk, 0, usable);
        for (std::size_t k = 0; k < samples.samples.size(); ++k) {
            followed = k;
            if (k == usable) [[unlikely]] refuseUnfollowable(samples, k, before + k + 1, origin);
            if (!signals_ && !plot_) continue;
            check_.foldSamples(chunk, k, k + 1);
            const TrackingCheck::FoldedSample model = check_.folded(chunk, k);
            const TrajectorySample& sample = samples.samples[k];
            if (signals_) signals_->push_back(modelSignals(model.x, model.current, model.omega, sample.z[0]));
            if (plot_) {
                // As the one-thread run draws it, V applied as it came.
                const double voltage = samples.voltages[k];
                plot_->add(checkedPlotPoint(sample, voltage, voltage, model.x, model.current, model.omega,
                                            model.signals));
            }
        }
    };
}

}  // namespace drive
