// The run on several threads: the trajectory cut into chunks (of the file
// at line boundaries, or of the move's sample indices), each worker thread
// with a block instance of its own (its own record in its own host
// session), a bounded number of chunks in flight, and the rows written in
// the trajectory's order. The output and the first error are those of the
// one-thread run, whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driving/block_driver.h"
#include "driving/followed_samples.h"
#include "driving/ordered_work.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "files/sample_batch.h"
#include "files/trajectory_csv_reader.h"
#include "indexed_samples.h"
#include "voltage_source.h"

namespace drive {

// What follows a chunked run's samples in order; each optional.
struct ChunkedStages {
    const VoltageVerdict* verdict = nullptr;
    ProgressLine* progress = nullptr;
    // Sees every sample that passed the verdict, in order, on the calling
    // thread: the check and the plot.
    SampleFollower follow;
    // For a move or a profile that is followed: makes each worker its own
    // source of V between the samples, so that the workers ask the block
    // inside the steps and the follower gets each step's V described.
    std::function<std::unique_ptr<VoltageSource>()> inside;
    // In place of the writer's header and of each chunk's rows as the
    // workers formatted them: the checked CSV with the model's signals,
    // which the follower has just taken.
    std::function<void()> header;
    ChunkRowsWriter rows;
    // What follows the samples on the workers as well: called on the worker
    // once the chunk in `slot` is driven, each chunk once. The chunk is
    // finished through `later` then; when driving it threw (`driven` false),
    // by that exception.
    std::function<void(unsigned worker, std::size_t slot, const FollowedSamples& chunk, bool driven,
                       OrderedWorkLater& later)>
        prepare;
};

class ChunkedDrive {
public:
    // Sizes of the run's pieces; the defaults keep memory well under 64 MiB
    // at 8 threads.
    struct Shape {
        std::size_t chunkBytes = std::size_t{512} << 10;
        std::uint64_t movesPerChunk = 4096;
        std::size_t slotsPerThread = 2;
    };

    // One block instance per thread, each through the sizes call; throws
    // UserError as BlockDriver does.
    ChunkedDrive(const platform::MexModule& module, const DriveParameters& parameters, unsigned threads,
                 Shape shape);

    // Each writes the header and the rows and returns the number of samples;
    // throws UserError at the trajectory's first fault.
    std::uint64_t run(TrajectoryCsvReader& reader, DriveCsvWriter& writer, ChunkedStages stages = {});
    std::uint64_t run(const IndexedSamples& sampler, DriveCsvWriter& writer, ChunkedStages stages = {});

    // Ends every instance's simulation.
    void terminate();

    unsigned threads() const { return static_cast<unsigned>(blocks_.size()); }
    std::size_t slots() const { return blocks_.size() * shape_.slotsPerThread; }

private:
    Shape shape_;
    std::vector<std::unique_ptr<BlockDriver>> blocks_;
    std::vector<std::unique_ptr<SampleBatch>> batches_;  // each thread's scratch
};

}  // namespace drive
