// The exact check of a chunked run on the workers as well: each worker,
// once its chunk is driven, takes the model's state on through the chunk
// in its turn (the chunks' order), then works out the rest of what the
// chunk's samples need on its own; the committing thread folds the
// samples' figures into the report in order. The report and the first
// error are the one-thread check's, to the bit, at every thread count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "driving/chunked_drive.h"
#include "driving/followed_samples.h"
#include "tracking_check.h"

namespace drive {

class ParallelCheck {
public:
    // For a run of `drive`'s threads and slots.
    ParallelCheck(TrackingCheck& check, const ChunkedDrive& drive);

    // The stages' prepare, follow and abandon.
    void prepare(unsigned worker, const FollowedSamples& chunk, bool driven);
    SampleFollower follower();
    void abandon();

private:
    TrackingCheck::Chunk& chunkOf(const FollowedSamples& samples) {
        return chunks_[samples.sequence % chunks_.size()];
    }
    // Waits for the chunk's turn to propagate; false when the run is abandoned.
    bool awaitTurn(std::uint64_t sequence);
    void passTurn();

    TrackingCheck& check_;
    std::vector<TrackingCheck::Chunk> chunks_;                   // by the chunk's place, modulo the slots
    std::vector<std::unique_ptr<HeatIntegrals::Rules>> rules_;  // by worker
    std::vector<TrackingCheck::ChunkStates> states_;            // by worker
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;  // the chunk whose turn it is
    bool abandoned_ = false;
};

}  // namespace drive
