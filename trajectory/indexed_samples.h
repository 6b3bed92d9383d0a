// A run's samples by index, in any order of calls: what lets each thread
// generate and drive its own stretch of a built-in trajectory.
#pragma once

#include <cstdint>

#include "trajectory_sample.h"

namespace drive {

class IndexedSamples {
public:
    virtual ~IndexedSamples() = default;
    virtual std::uint64_t sampleCount() const = 0;
    virtual TrajectorySample sampleAt(std::uint64_t index) const = 0;
};

// Any sampler with sampleCount() and sampleAt(index), seen as IndexedSamples.
template <class Sampler>
class IndexedSamplesOf final : public IndexedSamples {
public:
    explicit IndexedSamplesOf(const Sampler& sampler) : sampler_(sampler) {}
    std::uint64_t sampleCount() const override { return sampler_.sampleCount(); }
    TrajectorySample sampleAt(std::uint64_t index) const override { return sampler_.sampleAt(index); }

private:
    const Sampler& sampler_;
};

}  // namespace drive
