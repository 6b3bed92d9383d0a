/*
 * Spreads a run over worker threads by giving runOrderedWork() a set of callbacks. One fills a
 * slot with the next chunk, one drives that chunk on the worker's own block and batch, and one
 * commits it, in order, to the follower and the rows. When stages.prepare is set, a fourth drives
 * the chunk and passes it to that stage along with the means to finish it later. Slots are used
 * again for later chunks, so whatever a chunk holds has to be consumed before its slot is
 * refilled.
 */
#include "driving/chunked_drive.h"

#include <algorithm>

#include "driving/csv_chunks.h"
#include "driving/move_chunks.h"
#include "driving/ordered_work.h"

namespace drive {

ChunkedDrive::ChunkedDrive(const platform::MexModule& module, const DriveParameters& parameters,
                           unsigned threads, Shape shape)
    : shape_(shape) {
    // Zero threads still makes one block. A worker's number is its index in both vectors, so no
    // two workers share a block or a batch.
    for (unsigned thread = 0; thread < std::max(threads, 1u); ++thread) {
        blocks_.push_back(std::make_unique<BlockDriver>(module, parameters));
        batches_.push_back(std::make_unique<SampleBatch>());
    }
}

namespace {

// The header, and what writes each chunk's rows: the writer's own unless
// the stages bring theirs.
ChunkRowsWriter startTable(DriveCsvWriter& writer, const ChunkedStages& stages) {
    if (stages.header) {
        stages.header();
    } else {
        writer.writeHeader();
    }
    if (stages.rows) return stages.rows;
    // The function keeps a reference to the writer, which must outlive the run.
    return [&writer](std::string_view rows) { writer.writeText(rows); };
}

// The run's work to be finished later, when the stages follow the chunks
// on the workers; else none.
template <class Work>
std::function<void(unsigned, std::size_t, OrderedWorkLater&)> laterWork(const ChunkedStages& stages, Work&& work) {
    // An empty function stands for no later work.
    if (!stages.prepare) return {};
    return work;
}

// A chunk's work, for stages that follow it on the workers as well: then
// their part, which finishes the chunk.
template <class Drive>
void workOn(const ChunkedStages& stages, unsigned worker, std::size_t slot, FollowedSamples& followed,
            OrderedWorkLater& later, Drive&& drive) {
    try {
        drive();
    } catch (...) {
        // The stage hears of a failed chunk too, since it is the one that finishes each chunk. The
        // exception then goes on to the caller.
        stages.prepare(worker, slot, followed, false, later);
        throw;
    }
    // Outside the try block, so that an exception from this call does not lead to a second call
    // for the same chunk.
    stages.prepare(worker, slot, followed, true, later);
}

}  // namespace

std::uint64_t ChunkedDrive::run(TrajectoryCsvReader& reader, DriveCsvWriter& writer, ChunkedStages stages) {
    const ChunkRowsWriter rows = startTable(writer, stages);
    std::vector<CsvChunk> chunks(slots());
    // The last rule makes chunks keep their samples only when a follower will read them.
    const CsvChunkRules rules{reader.rowRules(), stages.verdict, static_cast<bool>(stages.follow)};
    CsvChunkSequence sequence(reader, stages.verdict, stages.progress);
    bool inputStopped = false;  // a chunk ended in a read fault: nothing after it counts
    std::uint64_t handedOut = 0;
    runOrderedWork(static_cast<unsigned>(blocks_.size()), chunks.size(),
                   {[&](std::size_t slot) {
                        // This callback changes inputStopped and handedOut without a lock, so it
                        // relies on being called by one thread at a time.
                        if (inputStopped || !reader.nextChunk(chunks[slot].text, shape_.chunkBytes)) return false;
                        // The chunk that hit the stop is still handed out, so the good rows before
                        // the fault are driven and written; only the reading after it ends.
                        inputStopped = chunks[slot].text.stop != TrajectoryChunk::Stop::none;
                        chunks[slot].followed.sequence = handedOut++;
                        return true;
                    },
                    [&](unsigned worker, std::size_t slot) {
                        driveCsvChunk(chunks[slot], rules, *blocks_[worker], *batches_[worker]);
                    },
                    [&](std::size_t slot) { sequence.commit(chunks[slot], rows, stages.follow); },
                    laterWork(stages, [&](unsigned worker, std::size_t slot, OrderedWorkLater& later) {
                        workOn(stages, worker, slot, chunks[slot].followed, later, [&] {
                            driveCsvChunk(chunks[slot], rules, *blocks_[worker], *batches_[worker]);
                        });
                    })});
    return sequence.samples();
}

std::uint64_t ChunkedDrive::run(const IndexedSamples& sampler, DriveCsvWriter& writer, ChunkedStages stages) {
    const ChunkRowsWriter rows = startTable(writer, stages);
    std::vector<MoveChunk> chunks(slots());
    std::vector<std::unique_ptr<VoltageSource>> inside;
    // Each worker gets a source of its own, made here before the work starts. Without a follower
    // nobody would use the steps, so none are made.
    if (stages.follow && stages.inside) {
        for (std::size_t worker = 0; worker < blocks_.size(); ++worker) inside.push_back(stages.inside());
    }
    const std::uint64_t total = sampler.sampleCount();
    std::uint64_t next = 0;
    const auto driveMove = [&](unsigned worker, std::size_t slot) {
        driveMoveChunk(chunks[slot], sampler, stages.verdict, *blocks_[worker], *batches_[worker],
                       static_cast<bool>(stages.follow), inside.empty() ? nullptr : inside[worker].get());
    };
    runOrderedWork(static_cast<unsigned>(blocks_.size()), chunks.size(),
                   {[&](std::size_t slot) {
                        // With no samples at all this ends the work at once, and the table is just
                        // its header.
                        if (next == total) return false;
                        chunks[slot].firstIndex = next;
                        // The last chunk takes what is left: 10000 samples at 4096 a chunk give
                        // chunks from 0, 4096 and 8192 with 4096, 4096 and 1808 samples, and
                        // sequence numbers 0, 1 and 2.
                        chunks[slot].count = std::min(shape_.movesPerChunk, total - next);
                        chunks[slot].followed.sequence = next / shape_.movesPerChunk;
                        next += chunks[slot].count;
                        return true;
                    },
                    [&](unsigned worker, std::size_t slot) { driveMove(worker, slot); },
                    [&](std::size_t slot) {
                        commitMoveChunk(chunks[slot], stages.verdict, stages.progress, rows, stages.follow);
                    },
                    laterWork(stages, [&](unsigned worker, std::size_t slot, OrderedWorkLater& later) {
                        workOn(stages, worker, slot, chunks[slot].followed, later, [&] { driveMove(worker, slot); });
                    })});
    return total;
}

// If one block throws here, the ones after it are ended by their destructors.
void ChunkedDrive::terminate() {
    for (const auto& block : blocks_) block->terminate();
}

}  // namespace drive
