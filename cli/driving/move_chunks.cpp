#include "driving/move_chunks.h"

#include <algorithm>

#include "user_error.h"

namespace drive {

void driveMoveChunk(MoveChunk& chunk, const RestToRestMoveSampler& sampler, BlockDriver& block,
                    SampleBatch& batch) {
    chunk.rows.clear();
    chunk.samples = 0;
    chunk.failure.reset();
    std::string failure;
    for (std::uint64_t done = 0; done < chunk.count;) {
        batch.size = static_cast<std::size_t>(std::min<std::uint64_t>(SampleBatch::capacity, chunk.count - done));
        for (std::size_t k = 0; k < batch.size; ++k) {
            const TrajectorySample sample = sampler.sampleAt(chunk.firstIndex + done + k);
            batch.times[k] = sample.t;
            batch.inputs[k] = sample.z;
            batch.texts[k][0] = {};
        }
        const std::size_t evaluated = block.evaluate(batch, failure);
        csv_rows::putRows(chunk.rows, batch, evaluated);
        chunk.samples += evaluated;
        if (evaluated < batch.size) {
            chunk.failure = std::move(failure);
            return;
        }
        done += batch.size;
    }
}

void commitMoveChunk(const MoveChunk& chunk, DriveCsvWriter& writer) {
    writer.writeText(chunk.rows.text());
    if (chunk.failure) throw UserError(*chunk.failure);
}

}  // namespace drive
