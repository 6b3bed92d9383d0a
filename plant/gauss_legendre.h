// Gauss-Legendre rules on [0, 1], in long double so that what is built from
// them is right to the last bit of a double.
#pragma once

#include <cstddef>
#include <vector>

namespace drive {

struct GaussRule {
    std::vector<long double> r, weight;  // the points in ascending order, and their weights (summing to 1)
};

// Exact for polynomials of degree 2 points - 1.
GaussRule gaussLegendre(std::size_t points);

}  // namespace drive
