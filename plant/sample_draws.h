// Random numbers that depend only on where they are used: the draw for one
// parameter of one sample is a hash of (seed, sample, parameter), so a study
// gives the same numbers whatever the number of threads, the order in which
// samples are run, or the other parameters varied. The hash is SplitMix64's
// finaliser applied in turn to each part; its bits become a double in [0, 1)
// here, not through a standard distribution, whose algorithm differs between
// standard libraries.
#pragma once

#include <cstdint>

namespace drive {

std::uint64_t mixBits(std::uint64_t value);

// Uniform in [0, 1), in steps of 2^-53.
double uniformDraw(std::uint64_t seed, std::uint64_t sample, std::uint64_t stream);

}  // namespace drive
