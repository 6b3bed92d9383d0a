// The built-in move driven in chunks: sample k is at k * step whoever
// computes it, so each worker generates its own run of sample indices,
// drives them through its block and formats the rows; in order, the rows go
// out and the first block error ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driving/block_driver.h"
#include "files/drive_csv_writer.h"
#include "files/row_buffer.h"
#include "files/sample_batch.h"
#include "rest_to_rest_move.h"

namespace drive {

struct MoveChunk {
    std::uint64_t firstIndex = 0;
    std::uint64_t count = 0;
    RowBuffer rows;

    std::uint64_t samples = 0;           // rows in `rows`
    std::optional<std::string> failure;  // the block's, at the sample after them
};

void driveMoveChunk(MoveChunk& chunk, const RestToRestMoveSampler& sampler, BlockDriver& block,
                    SampleBatch& batch);

// Writes the rows; throws UserError with the block's failure.
void commitMoveChunk(const MoveChunk& chunk, DriveCsvWriter& writer);

}  // namespace drive
