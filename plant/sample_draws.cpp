/*
 * Chains mixBits over seed, sample and stream, then scales the result to a double.
 */
#include "sample_draws.h"

namespace drive {

std::uint64_t mixBits(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15u;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
    return value ^ (value >> 31);
}

double uniformDraw(std::uint64_t seed, std::uint64_t sample, std::uint64_t stream) {
    const std::uint64_t bits = mixBits(mixBits(mixBits(seed) ^ sample) ^ stream);
    // The shift leaves 53 bits, which a double holds exactly, so nothing rounds up to 1.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace drive
