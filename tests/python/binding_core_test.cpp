// The block on threads as the Python package drives it, and the study's
// ranges as they travel between processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "block_failure.h"
#include "driving/block_voltage.h"
#include "native_block.h"
#include "robust_ranges.h"
#include "user_error.h"

namespace pybinding {
namespace {

drive::DriveParameters exampleParameters() {
    drive::DriveParameters p;
    p.R = 2; p.L = 0.5; p.K = 0.25; p.J = 0.125; p.dvrot = 1; p.m = 3; p.dvtrans = 0.5;
    p.cgear = 4; p.i = 2; p.cbreak = 8; p.x0 = 0.5; p.xic = 0;
    return p;
}

// The fixed seed gives the same rows at every run. Values lie row by row, so column c of a row is
// at row * trajectoryOrder + c.
std::vector<double> randomRows(std::size_t rows) {
    std::mt19937_64 random(42);
    std::normal_distribution<double> normal;
    std::vector<double> values(rows * drive::trajectoryOrder);
    for (double& value : values) value = normal(random) * 100.0;
    return values;
}

// Copies nothing: each column pointer points into the vector, at element c of the first row, so
// the vector has to outlive the returned columns.
SampleColumns columnsOf(const std::vector<double>& values) {
    SampleColumns rows;
    rows.rows = values.size() / drive::trajectoryOrder;
    for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) rows.column[c] = values.data() + c;
    return rows;
}

// Compares bytes and not values: 0.0 and -0.0 count as different, and equal NaN patterns as the
// same. The sizes are compared first, so memcmp cannot read past the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(NativeBlock, GivesOneInstancesBitsOnEveryThreadCount) {
    const auto module = loadModule(BLOCK_MEX);
    const std::vector<double> values = randomRows(50'000);
    const SampleColumns rows = columnsOf(values);

    // The reference comes from one driver that takes the rows in order on this thread. Each thread
    // count must then reproduce it bit for bit, so a result that depended on how the rows are
    // divided would show.
    drive::BlockDriver single(*module, exampleParameters());
    std::vector<double> expected(rows.rows);
    for (std::size_t row = 0; row < rows.rows; ++row) {
        std::array<double, drive::trajectoryOrder> z{};
        for (std::size_t c = 0; c < z.size(); ++c) z[c] = rows.at(row, c);
        expected[row] = single.voltage(z);
    }
    NativeBlock block(module, exampleParameters());
    for (unsigned threads : {1u, 2u, 5u}) {
        std::vector<double> voltages(rows.rows);
        block.voltages(rows, voltages.data(), threads);
        EXPECT_TRUE(sameBits(voltages, expected)) << threads << " threads";
    }
}

TEST(NativeBlock, NamesTheFirstBadRowWhateverTheThreads) {
    const auto module = loadModule(BLOCK_MEX);
    std::vector<double> values = randomRows(40'000);
    // Two rows are bad, and the later one has its bad value in an earlier column. The message must
    // name row 30000 and z4 even if another thread comes upon row 35000 first.
    values[30'000 * 6 + 4] = NAN;
    values[35'000 * 6 + 0] = INFINITY;
    NativeBlock block(module, exampleParameters());
    std::vector<double> voltages(values.size() / 6);
    for (unsigned threads : {1u, 4u, 7u}) {
        try {
            block.voltages(columnsOf(values), voltages.data(), threads);
            // Records a failure without throwing, so the handler below does not catch it and the
            // loop goes on to the next thread count.
            ADD_FAILURE() << "no error";
        } catch (const drive::UserError& error) {
            EXPECT_STREQ(error.what(), "z: row 30000, z4 is nan: every input must be finite");
        }
    }
}

TEST(NativeBlock, ReportsTheBlocksErrorsAndStartsAfreshAfterThem) {
    const auto module = loadModule(FAILING_BLOCK_MEX);
    NativeBlock block(module, exampleParameters());
    // The first mark makes the block raise and the second makes it report a status; both must come
    // back as a BlockFailure that names the row.
    for (const auto& [mark, words] : {std::pair{666.0, "raised at 666 (at row 20000)"},
                                      std::pair{777.0, "status at 777 (at row 20000)"}}) {
        std::vector<double> values(30'000 * 6, 1.0);
        values[20'000 * 6 + 5] = mark;
        // A later row that raises in both rounds. The error of row 20000 must win, even when that
        // one is a status and this one a raise.
        values[25'000 * 6 + 5] = 666.0;
        std::vector<double> voltages(30'000);
        try {
            block.voltages(columnsOf(values), voltages.data(), 3);
            ADD_FAILURE() << "no error";
        } catch (const BlockFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(words), std::string::npos) << failure.what();
        }
        // Uses the same NativeBlock again after the failure, so an error status or a stopped
        // instance left over from it would show here.
        const std::vector<double> fine(30'000 * 6, 1.0);
        block.voltages(columnsOf(fine), voltages.data(), 3);
        EXPECT_EQ(voltages[29'999], 1.0);
    }
}

TEST(NativeBlock, RefusesAParameterWithTheBlocksMessage) {
    drive::DriveParameters parameters = exampleParameters();
    // The parameters reach the block when the NativeBlock is constructed, so the refusal comes
    // from the constructor and needs no voltages call.
    parameters.xic = NAN;
    EXPECT_THROW(NativeBlock(loadModule(BLOCK_MEX), parameters), BlockFailure);
    EXPECT_THROW(loadModule("/nonexistent/Pelmarostivkane.mexa64"), BlockFailure);
}

// Small enough to run twice in one test. The seed is fixed, so the whole study and its separate
// ranges can be compared sample by sample.
drive::RobustnessRequest smallStudy() {
    drive::RobustnessRequest request;
    request.block = exampleParameters();
    request.from = 0;
    request.to = 0.1;
    request.duration = 1;
    request.grid = {drive::SampleStep::fromText("0.02"), 1.2};
    request.variations = {{5, 0.1}, {9, 0.05}};
    request.limits = {{drive::DriveSignal::current, 30}, {drive::DriveSignal::trackingError, 0.004}};
    request.samples = 9;
    request.seed = 3;
    request.threads = 2;
    return request;
}

TEST(RobustRanges, JoinedRangesAreTheWholeStudy) {
    const auto module = loadModule(BLOCK_MEX);
    const drive::RobustnessRequest request = smallStudy();
    const drive::BlockVoltageFactory factory(*module, request.block);
    const drive::RobustnessResult whole = drive::runRobustnessStudy(request, factory);

    drive::RobustnessResult joined;
    // Samples 0 to 3 and 4 to 8 together make the nine of the study. Each range goes through bytes
    // and back before it is joined, in order of its first sample.
    for (const auto& [first, count] : {std::pair<std::uint64_t, std::uint64_t>{0, 4}, {4, 5}}) {
        const std::string bytes = rangeBytes(drive::runRobustnessRange(request, factory, first, count), first);
        drive::joinRobustnessRange(joined, rangeFromBytes(bytes, request, first));
    }
    ASSERT_EQ(joined.samples.size(), whole.samples.size());
    for (std::size_t index = 0; index < whole.samples.size(); ++index) {
        // These are exact comparisons without a tolerance: dividing the study and sending its
        // parts as bytes must not change a single value.
        EXPECT_EQ(joined.samples[index].drawn, whole.samples[index].drawn);
        EXPECT_EQ(joined.samples[index].figures, whole.samples[index].figures);
        EXPECT_EQ(joined.samples[index].ok, whole.samples[index].ok);
        // One verdict for each of the two limits in the request. The assertion has to stop the
        // test here, since the next line reads index 1.
        ASSERT_EQ(joined.samples[index].verdicts.size(), 2u);
        EXPECT_EQ(joined.samples[index].verdicts[1].t, whole.samples[index].verdicts[1].t);
    }
    // Every signal's envelope, not only the tracking error's.
    EXPECT_EQ(joined.envelopes.t, whole.envelopes.t);
    EXPECT_EQ(joined.envelopes.lowest, whole.envelopes.lowest);
    EXPECT_EQ(joined.envelopes.highest, whole.envelopes.highest);
}

TEST(RobustRanges, RefusesBytesOfAnotherRangeOrStudy) {
    const auto module = loadModule(BLOCK_MEX);
    drive::RobustnessRequest request = smallStudy();
    request.samples = 3;
    const drive::BlockVoltageFactory factory(*module, request.block);
    // Holds samples 1 and 2 of the three, so the bytes fit only a reader that expects a range
    // starting at 1.
    const std::string bytes = rangeBytes(drive::runRobustnessRange(request, factory, 1, 2), 1);
    // Shows first that the untouched bytes are accepted, so each refusal below comes from the one
    // thing changed in it.
    EXPECT_NO_THROW(rangeFromBytes(bytes, request, 1));
    EXPECT_THROW(rangeFromBytes(bytes, request, 0), drive::UserError);
    // Drops the last eight bytes, the size of one double; the next case keeps only three bytes in
    // all.
    EXPECT_THROW(rangeFromBytes(bytes.substr(0, bytes.size() - 8), request, 1), drive::UserError);
    EXPECT_THROW(rangeFromBytes(bytes.substr(0, 3), request, 1), drive::UserError);
    drive::RobustnessRequest other = request;
    // The other study differs only in having one variation instead of two, with the same sample
    // count and the same first sample.
    other.variations.pop_back();
    EXPECT_THROW(rangeFromBytes(bytes, other, 1), drive::UserError);
}

}  // namespace
}  // namespace pybinding
