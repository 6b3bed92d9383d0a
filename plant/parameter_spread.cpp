#include "parameter_spread.h"

#include <boost/random/normal_distribution.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "drive_parameters.h"
#include "number_text.h"
#include "sample_draws.h"

namespace drive {
namespace {

// Bits for one parameter of one sample, as many as the distribution asks
// for: the hash of the draw's three numbers, then of a counter.
class DrawBits {
public:
    using result_type = std::uint64_t;
    DrawBits(std::uint64_t seed, std::uint64_t sample, std::uint64_t stream)
        : base_(mixBits(mixBits(mixBits(seed) ^ sample) ^ stream)) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return mixBits(base_ ^ mixBits(++count_)); }

private:
    std::uint64_t base_;
    std::uint64_t count_ = 0;
};

double truncatedNormal(std::uint64_t seed, std::uint64_t sample, std::uint64_t stream) {
    DrawBits bits(seed, sample, stream);
    boost::random::normal_distribution<double> normal;
    for (;;) {  // one draw in 16 000 lies beyond
        const double deviate = normal(bits);
        if (std::abs(deviate) <= normalTruncation) return deviate;
    }
}

}  // namespace

double spreadDeviate(SpreadShape shape, std::uint64_t seed, std::uint64_t sample, std::uint64_t stream) {
    if (shape == SpreadShape::normal) return truncatedNormal(seed, sample, stream);
    return 2.0 * uniformDraw(seed, sample, stream) - 1.0;
}

double spreadValue(const ParameterVariation& variation, double nominal, double deviate) {
    if (variation.unit == SpreadUnit::absolute) return nominal + variation.size * deviate;
    return nominal * (1.0 + variation.size * deviate);
}

double spreadReach(const ParameterVariation& variation, double nominal) {
    const double widest = variation.shape == SpreadShape::normal ? normalTruncation : 1.0;
    const double unit = variation.unit == SpreadUnit::absolute ? 1.0 : std::abs(nominal);
    return widest * variation.size * unit;
}

std::string spreadProblem(const ParameterVariation& variation, double nominal) {
    const std::string name(parameterNames[variation.parameter]);
    if (name == "x0") return {};
    if (nominal == 0.0) {
        if (variation.unit == SpreadUnit::fraction || variation.size == 0.0) return {};
        return "its value is 0, and the spread would make it negative; only x0 may change sign";
    }
    const double reach = spreadReach(variation, nominal);
    if (reach < std::abs(nominal)) return {};
    const std::string widest = variation.shape == SpreadShape::normal ? "four standard deviations" : "the spread";
    return widest + " (" + significantFigures(reach, 6) + ") would take it from " + numberText(nominal) +
           " to zero or beyond; only x0 may change sign";
}

double spreadPercent(const ParameterVariation& variation) {
    // A percentage given with at most 15 significant digits reads back as
    // given: the fraction is it over 100 within half a unit in the last
    // place, 100 times that within a few.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", 100.0 * variation.size);
    return std::strtod(text, nullptr);
}

}  // namespace drive
