/*
 * Tests whether the change of one column between two rows agrees with the integral of the next
 * column, and words the warning when it does not. derivativeMisfit turns a failing pair of rows
 * into a candidate, which DerivativeFit gathers; seeNext completes the last one from the row that
 * follows, and append joins the results of consecutive parts. Only confirmed compares candidates
 * with the columns' largest values, so it has to wait until the whole table has been seen and
 * joined.
 */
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

using Row = std::array<double, trajectoryOrder>;

// The integral of z_(order + 1) from t0 to t1, as the misfit test takes it.
double integralBetween(std::size_t order, double t0, const Row& z0, double t1, const Row& z1) {
    const double h = t1 - t0;
    // The last pair, z4 against z5, has no further column and keeps the plain trapezoid. For order
    // 0 with h = 0.6, z1 going from 1 to 2 and z2 from 1 to 2, the trapezoid is 0.9, the
    // correction 0.03 and the result 0.87. misfitOrders computes the same formula inline, so the
    // two must change together.
    const double correction = order + 2 < trajectoryOrder ? h * h / 12.0 * (z1[order + 2] - z0[order + 2]) : 0.0;
    return 0.5 * h * (z0[order + 1] + z1[order + 1]) - correction;
}

double missBetween(std::size_t order, double t0, const Row& z0, double t1, const Row& z1) {
    return z1[order] - z0[order] - integralBetween(order, t0, z0, t1, z1);
}

}  // namespace

std::optional<DerivativeMisfit> derivativeMisfit(double t0, const Row& z0, double t1, const Row& z1) {
    const unsigned orders = misfitOrders(t0, z0, t1, z1);
    if (orders == 0) return std::nullopt;
    // The lowest set bit is the lowest order: bits 0110 give 1. Zero had to be ruled out above, as
    // countr_zero would then return the width of the type, no valid column.
    const auto order = static_cast<std::size_t>(std::countr_zero(orders));
    return DerivativeMisfit{order, t0, t1, z1[order] - z0[order], integralBetween(order, t0, z0, t1, z1), 0, z0, z1,
                            std::nullopt};
}

std::optional<WrongValue> wrongValueOf(const DerivativeMisfit& misfit, double t2, const Row& z2) {
    // Far better: a quarter of the smaller miss at most. A jump misses once
    // and stays, so the bridge misses as much as the row before it did.
    constexpr double bridgeFraction = 0.25;
    const std::size_t order = misfit.order;
    const double into = misfit.change - misfit.integral;
    const double out = missBetween(order, misfit.t1, misfit.z1, t2, z2);
    const double bridge = missBetween(order, misfit.t0, misfit.z0, t2, z2);
    // A wrong value with misses of 1 and -1 leaves a bridge of about 0 and passes. A jump misses
    // by 1, then 0, and its bridge of 1 exceeds a quarter of 0. The negated comparison also turns
    // away a bridge that is nan.
    if (!(std::abs(bridge) <= bridgeFraction * std::min(std::abs(into), std::abs(out)))) return std::nullopt;
    // A wrong z_order is gone into and come back from; a wrong z_(order + 1)
    // counts in the integral on both sides alike.
    const bool turnsBack = (into < 0.0) != (out < 0.0);
    return WrongValue{turnsBack ? order : order + 1, z2[order] - misfit.z1[order],
                      integralBetween(order, misfit.t1, misfit.z1, t2, z2)};
}

void DerivativeFit::seeNext(double t, const Row& z) {
    // For each row this has to run before add takes the pair ending at that row; otherwise the new
    // candidate would be judged against its own later row. The flag also guarantees that
    // candidates is not empty.
    if (!awaitingNext) return;
    awaitingNext = false;
    DerivativeMisfit& last = candidates.back();
    last.wrongValue = wrongValueOf(last, t, z);
}

void DerivativeFit::append(const DerivativeFit& later, std::uint64_t lineOffset) {
    for (DerivativeMisfit misfit : later.candidates) {
        misfit.line += lineOffset;
        // Going through add applies the record rule across the join: a later miss of 2 is dropped
        // when this part already holds one of 3 for the same order.
        add(misfit);
    }
    // Waiting, after candidates of the later part, only when its last one
    // waits and was kept.
    if (!later.candidates.empty()) awaitingNext = awaitingNext && later.awaitingNext;
    for (std::size_t order = 0; order < trajectoryOrder; ++order) {
        largest[order] = std::max(largest[order], later.largest[order]);
    }
}

std::optional<DerivativeMisfit> DerivativeFit::confirmed() const {
    for (const DerivativeMisfit& misfit : candidates) {
        const double rounding =
            misfitWrittenPrecision * (largest[misfit.order] + (misfit.t1 - misfit.t0) * largest[misfit.order + 1]);
        // With largest values of 1000 for the column and 50 for its derivative, and rows 0.1
        // apart, a miss up to 1e-6 * (1000 + 5) = 0.001005 passes as rounding.
        if (std::abs(misfit.change - misfit.integral) > rounding) return misfit;
    }
    return std::nullopt;
}

std::string misfitText(const DerivativeMisfit& misfit) {
    // Name 0 is t, so z_order sits at 1 + order; order is at most 4, which keeps 2 + order within
    // the seven names.
    const std::string column(csv::columnNames[1 + misfit.order]);
    const std::string derivative(csv::columnNames[2 + misfit.order]);
    if (misfit.wrongValue) {
        const WrongValue& wrong = *misfit.wrongValue;
        const std::string value(csv::columnNames[1 + wrong.column]);
        return value + " on this row (t = " + numberText(misfit.t1) +
               ") does not fit the rows on either side, which fit each other: " + column + " changes by " +
               figure(misfit.change) + " into the row and by " + figure(wrong.changeOut) + " out of it, but " +
               derivative + " integrates to " + figure(misfit.integral) + " and " + figure(wrong.integralOut) +
               " (a wrong value in this row?)";
    }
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
