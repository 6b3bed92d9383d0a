// A run of consecutive samples on their way through the block: what the
// trajectory gave (times, the block's six inputs, where each row stood and
// how it was spelt) and the voltages that come back. The unit in which rows
// are read, handed to the block under one error exit, and written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "trajectory_sample.h"

namespace drive {

struct SampleBatch {
    static constexpr std::size_t capacity = 256;

    std::size_t size = 0;
    std::array<double, capacity> times;
    std::array<std::array<double, trajectoryOrder>, capacity> inputs;
    // The line each sample came from (0 for a generated trajectory).
    std::array<std::uint64_t, capacity> lines;
    // The row's spelling, to be copied to the output, when each of its
    // numbers reads back to exactly its value; otherwise texts[k][0] is
    // empty and the row is formatted from the values.
    std::array<SampleText, capacity> texts;
    // The same seven spellings as one run of text, when only bare commas
    // stand between them (the usual row); empty otherwise.
    std::array<std::string_view, capacity> textRuns;
    std::array<double, capacity> voltages;

    bool full() const { return size == capacity; }
    TrajectorySample sample(std::size_t k) const { return TrajectorySample{times[k], inputs[k]}; }
    bool hasText(std::size_t k) const { return !texts[k][0].empty(); }
};

// Where a run's samples come from, a batch at a time.
class SampleBatchSource {
public:
    virtual ~SampleBatchSource() = default;
    // Replaces the batch's samples with the next ones (at least one, at most
    // a full batch) and returns false once the trajectory is exhausted.
    // Texts stay valid until the next call. Throws UserError on bad input,
    // but only once the samples before the fault have been handed out.
    virtual bool nextBatch(SampleBatch& batch) = 0;

    // Where sample k of the batch came from, for messages ("file.csv:12"),
    // or empty when a sample's time and number say it all.
    virtual std::string sampleOrigin(const SampleBatch& batch, std::size_t k) const {
        (void)batch;
        (void)k;
        return {};
    }
};

// Any trajectory, one sample after the other, without texts.
class SampleBatches final : public SampleBatchSource {
public:
    explicit SampleBatches(TrajectorySource& source) : source_(source) {}
    bool nextBatch(SampleBatch& batch) override;

private:
    TrajectorySource& source_;
};

}  // namespace drive
