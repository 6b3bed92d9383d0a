// The state's rate A y + b V + c and, row by row, the size of the terms that
// cancel in it, asked at the end of every step. A, b and c are kept by
// columns in lanes of six (three pairs for the vector unit), so that each
// row's sum runs in the order of its terms, b V + c first, then A's columns.
#pragma once

#include <array>

#include "forward_model.h"

namespace drive {

class StateRate {
public:
    using Lanes = std::array<double, 6>;

    explicit StateRate(const LinearForwardModel& model);

    Lanes rate(const ForwardState& y, double voltage) const;
    // The rate, and the sum of its terms' magnitudes, |b V| + |c| + sum |A y|.
    void rateAndScale(const ForwardState& y, double voltage, Lanes& rate, Lanes& scale) const;
    // That sum alone, for a rate taken before: the same bits as rateAndScale's.
    Lanes scale(const ForwardState& y, double voltage) const;

private:
    std::array<Lanes, forwardStateCount> A_{}, absA_{};
    Lanes b_{}, absB_{}, c_{}, absC_{};
};

}  // namespace drive
