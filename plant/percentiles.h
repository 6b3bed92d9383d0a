// Percentiles by nearest rank: the p-th percentile of n values is the value
// of rank ceil(p/100 n) in ascending order (rank 1 for p = 0), always one of
// the values themselves. A nan counts as larger than every number.
#pragma once

#include <vector>

namespace drive {

double nearestRank(std::vector<double> values, double percent);

}  // namespace drive
