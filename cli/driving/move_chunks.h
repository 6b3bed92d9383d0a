// The built-in move driven in chunks: sample k is at k * step whoever
// computes it, so each worker generates its own run of sample indices,
// drives them through its block and formats the rows; in order, the rows go
// out and the first block error ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driving/block_driver.h"
#include "driving/followed_samples.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "files/row_buffer.h"
#include "files/sample_batch.h"
#include "indexed_samples.h"
#include "voltage_source.h"

namespace drive {

struct MoveChunk {
    std::uint64_t firstIndex = 0;
    std::uint64_t count = 0;
    RowBuffer rows;
    FollowedSamples followed;  // the rows' samples, when the run follows them

    std::uint64_t samples = 0;           // rows in `rows`
    // What stopped the chunk at the sample after them: the block's failure,
    // or a V that the verdict refuses.
    std::optional<std::string> failure;
    std::optional<TrajectorySample> refused;
    double refusedVoltage = 0.0;
};

// Keeps the samples too when they are `followed`, and with `inside` (the
// worker's own source of V between the samples) V over each of their steps.
void driveMoveChunk(MoveChunk& chunk, const IndexedSamples& sampler, const VoltageVerdict* verdict,
                    BlockDriver& block, SampleBatch& batch, bool followed = false, VoltageSource* inside = nullptr);

// Writes the rows through `rows`, its samples handed to `follow` first
// (when there is one); throws UserError at what stopped the chunk.
void commitMoveChunk(const MoveChunk& chunk, const VoltageVerdict* verdict, ProgressLine* progress,
                     const ChunkRowsWriter& rows, const SampleFollower& follow = {});

}  // namespace drive
