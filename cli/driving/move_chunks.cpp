#include "driving/move_chunks.h"

#include <algorithm>

#include "driving/csv_chunks.h"
#include "user_error.h"

namespace drive {

void driveMoveChunk(MoveChunk& chunk, const IndexedSamples& sampler, const VoltageVerdict* verdict,
                    BlockDriver& block, SampleBatch& batch, bool followed) {
    chunk.rows.clear();
    chunk.followed.clear();
    chunk.samples = 0;
    chunk.failure.reset();
    chunk.refused.reset();
    std::string failure;
    for (std::uint64_t done = 0; done < chunk.count;) {
        batch.size = static_cast<std::size_t>(std::min<std::uint64_t>(SampleBatch::capacity, chunk.count - done));
        for (std::size_t k = 0; k < batch.size; ++k) {
            const TrajectorySample sample = sampler.sampleAt(chunk.firstIndex + done + k);
            batch.times[k] = sample.t;
            batch.inputs[k] = sample.z;
            batch.texts[k][0] = {};
            batch.textRuns[k] = {};
            batch.lines[k] = 0;
        }
        const std::size_t evaluated = block.evaluate(batch, failure);
        const std::size_t passed = firstRefused(verdict, batch, evaluated);
        csv_rows::putRows(chunk.rows, batch, passed);
        if (followed) chunk.followed.keep(batch, passed);
        chunk.samples += passed;
        if (passed < evaluated) {
            chunk.refused = batch.sample(passed);
            chunk.refusedVoltage = batch.voltages[passed];
            return;
        }
        if (evaluated < batch.size) {
            chunk.failure = std::move(failure);
            return;
        }
        done += batch.size;
    }
}

void commitMoveChunk(const MoveChunk& chunk, const VoltageVerdict* verdict, ProgressLine* progress,
                     DriveCsvWriter& writer, const SampleFollower& follow) {
    if (follow) follow(chunk.followed, chunk.firstIndex, [](std::size_t) { return std::string(); });
    writer.writeText(chunk.rows.text());
    if (progress) progress->advance(chunk.samples);
    if (chunk.refused) {
        verdict->judge(chunk.refusedVoltage, chunk.firstIndex + chunk.samples + 1, chunk.refused->t,
                       [] { return std::string(); });
    }
    if (chunk.failure) throw UserError(*chunk.failure);
}

}  // namespace drive
