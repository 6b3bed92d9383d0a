/*
 * Drives chunks of CSV text on the workers and joins the results in the file's order.
 * driveCsvChunk() knows nothing of the chunks before its own, so it counts lines and samples from
 * the chunk's start and stores a fault instead of throwing it. CsvChunkSequence::commit() must be
 * called in the file's order: it adds the lines and samples that came before, checks the time
 * across the join, and throws what the chunk stored.
 */
#include "driving/csv_chunks.h"

#include <string>

#include "user_error.h"

namespace drive {

// The result is also the number of samples that passed: a first refusal at k = 2 means that
// samples 0 and 1 are good. Without a verdict all pass.
std::size_t firstRefused(const VoltageVerdict* verdict, const SampleBatch& batch, std::size_t count) {
    if (verdict == nullptr) return count;
    for (std::size_t k = 0; k < count; ++k) {
        if (!verdict->passes(batch.voltages[k])) [[unlikely]] return k;
    }
    return count;
}

void driveCsvChunk(CsvChunk& chunk, const CsvChunkRules& rules, BlockDriver& block, SampleBatch& batch) {
    // The chunk's slot may have held an earlier chunk, so everything but the freshly read text is
    // reset.
    chunk.rows.clear();
    chunk.followed.clear();
    chunk.lines = 0;
    chunk.samples = 0;
    chunk.order = TimeOrder{};
    chunk.fault.reset();
    chunk.refused.reset();

    const char* cursor = chunk.text.first;
    RowFault fault;
    std::string failure;
    while (true) {
        batch.size = 0;
        const RowsEnd end =
            parseRows(cursor, chunk.text.last, rules.rows, chunk.lines, chunk.order, batch, fault);
        // Rows parsed before a bad line are in the batch and still go through the block; the
        // parser's fault waits until they are done.
        const std::size_t done = batch.size > 0 ? block.evaluate(batch, failure) : 0;
        // In the order of the one-thread run: a sample's verdict before the
        // next sample's block call, and both before the next bad line.
        const std::size_t passed = firstRefused(rules.verdict, batch, done);
        csv_rows::putRows(chunk.rows, batch, passed);
        if (rules.followed) chunk.followed.keep(batch, passed);
        if (passed < done) {
            // The index counts from the chunk's start: 32 samples in earlier batches and 3 passed
            // in this one give 35. The refused sample is not added to chunk.samples.
            chunk.refused = RefusedSample{chunk.samples + passed, batch.lines[passed], batch.voltages[passed],
                                          batch.times[passed]};
            chunk.samples += passed;
            return;
        }
        chunk.samples += done;
        if (done < batch.size) {
            chunk.fault = RowFault{0, 0, std::move(failure)};
            return;
        }
        if (end == RowsEnd::fault) {
            chunk.fault = std::move(fault);
            return;
        }
        if (end == RowsEnd::textEnd) break;
    }
    // Reached only when all the text went through, so a reading stop is reported after any fault
    // in the rows before it.
    switch (chunk.text.stop) {
        case TrajectoryChunk::Stop::none:
            break;
        case TrajectoryChunk::Stop::lineTooLong:
            chunk.fault = chunk.text.stopFault;
            chunk.fault->line = chunk.lines + 1;
            break;
        case TrajectoryChunk::Stop::readFailed:
            chunk.fault = chunk.text.stopFault;
            break;
    }
}

// The misfits in the file's order: across the join with the chunk before,
// then within the chunk.
void CsvChunkSequence::noteMisfits(const TimeOrder& order) {
    if (!order.havePrevious) return;
    DerivativeFit join;
    // The worker could not compare its first row with the last row of the chunk before, so that
    // pair is checked here, ahead of the chunk's own fit.
    if (havePrevious_) {
        reader_.seeNextRow(order.firstTime, order.firstZ);
        if (auto misfit = derivativeMisfit(previousTime_, previousZ_, order.firstTime, order.firstZ)) {
            misfit->line = order.firstLine;
            join.add(*misfit);
            if (order.haveSecond) join.seeNext(order.secondTime, order.secondZ);
        }
    }
    join.append(order.fit, 0);
    reader_.noteFit(join, linesBefore_);
}

void CsvChunkSequence::commit(const CsvChunk& chunk, const ChunkRowsWriter& rows, const SampleFollower& follow) {
    const TimeOrder& order = chunk.order;
    // Written as a negation so that equal times and NaN are refused as well. It comes first
    // because the chunk's first row stands before anything else the chunk could report.
    if (order.havePrevious && havePrevious_ && !(order.firstTime > previousTime_)) {
        throw UserError(faultText(reader_.name(), RowFault{linesBefore_ + order.firstLine, order.firstColumn,
                                                           timeOrderMessage(order.firstTime, previousTime_)}));
    }
    // The samples before a fault are followed before it is reported, and
    // the rows before it go out, as on one thread.
    followThenWriteRows(
        follow, chunk.followed, samples_,
        [&](std::size_t k) { return reader_.name() + ":" + std::to_string(linesBefore_ + chunk.followed.lines[k]); },
        rows, chunk.rows.text());
    if (progress_) progress_->advance(chunk.samples);
    if (chunk.refused) {
        const RefusedSample& refused = *chunk.refused;
        // The verdict is asked again, now with the number in the whole run: 1000 samples before
        // the chunk and index 35 give sample 1036. samples_ must not include this chunk yet.
        verdict_->judge(refused.voltage, samples_ + refused.index + 1, refused.time, [&] {
            return reader_.name() + ":" + std::to_string(linesBefore_ + refused.line);
        });
    }
    samples_ += chunk.samples;
    if (chunk.fault) {
        if (chunk.fault->line == 0) throw UserError(chunk.fault->message);
        RowFault fault = *chunk.fault;
        fault.line += linesBefore_;
        throw UserError(faultText(reader_.name(), fault));
    }
    noteMisfits(order);
    // Moved on only now, because every line number above needs the count before this chunk.
    linesBefore_ += chunk.lines;
    // A chunk without rows keeps the earlier row, so the next join is still made with the last row
    // seen.
    if (order.havePrevious) {
        havePrevious_ = true;
        previousTime_ = order.previous;
        previousZ_ = order.previousZ;
    }
    reader_.releaseBefore(chunk.text.last);
}

}  // namespace drive
