#include "files/derivative_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "files/csv_fields.h"
#include "number_text.h"

namespace drive {
namespace {

std::string figure(double value) {
    return significantFigures(value, 6);
}

}  // namespace

std::optional<DerivativeMisfit> derivativeMisfit(double t0, const std::array<double, trajectoryOrder>& z0, double t1,
                                                 const std::array<double, trajectoryOrder>& z1) {
    const unsigned orders = misfitOrders(t0, z0, t1, z1);
    if (orders == 0) return std::nullopt;
    const auto order = static_cast<std::size_t>(std::countr_zero(orders));
    const double h = t1 - t0;
    const double correction = order + 2 < trajectoryOrder ? h * h / 12.0 * (z1[order + 2] - z0[order + 2]) : 0.0;
    return DerivativeMisfit{order, t0, t1, z1[order] - z0[order], 0.5 * h * (z0[order + 1] + z1[order + 1]) - correction,
                            0};
}

void DerivativeFit::append(const DerivativeFit& later, std::uint64_t lineOffset) {
    for (DerivativeMisfit misfit : later.candidates) {
        misfit.line += lineOffset;
        add(misfit);
    }
    for (std::size_t order = 0; order < trajectoryOrder; ++order) {
        largest[order] = std::max(largest[order], later.largest[order]);
    }
}

std::optional<DerivativeMisfit> DerivativeFit::confirmed() const {
    for (const DerivativeMisfit& misfit : candidates) {
        const double rounding =
            misfitWrittenPrecision * (largest[misfit.order] + (misfit.t1 - misfit.t0) * largest[misfit.order + 1]);
        if (std::abs(misfit.change - misfit.integral) > rounding) return misfit;
    }
    return std::nullopt;
}

std::string misfitText(const DerivativeMisfit& misfit) {
    const std::string column(csv::columnNames[1 + misfit.order]);
    const std::string derivative(csv::columnNames[2 + misfit.order]);
    const std::string between = "between t = " + numberText(misfit.t0) + " and t = " + numberText(misfit.t1) + " ";
    const std::string hint = " (columns in different units, or a jump?)";
    if (std::abs(misfit.integral) > std::abs(misfit.change)) {
        return derivative + " does not fit " + column + ": " + between + derivative + " integrates to " +
               figure(misfit.integral) + ", but " + column + " changes by " + figure(misfit.change) + hint;
    }
    return column + " does not fit " + derivative + ": " + between + column + " changes by " + figure(misfit.change) +
           ", but " + derivative + " integrates to " + figure(misfit.integral) + hint;
}

void warnOfMisfit(const std::string& command, const std::string& name, const DerivativeMisfit& misfit) {
    std::fprintf(stderr, "drive-voltage: %s: warning: %s:%llu: %s\n", command.c_str(), name.c_str(),
                 static_cast<unsigned long long>(misfit.line), misfitText(misfit).c_str());
}

}  // namespace drive
