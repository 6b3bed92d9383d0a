// How one parameter of the robustness study's plants is spread around the
// block's value: its shape (uniform, or normal truncated at four standard
// deviations) and its size, either a fraction of the block's value or an
// amount in the parameter's own unit (for a value of 0, such as x0).
//
// A draw is a deviate d of the shape (uniform in [-1, 1), or a standard
// normal within [-4, 4]) scaled by the size: value (1 + size d) for a
// fraction, value + size d for an amount. The uniform deviate is 2 u - 1 of
// the study's uniformDraw, as it always was; the normal one comes from
// Boost.Random's normal distribution (its algorithm is Boost's own, the same
// with every standard library) fed by bits hashed from the same three
// numbers, with draws beyond four standard deviations thrown back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drive {

enum class SpreadShape { uniform, normal };
enum class SpreadUnit { fraction, absolute };

struct ParameterVariation {
    std::size_t parameter = 0;  // dialog position, 0..10
    double size = 0.0;          // the half-width (uniform) or the standard deviation (normal)
    SpreadShape shape = SpreadShape::uniform;
    SpreadUnit unit = SpreadUnit::fraction;  // of the block's value, or in the parameter's unit
};

inline constexpr double normalTruncation = 4.0;  // standard deviations

// The shape's deviate for one parameter of one sample: in [-1, 1) or [-4, 4].
double spreadDeviate(SpreadShape shape, std::uint64_t seed, std::uint64_t sample, std::uint64_t stream);

// The parameter's value for a deviate of its spread.
double spreadValue(const ParameterVariation& variation, double nominal, double deviate);

// How far from the nominal value the spread can reach, in the parameter's unit.
double spreadReach(const ParameterVariation& variation, double nominal);

// A fraction's size as the percentage it was given as: 100 times the
// fraction, to 15 significant digits, so that 57 % is 57 and not
// 56.99999999999999.
double spreadPercent(const ParameterVariation& variation);

// Why the spread is unusable around `nominal`, or empty: every parameter but
// x0 (a position) must keep its sign, since the model divides by some of
// them and a negative mass, damping or stiffness is no plant at all.
std::string spreadProblem(const ParameterVariation& variation, double nominal);

}  // namespace drive
