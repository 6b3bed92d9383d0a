/*
 * Fills a batch from a generic source one sample at a time; testing full() before next() means no
 * drawn sample is lost.
 */
#include "files/sample_batch.h"

namespace drive {

bool SampleBatches::nextBatch(SampleBatch& batch) {
    batch.size = 0;
    TrajectorySample sample;
    while (!batch.full() && source_.next(sample)) {
        const std::size_t k = batch.size++;
        batch.times[k] = sample.t;
        batch.inputs[k] = sample.z;
        batch.lines[k] = 0;
        batch.texts[k][0] = {};
        batch.textRuns[k] = {};
    }
    return batch.size > 0;
}

}  // namespace drive
