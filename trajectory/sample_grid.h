// The sample times of a run: t = k step for k = 0, 1, ..., up to `until`,
// which is a sample itself when no k step is; and every stop (a move's end,
// a profile's segment boundary) up to there, in time order, so that the rest
// or the corner a motion arrives at is always seen.
//
// A grid time within a billionth of a step of a stop or of `until` is that
// time, not a second sample beside it: a step computed as duration / 1000 lands
// on the duration only to within rounding. The nearness is never more than a
// billionth of the stop's own time, so a step far longer than the motion
// keeps t = 0, every stop and `until` as times of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "sample_step.h"

namespace drive {

class SampleGrid {
public:
    // Throws UserError for a step that is not positive and finite, an until
    // that is negative or not finite, or more samples than can be told apart.
    SampleGrid(const SampleStep& step, double until, std::vector<double> stops = {});

    std::uint64_t size() const { return size_; }
    // The index-th time, in time order; index below size().
    double timeAt(std::uint64_t index) const;
    // The last time: until, or the stop it lies within a billionth of a step of.
    double end() const { return end_; }
    // Whether t is at most the last time: a stop beyond it is not sampled.
    bool reaches(double t) const { return t <= end_; }
    // How many of the times are at most t.
    std::uint64_t countThrough(double t) const;
    const SampleStep& step() const { return step_; }

private:
    struct Stop {
        double t = 0.0;
        std::uint64_t position = 0;     // its index among the times
        std::uint64_t gridIndex = 0;    // of the first grid time not before it nor taken by a stop before
        std::uint64_t dropsThrough = 0; // grid times taken by it and the stops before
    };

    std::uint64_t firstGridIndexFrom(double t) const;

    SampleStep step_;
    double end_ = 0.0;
    std::uint64_t lastGridIndex_ = 0;
    std::vector<Stop> stops_;  // the last one is the end
    std::uint64_t size_ = 0;
};

}  // namespace drive
