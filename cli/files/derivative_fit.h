// Whether a table's derivative columns fit one another: between two rows
// the change of each column should be the integral of the one after it
// (z of z1, z1 of z2, ... z4 of z5). The integral is the trapezoid of that
// column, corrected by the one after it where there is one (the end terms
// of the Euler-Maclaurin formula). An interval is judged only where the
// sampling explains little: where the integrated column changes by less than
// half its size between the rows and the correction is small beside the
// trapezoid; there, change and integral differing by more than a factor of
// about two (a column in mm/s beside metres, a jump in one column) is a
// misfit, beyond what rounding to six figures explains. Rounding to a fixed
// number of decimals is judged at the end, against the largest value of the
// column in the whole table (a table's first rows may be all rounding):
// the misfits kept as candidates for that are each column pair's records,
// each larger than all before it, among which is the first one that the
// table's largest values do not explain.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trajectory_sample.h"

namespace drive {

// One value of a row that the rows on either side of it contradict, while
// they fit each other: a wrong number in one row rather than a jump.
struct WrongValue {
    std::size_t column = 0;  // 0 for z to 5 for z5: z_order, or z_(order + 1)
    double changeOut = 0.0, integralOut = 0.0;  // between the row and the next
};

struct DerivativeMisfit {
    std::size_t order = 0;  // z_order against z_(order + 1), 0 to 4
    double t0 = 0.0, t1 = 0.0;
    double change = 0.0;    // of z_order between the rows
    double integral = 0.0;  // of z_(order + 1) between them
    std::uint64_t line = 0;  // of the later row, where the file has lines
    std::array<double, trajectoryOrder> z0{}, z1{};  // the two rows
    // Once the row after the later one is known: whether the later row alone
    // is wrong.
    std::optional<WrongValue> wrongValue;
};

// The candidates and the columns' largest magnitudes so far.
struct DerivativeFit {
    static constexpr std::size_t mostCandidates = 4096;
    std::vector<DerivativeMisfit> candidates;  // in the table's order
    std::array<double, trajectoryOrder> largest{};
    std::array<double, trajectoryOrder - 1> recordMisfit{};  // |change - integral| by order
    // The last candidate ends at the last row seen, and waits for the next
    // row to tell whether that row alone is wrong.
    bool awaitingNext = false;

    // The misfit of the pair of rows that ends at the last row seen.
    void add(const DerivativeMisfit& misfit) {
        awaitingNext = false;
        const double size = std::abs(misfit.change - misfit.integral);
        if (!(size > recordMisfit[misfit.order]) || candidates.size() == mostCandidates) return;
        recordMisfit[misfit.order] = size;
        candidates.push_back(misfit);
        awaitingNext = true;
    }
    // The row after the last one seen.
    void seeNext(double t, const std::array<double, trajectoryOrder>& z);
    // The other's candidates after this one's, its largest values merged.
    // The row after this one's last must have been seen (seeNext) when the
    // other has rows.
    void append(const DerivativeFit& later, std::uint64_t lineOffset);
    // The first candidate beyond a millionth of its column's largest value.
    std::optional<DerivativeMisfit> confirmed() const;
};

inline constexpr double misfitWrittenPrecision = 1e-6;  // of a column's size: six figures

// Which pairs of neighbouring columns do not fit between the two samples, as
// bits by order. Written without branches, so that the usual answer, none,
// costs a few vector operations a row.
inline unsigned misfitOrders(double t0, const std::array<double, trajectoryOrder>& z0, double t1,
                             const std::array<double, trajectoryOrder>& z1) {
    constexpr double resolvedChange = 0.5;    // of the integrated column's size
    constexpr double smallCorrection = 0.25;  // of the trapezoid
    constexpr double misfitFraction = 0.5;    // of the larger of change and integral
    const double h = t1 - t0;
    // A misfit needs the change and the plain trapezoid to differ by an
    // eighth of the trapezoid at least (the correction of a judged pair is
    // at most a quarter of it): the cheap test that fine tables pass, the
    // full one only where it fails.
    bool suspect = false;
    for (std::size_t order = 0; order + 1 < trajectoryOrder; ++order) {
        const double trapezoid = 0.5 * h * (z0[order + 1] + z1[order + 1]);
        suspect |= !(std::abs(z1[order] - z0[order] - trapezoid) <= 0.125 * std::abs(trapezoid));
    }
    if (!suspect) return 0;
    unsigned orders = 0;
    for (std::size_t order = 0; order + 1 < trajectoryOrder; ++order) {
        const double f0 = z0[order + 1], f1 = z1[order + 1];
        const double size = std::max(std::abs(f0), std::abs(f1));
        const double trapezoid = 0.5 * h * (f0 + f1);
        // The last column has nothing after it to correct the trapezoid by,
        // nor to tell how fast it turns: there the step must be short beside
        // the time the column before it takes to change by its own size.
        const bool last = order + 2 == trajectoryOrder;
        const double correction = last ? 0.0 : h * h / 12.0 * (z1[order + 2] - z0[order + 2]);
        const double column = std::max(std::abs(z0[order]), std::abs(z1[order]));
        const double integral = trapezoid - correction;
        const double change = z1[order] - z0[order];
        const double allowed =
            misfitFraction * std::max(std::abs(change), std::abs(integral)) + misfitWrittenPrecision * column;
        // Comparisons with nan are false: a non-finite value is never judged.
        const bool resolved = (size > 0.0) & (std::abs(f1 - f0) <= resolvedChange * size) &
                              (std::abs(correction) <= smallCorrection * std::abs(trapezoid)) &
                              (!last | (h * size <= resolvedChange * column)) & (h > 0.0) & (h < INFINITY) &
                              (size < INFINITY);
        orders |= static_cast<unsigned>(resolved & (std::abs(change - integral) > allowed)) << order;
    }
    return orders;
}

// The first pair of neighbouring columns that do not fit between the two
// samples, lowest order first.
std::optional<DerivativeMisfit> derivativeMisfit(double t0, const std::array<double, trajectoryOrder>& z0, double t1,
                                                 const std::array<double, trajectoryOrder>& z1);

// Whether the later of the misfit's rows alone is wrong, told by the row
// after it at t2: when the rows on either side fit each other far better
// than either fits it, the value off is z_order where the misfit turns back
// after the row, and z_(order + 1) where it goes on the same way.
std::optional<WrongValue> wrongValueOf(const DerivativeMisfit& misfit, double t2,
                                       const std::array<double, trajectoryOrder>& z2);

// "z1 does not fit z: between t = 0.1 and t = 0.2 z1 integrates to 2.5, but
// z changes by 0.0025 (columns in different units, or a jump?)", naming
// first the column that says more than the other; or, for one wrong value,
// "z4 on this row (t = 0.39) does not fit the rows on either side, which fit
// each other: ...".
std::string misfitText(const DerivativeMisfit& misfit);

// Says so on standard error, as `command`'s warning about the table `name`.
void warnOfMisfit(const std::string& command, const std::string& name, const DerivativeMisfit& misfit);

}  // namespace drive
