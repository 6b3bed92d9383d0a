/*
 * Keeps the samples whose index is a multiple of stride_ and holds the newest one apart, so that
 * points() can append it without a duplicate.
 */
#include "plots/plot_series.h"

namespace drive {

PlotSeries::PlotSeries(bool withCheck, std::size_t capacity)
    : withCheck_(withCheck), capacity_(capacity < 2 ? 2 : capacity) {
    kept_.reserve(capacity_);
}

void PlotSeries::add(const PlotPoint& point) {
    const std::uint64_t index = seen_++;
    last_ = point;
    lastKept_ = false;
    if (index % stride_ != 0) return;
    if (kept_.size() == capacity_) {
        // Keep the points at even positions: indices that are multiples of
        // twice the stride.
        std::size_t out = 0;
        for (std::size_t in = 0; in < kept_.size(); in += 2) kept_[out++] = kept_[in];
        kept_.resize(out);
        stride_ *= 2;
        // The new stride may exclude this sample: with capacity 3 and 0, 1, 2 kept, sample 3
        // leaves 0 and 2 and is itself dropped.
        if (index % stride_ != 0) return;
    }
    kept_.push_back(point);
    lastKept_ = true;
}

std::vector<PlotPoint> PlotSeries::points() const {
    std::vector<PlotPoint> all = kept_;
    if (last_ && !lastKept_) all.push_back(*last_);
    return all;
}

}  // namespace drive
