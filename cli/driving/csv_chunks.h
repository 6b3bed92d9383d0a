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
#include "files/drive_csv_writer.h"
#include "files/row_buffer.h"
#include "files/sample_batch.h"
#include "files/trajectory_csv_reader.h"
#include "files/trajectory_rows.h"

namespace drive {

struct CsvChunk {
    TrajectoryChunk text;
    RowBuffer rows;

    // What its worker found.
    std::uint64_t lines = 0;    // lines of the text, up to and with a bad one
    std::uint64_t samples = 0;  // rows in `rows`
    TimeOrder order;            // where its first sample stood; its last time
    // The first fault in the chunk: a line's (line counted from the chunk's
    // start) or, with line 0, one whose message is whole (the block's, a
    // failed read).
    std::optional<RowFault> fault;
};

// The worker's part. `batch` is the worker's own scratch.
void driveCsvChunk(CsvChunk& chunk, BlockDriver& block, SampleBatch& batch);

// The committing part, chunk after chunk in the file's order.
class CsvChunkSequence {
public:
    // Counting on from where the reader's header check left off.
    explicit CsvChunkSequence(TrajectoryCsvReader& reader) : reader_(reader), linesBefore_(reader.lineNumber()) {}

    // Writes the chunk's rows; throws UserError at the first fault.
    void commit(const CsvChunk& chunk, DriveCsvWriter& writer);

    std::uint64_t samples() const { return samples_; }

private:
    TrajectoryCsvReader& reader_;
    std::uint64_t linesBefore_;
    bool havePrevious_ = false;
    double previousTime_ = 0.0;
    std::uint64_t samples_ = 0;
};

}  // namespace drive
