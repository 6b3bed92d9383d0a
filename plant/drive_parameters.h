// The drive's eleven physical values and the block's initial-state value, by
// name and in the block's dialog order.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace drive {

inline constexpr std::size_t parameterCount = 12;
inline constexpr std::array<std::string_view, parameterCount> parameterNames = {
    "R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0", "xic"};

struct DriveParameters {
    double R = 0, L = 0, K = 0, J = 0, dvrot = 0, m = 0, dvtrans = 0, cgear = 0, i = 0, cbreak = 0,
           x0 = 0, xic = 0;

    std::array<double, parameterCount> dialogValues() const {
        return {R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0, xic};
    }
    double& byIndex(std::size_t index);
    double byIndex(std::size_t index) const { return const_cast<DriveParameters&>(*this).byIndex(index); }
};

// The indices, in dialog order, of the physical parameters (xic aside, which
// only the block's placeholder state sees) in which `plant` differs from
// `block`; nan is taken as equal to nan.
std::vector<std::size_t> differingParameters(const DriveParameters& block, const DriveParameters& plant);

// Index in dialog order, or nullopt for a name the block does not have.
std::optional<std::size_t> parameterIndex(std::string_view name);

}  // namespace drive
