/*
 * Turns a range of sample indices into formatted rows on a worker, then hands the rows on from the
 * committing thread. The worker stops at the first refused V or block failure and records it in
 * the chunk; the commit lets out the rows before it, then raises it. When samples are followed and
 * a source of V is given, a second pass describes the voltage over the steps between the kept
 * samples.
 */
#include "driving/move_chunks.h"

#include <algorithm>

#include "driving/csv_chunks.h"
#include "step_voltage_samples.h"
#include "user_error.h"

namespace drive {
namespace {

// The chunk's samples through the block, kept when they are followed.
void driveMoveSamples(MoveChunk& chunk, const IndexedSamples& sampler, const VoltageVerdict* verdict,
                      BlockDriver& block, SampleBatch& batch, bool followed) {
    // A chunk may be used again, so what an earlier pass left is dropped first; a leftover refusal
    // or failure would end the run at commit.
    chunk.rows.clear();
    chunk.followed.clear();
    chunk.samples = 0;
    chunk.failure.reset();
    chunk.refused.reset();
    std::string failure;
    for (std::uint64_t done = 0; done < chunk.count;) {
        // The last batch may be short: were the capacity 4, a count of 10 would go as 4, 4 and 2.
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
        // A refusal lies before any block failure in the batch, so it is tested first: with 5
        // evaluated and 3 passed, the sample at index 3 is kept as the refusal and a failure at
        // index 5 is not recorded.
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

// V over the step that ends at each kept sample, as the model would ask for
// it: from the samples' V at its ends and the source's inside. The chunk's
// first step starts at the sample before the chunk, whose V is asked again;
// the run's first sample ends no step. A failure of the block is kept for
// its step's turn.
void describeSteps(FollowedSamples& followed, std::uint64_t firstIndex, const IndexedSamples& sampler,
                   BlockDriver& block, VoltageSource& inside) {
    if (followed.samples.empty()) return;
    const VoltageNodes& nodes = VoltageNodes::ofDegree(std::clamp(inside.degreeBetweenSamples(), 0, maxVoltageDegree));
    std::size_t k = 0;
    try {
        TrajectorySample previous{};
        double previousVoltage = 0.0;
        if (firstIndex == 0) {
            // An empty step keeps steps[k] paired with samples[k].
            followed.steps.emplace_back();
            previous = followed.samples[0];
            previousVoltage = followed.voltages[0];
            k = 1;
        } else {
            previous = sampler.sampleAt(firstIndex - 1);
            std::string failure;
            if (block.evaluate(&previous.z, &previousVoltage, 1, failure) < 1) throw UserError(failure);
        }
        for (; k < followed.samples.size(); ++k) {
            const TrajectorySample& sample = followed.samples[k];
            followed.steps.push_back(
                describedStep(inside, nodes, previous.t, previousVoltage, sample.t, followed.voltages[k]));
            previous = sample;
            previousVoltage = followed.voltages[k];
        }
    } catch (const UserError& error) {
        // Here steps holds exactly k entries, while the samples and rows are left whole;
        // exceptions of other kinds pass through.
        followed.stepFailure = error.what();
        followed.failedAt = k;
    }
}

}  // namespace

void driveMoveChunk(MoveChunk& chunk, const IndexedSamples& sampler, const VoltageVerdict* verdict,
                    BlockDriver& block, SampleBatch& batch, bool followed, VoltageSource* inside) {
    driveMoveSamples(chunk, sampler, verdict, block, batch, followed);
    if (followed && inside) describeSteps(chunk.followed, chunk.firstIndex, sampler, block, *inside);
}

void commitMoveChunk(const MoveChunk& chunk, const VoltageVerdict* verdict, ProgressLine* progress,
                     const ChunkRowsWriter& rows, const SampleFollower& follow) {
    followThenWriteRows(follow, chunk.followed, chunk.firstIndex, [](std::size_t) { return std::string(); }, rows,
                        chunk.rows.text());
    if (progress) progress->advance(chunk.samples);
    // A refusal arises only under a verdict, so the one the worker used must be passed here too.
    // Judging the kept V again raises the error with the run's own sample number: firstIndex 1000
    // and 24 rows before it make sample 1025.
    if (chunk.refused) {
        verdict->judge(chunk.refusedVoltage, chunk.firstIndex + chunk.samples + 1, chunk.refused->t,
                       [] { return std::string(); });
    }
    if (chunk.failure) throw UserError(*chunk.failure);
}

}  // namespace drive
