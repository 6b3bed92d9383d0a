// A trajectory CSV driven in chunks: each worker parses its chunk from the
// chunk's own start (lines counted from there, times compared within it),
// runs its samples through its own block and formats the rows; then, in the
// file's order, what crosses a chunk boundary is settled: line numbers are
// made the file's, the first time of a chunk is held against the last of
// the one before, and the first fault in the file ends the run with the
// message the one-thread run gives.
#pragma once

#include <cstdint>
#include <optional>

#include "driving/block_driver.h"
#include "driving/followed_samples.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "files/row_buffer.h"
#include "files/sample_batch.h"
#include "files/trajectory_csv_reader.h"
#include "files/trajectory_rows.h"

namespace drive {

// A sample whose V the verdict refuses, kept for its turn.
struct RefusedSample {
    std::uint64_t index = 0;  // among the chunk's samples, from 0
    std::uint64_t line = 0;   // counted from the chunk's start
    double voltage = 0.0;
    double time = 0.0;
};

struct CsvChunk {
    TrajectoryChunk text;
    RowBuffer rows;
    FollowedSamples followed;  // the rows' samples, when the run follows them

    // What its worker found.
    std::uint64_t lines = 0;    // lines of the text, up to and with a bad one
    std::uint64_t samples = 0;  // rows in `rows`
    TimeOrder order;            // where its first sample stood; its last time
    // The first fault in the chunk, if any, one of: a line's (line counted
    // from the chunk's start) or, with line 0, one whose message is whole
    // (the block's, a failed read); or a refused V.
    std::optional<RowFault> fault;
    std::optional<RefusedSample> refused;
};

// What every chunk of a run is held to.
struct CsvChunkRules {
    RowRules rows;                            // the file's columns, inf and nan among z..z5
    const VoltageVerdict* verdict = nullptr;  // every V passes without one
    bool followed = false;                    // keep the samples for a follower
};

// The worker's part. `batch` is the worker's own scratch.
void driveCsvChunk(CsvChunk& chunk, const CsvChunkRules& rules, BlockDriver& block, SampleBatch& batch);

// The first sample of the batch's first `count` whose V the verdict refuses,
// or count.
std::size_t firstRefused(const VoltageVerdict* verdict, const SampleBatch& batch, std::size_t count);

// The committing part, chunk after chunk in the file's order.
class CsvChunkSequence {
public:
    // Counting on from where the reader's header check left off.
    CsvChunkSequence(TrajectoryCsvReader& reader, const VoltageVerdict* verdict, ProgressLine* progress)
        : reader_(reader), verdict_(verdict), progress_(progress), linesBefore_(reader.lineNumber()) {}

    // Writes the chunk's rows through `rows`, its samples handed to
    // `follow` first (when there is one); throws UserError at the first
    // fault.
    void commit(const CsvChunk& chunk, const ChunkRowsWriter& rows, const SampleFollower& follow = {});

    std::uint64_t samples() const { return samples_; }

private:
    void noteMisfits(const TimeOrder& order);

    TrajectoryCsvReader& reader_;
    const VoltageVerdict* verdict_;
    ProgressLine* progress_;
    std::uint64_t linesBefore_;
    bool havePrevious_ = false;
    double previousTime_ = 0.0;
    std::array<double, trajectoryOrder> previousZ_{};
    std::uint64_t samples_ = 0;
};

}  // namespace drive
