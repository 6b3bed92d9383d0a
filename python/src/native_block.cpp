#include "native_block.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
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
// Rows a thread takes at a time: small enough that the last chunks even out
// the threads' ends, large enough that taking one costs nothing.
constexpr std::size_t rowsPerChunk = 8192;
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

using InputBatch = std::array<std::array<double, drive::trajectoryOrder>, rowsPerBatch>;

void copyRows(const SampleColumns& rows, std::size_t start, std::size_t count, InputBatch& inputs) {
    if (rows.rowsAreContiguous()) {
        // An (n, 6) array's rows lie one after another, as the batch's do.
        std::memcpy(inputs.data(), rows.column[0] + start * rows.stride, count * sizeof inputs[0]);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) inputs[k][c] = rows.at(start + k, c);
    }
}

// Whether a value of the batch is inf or nan (all exponent bits set): in
// integers, without a branch, so that the compiler vectorises the pass.
bool holdsNonFinite(const InputBatch& inputs, std::size_t count) {
    constexpr std::uint64_t exponent = 0x7ff0'0000'0000'0000;
    std::uint64_t found = 0;
    for (std::size_t k = 0; k < count; ++k) {
        for (double value : inputs[k]) found |= static_cast<std::uint64_t>((std::bit_cast<std::uint64_t>(value) & exponent) == exponent);
    }
    return found != 0;
}

// The first non-finite input of a batch that holds one, as a failure.
RangeFailure firstNonFinite(const InputBatch& inputs, std::size_t start, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
            if (!std::isfinite(inputs[k][c])) return {RangeFailure::Kind::input, start + k, c, {}};
        }
    }
    return {};
}

void driveRange(drive::BlockDriver& block, const SampleColumns& rows, std::size_t begin, std::size_t end,
                double* voltages, RangeFailure& failure) {
    InputBatch inputs;
    for (std::size_t start = begin; start < end; start += rowsPerBatch) {
        const std::size_t count = std::min(rowsPerBatch, end - start);
        copyRows(rows, start, count, inputs);
        std::size_t usable = count;
        if (holdsNonFinite(inputs, count)) [[unlikely]] {
            failure = firstNonFinite(inputs, start, count);
            usable = failure.row - start;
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
    // The threads take chunks in order from one counter rather than a fixed
    // share each: on a machine whose cores run at uneven speeds (a busy
    // neighbour on the same physical core, a shared host) a fixed share
    // waits for the slowest core, while chunks let the fast cores do more.
    // Which instance computes a row does not change its V.
    const std::size_t chunks = (rows.rows + rowsPerChunk - 1) / rowsPerChunk;
    std::atomic<std::size_t> nextChunk{0};
    // Chunks after a failed one need not run; every chunk before it runs to
    // its end, so that the first failing row is found whatever the timing.
    std::atomic<std::size_t> failedChunk{chunks};
    std::vector<RangeFailure> failures(used);
    const auto work = [&](unsigned thread) {
        for (;;) {
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= failedChunk.load(std::memory_order_relaxed)) return;
            const std::size_t begin = chunk * rowsPerChunk;
            driveRange(*instances_[thread], rows, begin, std::min(rows.rows, begin + rowsPerChunk), voltages,
                       failures[thread]);
            if (failures[thread].kind != RangeFailure::Kind::none) {
                std::size_t lowest = failedChunk.load(std::memory_order_relaxed);
                while (chunk < lowest && !failedChunk.compare_exchange_weak(lowest, chunk, std::memory_order_relaxed)) {
                }
                return;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned thread = 1; thread < used; ++thread) pool.emplace_back(work, thread);
        work(0);
    }
    // Each thread stopped at its first failure; the lowest of them is the
    // first failing row, since every chunk before its chunk was run.
    const RangeFailure* first = nullptr;
    for (const RangeFailure& failure : failures) {
        if (failure.kind == RangeFailure::Kind::none) continue;
        if (first == nullptr || failure.row < first->row) first = &failure;
    }
    if (first == nullptr) return;
    const RangeFailure reported = *first;
    // An error status stays in the record, and a simulation that failed is
    // over: the next call starts with new instances.
    for (const RangeFailure& failure : failures) {
        if (failure.kind == RangeFailure::Kind::block) instances_.clear();
    }
    raise(reported, rows, voltages, parameters_);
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
