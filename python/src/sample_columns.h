// The six inputs of n samples as the caller's arrays hold them: column c of
// row r at column[c][r * stride]. One (n, 6) C-ordered array is six columns
// with stride 6; six 1-D arrays are six columns with stride 1.
#pragma once

#include <array>
#include <cstddef>

#include "trajectory_sample.h"

namespace pybinding {

struct SampleColumns {
    std::array<const double*, drive::trajectoryOrder> column{};
    std::size_t stride = drive::trajectoryOrder;
    std::size_t rows = 0;

    double at(std::size_t row, std::size_t c) const { return column[c][row * stride]; }
    // Whether the rows lie one after another, six values each.
    bool rowsAreContiguous() const {
        for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
            if (column[c] != column[0] + c) return false;
        }
        return stride == drive::trajectoryOrder;
    }
};

inline constexpr std::array<const char*, drive::trajectoryOrder> inputNames = {"z", "z1", "z2", "z3", "z4", "z5"};

}  // namespace pybinding
