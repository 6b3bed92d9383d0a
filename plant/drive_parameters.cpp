/*
 * Reaches the parameters by dialog index through one table of member pointers, which the
 * comparison of two sets reads and the name lookup's indices fit.
 */
#include "drive_parameters.h"

#include <cmath>

namespace drive {

double& DriveParameters::byIndex(std::size_t index) {
    // Must keep the order of parameterNames; at() throws std::out_of_range from index 12 on.
    static constexpr std::array<double DriveParameters::*, parameterCount> members = {
        &DriveParameters::R,       &DriveParameters::L,     &DriveParameters::K,
        &DriveParameters::J,       &DriveParameters::dvrot, &DriveParameters::m,
        &DriveParameters::dvtrans, &DriveParameters::cgear, &DriveParameters::i,
        &DriveParameters::cbreak,  &DriveParameters::x0,    &DriveParameters::xic};
    return this->*members.at(index);
}

std::vector<std::size_t> differingParameters(const DriveParameters& block, const DriveParameters& plant) {
    std::vector<std::size_t> differing;
    // Stops after index 10, so xic must stay last.
    for (std::size_t index = 0; index + 1 < parameterCount; ++index) {
        const double a = block.byIndex(index);
        const double b = plant.byIndex(index);
        // Two nans compare unequal, hence the separate test.
        if (!(a == b || (std::isnan(a) && std::isnan(b)))) differing.push_back(index);
    }
    return differing;
}

std::optional<std::size_t> parameterIndex(std::string_view name) {
    for (std::size_t index = 0; index < parameterNames.size(); ++index) {
        if (parameterNames[index] == name) return index;
    }
    return std::nullopt;
}

}  // namespace drive
