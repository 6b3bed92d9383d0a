// Samples that miss most of the motion are allowed (the user may want just
// the start, or a coarse look), but rarely meant: every command that samples
// a built-in move or a profile says so in the same words.
#pragma once

#include <cstdint>
#include <string>

#include "sample_grid.h"

namespace drive {

// Fewer samples than this over the motion are "a handful".
inline constexpr std::uint64_t fewestSamplesOverAMotion = 10;

// `command` is the one that speaks ("run"), `motion` what it samples
// ("move", "profile"), which lasts `duration`.
void warnOfSparseSampling(const std::string& command, const SampleGrid& grid, const std::string& motion,
                          double duration);

}  // namespace drive
