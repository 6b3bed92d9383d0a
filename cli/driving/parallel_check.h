// The exact check of a chunked run on the workers as well: once a worker
// has driven its chunk, the model's state is taken on through the chunks
// that are ready, in their order, by whichever worker finds it its turn
// (no worker waits for another); each chunk so propagated is then analysed
// by a task of its own on any worker (the signals at its samples, the heat
// integrals' shares, what decides a search), and the committing thread
// folds its samples into the report, and the plot, in order. The report and the first
// error are the one-thread check's, to the bit, at every thread count.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "driving/chunked_drive.h"
#include "driving/followed_samples.h"
#include "driving/ordered_work.h"
#include "files/checked_csv_writer.h"
#include "plots/plot_series.h"
#include "tracking_check.h"

namespace drive {

class ParallelCheck {
public:
    // For a run of `drive`'s threads and slots; `plot` null for none; with
    // `signals`, the model's signals at each of a chunk's samples into it,
    // as its rows are written.
    ParallelCheck(TrackingCheck& check, const ChunkedDrive& drive, PlotSeries* plot,
                  std::vector<ModelSignals>* signals);

    // The stages' prepare and follow.
    void prepare(unsigned worker, std::size_t slot, const FollowedSamples& chunk, bool driven,
                 OrderedWorkLater& later);
    SampleFollower follower();

private:
    struct Slot {
        TrackingCheck::Chunk chunk;
        TrackingCheck::ChunkStates states;
        bool ready = false;   // driven, waiting for its propagation
        bool driven = false;  // and its driving did not throw
    };
    void analyse(std::size_t slot, unsigned worker, OrderedWorkLater& later);

    TrackingCheck& check_;
    PlotSeries* plot_;
    std::vector<ModelSignals>* signals_;
    std::vector<Slot> slots_;                                    // as the run's
    std::vector<std::unique_ptr<HeatIntegrals::Rules>> rules_;  // by worker
    std::mutex mutex_;
    std::uint64_t next_ = 0;    // the chunk to propagate next
    bool propagating_ = false;  // a worker is taking the state on
};

}  // namespace drive
