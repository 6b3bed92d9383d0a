// Samples that miss most of the move are allowed (the user may want just the
// start, or a coarse look), but rarely meant: every command that samples the
// built-in move says so in the same words.
#pragma once

#include "rest_to_rest_move.h"

namespace drive {

// Fewer samples than this over the move are "a handful".
inline constexpr std::uint64_t fewestSamplesOverAMove = 10;

void warnOfSparseSampling(const RestToRestMoveSampler& sampler, const RestToRestMove& move);

}  // namespace drive
