#include "native_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "block_failure.h"
#include "driving/available_cores.h"
#include "driving/voltage_verdict.h"
#include "mex_arrays.h"
#include "nonfinite_voltage.h"
#include "number_text.h"
#include "user_error.h"

namespace pybinding {
namespace {

// Fewer rows than this a thread are not worth the thread's start.
constexpr std::size_t leastRowsPerThread = 8192;
// Rows handed to the block under one error exit; their inputs fit in L1.
constexpr std::size_t rowsPerBatch = 256;

// What stopped one thread's range, at which row.
struct RangeFailure {
    enum class Kind { none, input, block, voltage };
    Kind kind = Kind::none;
    std::size_t row = 0;
    std::size_t column = 0;  // of a non-finite input
    std::string message;     // of the block
};

void driveRange(drive::BlockDriver& block, const SampleColumns& rows, std::size_t begin, std::size_t end,
                double* voltages, RangeFailure& failure) {
    std::array<std::array<double, drive::trajectoryOrder>, rowsPerBatch> inputs;
    for (std::size_t start = begin; start < end; start += rowsPerBatch) {
        const std::size_t count = std::min(rowsPerBatch, end - start);
        std::size_t usable = count;
        for (std::size_t k = 0; k < count && usable == count; ++k) {
            for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
                const double value = rows.at(start + k, c);
                inputs[k][c] = value;
                if (!std::isfinite(value)) [[unlikely]] {
                    usable = k;
                    failure = {RangeFailure::Kind::input, start + k, c, {}};
                    break;
                }
            }
        }
        std::string message;
        const std::size_t done = block.evaluate(inputs.data(), voltages + start, usable, message);
        for (std::size_t k = 0; k < done; ++k) {
            if (!std::isfinite(voltages[start + k])) [[unlikely]] {
                failure = {RangeFailure::Kind::voltage, start + k, 0, {}};
                return;
            }
        }
        if (done < usable) {
            failure = {RangeFailure::Kind::block, start + done, 0, message};
            return;
        }
        if (usable < count) return;
    }
}

[[noreturn]] void raise(const RangeFailure& failure, const SampleColumns& rows, const double* voltages,
                        const drive::DriveParameters& parameters) {
    const std::string row = "row " + std::to_string(failure.row);
    switch (failure.kind) {
        case RangeFailure::Kind::input:
            throw drive::UserError("z: " + row + ", " + inputNames[failure.column] + " is " +
                                   drive::numberText(rows.at(failure.row, failure.column)) +
                                   ": every input must be finite");
        case RangeFailure::Kind::voltage:
            throw drive::UserError(
                nonFiniteVoltageMessage(drive::VoltageVerdict(parameters, false), voltages[failure.row], row));
        case RangeFailure::Kind::block:
        case RangeFailure::Kind::none:
            break;
    }
    throw BlockFailure(failure.message + " (at " + row + ")");
}

}  // namespace

std::shared_ptr<const platform::MexModule> loadModule(const std::string& path) {
    try {
        return std::make_shared<const platform::MexModule>(path);
    } catch (const platform::LoadError& error) {
        throw BlockFailure(error.what());
    }
}

std::unique_ptr<drive::BlockDriver> makeBlockInstance(const platform::MexModule& module,
                                                      const drive::DriveParameters& parameters) {
    try {
        return std::make_unique<drive::BlockDriver>(module, parameters);
    } catch (const drive::UserError& error) {
        throw BlockFailure(error.what());
    }
}

unsigned threadsFor(std::size_t rows, unsigned requested) {
    const std::size_t worth = std::max<std::size_t>(1, rows / leastRowsPerThread);
    // Asking for the cores costs more than a short call itself.
    if (worth == 1) return 1;
    const unsigned wanted = requested != 0 ? requested : drive::availableCores();
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, worth)));
}

NativeBlock::NativeBlock(std::shared_ptr<const platform::MexModule> module, const drive::DriveParameters& parameters)
    : module_(std::move(module)), parameters_(parameters) {
    instances_.push_back(makeBlockInstance(*module_, parameters_));
}

drive::BlockDriver& NativeBlock::instance(std::size_t index) {
    while (instances_.size() <= index) instances_.push_back(makeBlockInstance(*module_, parameters_));
    return *instances_[index];
}

void NativeBlock::voltages(const SampleColumns& rows, double* voltages, unsigned threads) {
    const std::lock_guard<std::mutex> turn(busy_);
    const unsigned used = threadsFor(rows.rows, threads);
    for (unsigned thread = 0; thread < used; ++thread) instance(thread);
    std::vector<RangeFailure> failures(used);
    const auto rangeStart = [&](unsigned thread) { return rows.rows * thread / used; };
    {
        std::vector<std::jthread> pool;
        for (unsigned thread = 1; thread < used; ++thread) {
            pool.emplace_back([&, thread] {
                driveRange(*instances_[thread], rows, rangeStart(thread), rangeStart(thread + 1), voltages,
                           failures[thread]);
            });
        }
        driveRange(*instances_[0], rows, 0, rangeStart(1), voltages, failures[0]);
    }
    // The ranges are in order, so the first range's failure is the first row's.
    // An error status stays in the record, and a simulation that failed is
    // over: the next call starts with new instances.
    for (const RangeFailure& failure : failures) {
        if (failure.kind == RangeFailure::Kind::block) instances_.clear();
    }
    for (const RangeFailure& failure : failures) {
        if (failure.kind != RangeFailure::Kind::none) raise(failure, rows, voltages, parameters_);
    }
}

platform::SizesVector NativeBlock::sizes() const {
    std::vector<platform::ArrayPtr> arrays;
    for (double value : parameters_.dialogValues()) arrays.push_back(platform::makeDoubleScalar(value));
    std::vector<const mxArray*> handles;
    for (const auto& array : arrays) handles.push_back(array.get());
    const platform::SizesCallResult result = platform::commandLineSizes(module_->entry(), handles);
    if (result.raisedError) throw BlockFailure(module_->path() + ": " + *result.raisedError);
    if (!result.sizes) throw BlockFailure(module_->path() + ": the sizes call returned no sizes");
    return *result.sizes;
}

}  // namespace pybinding
