// The block's twelve dialog parameters, by name and in dialog order.
#pragma once

#include <array>
#include <optional>
#include <string>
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
};

// Index in dialog order, or nullopt for a name the block does not have.
std::optional<std::size_t> parameterIndex(std::string_view name);

// Values from a JSON object file (when given) with NAME=VALUE overrides
// applied in order; every one of the twelve must end up set. Throws
// UserError naming the file, line and column, or the parameter.
DriveParameters loadParameters(const std::optional<std::string>& jsonPath,
                               const std::vector<std::string>& overrides);

}  // namespace drive
