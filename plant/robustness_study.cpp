/*
 * Draws one plant per sample index, runs each against a single precomputed voltage and gathers
 * outcomes and signal envelopes. runRobustnessRange sizes the results and samples the voltage
 * first, then gives each thread a SampleWorker that writes outcomes straight into the shared
 * result but keeps its envelopes to itself until the parallel loop ends. joinRobustnessRange
 * appends further ranges in index order, and the distribution functions reduce finished outcomes
 * to percentiles.
 */
#include "robustness_study.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "following_model.h"
#include "parallel_indices.h"
#include "percentiles.h"
#include "profile_sampler.h"
#include "profile_voltage.h"

namespace drive {
namespace {

using SignalValues = std::array<std::vector<double>, driveSignalCount>;

// Lowest and highest do not depend on the order they are merged in; points
// beyond either side's grid are left as they are.
void mergeEnvelopes(SignalEnvelopes& into, const SignalValues& lowest, const SignalValues& highest) {
    for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
        const std::size_t points = std::min({into.lowest[signal].size(), lowest[signal].size(), highest[signal].size()});
        for (std::size_t point = 0; point < points; ++point) {
            // The running value stands first, so a nan in the second argument compares false and
            // leaves it unchanged.
            into.lowest[signal][point] = std::min(into.lowest[signal][point], lowest[signal][point]);
            into.highest[signal][point] = std::max(into.highest[signal][point], highest[signal][point]);
        }
    }
}

// One thread's share: its own part of the envelopes, merged with the
// others' at the end (lowest and highest do not depend on the order). Every
// plant is driven by the same voltage, the block's: for a move or a profile
// it was asked of the block once for the range, at the samples and the nodes
// between them; a table carries it.
class SampleWorker {
public:
    SampleWorker(const RobustnessRequest& request, const SampledMoveVoltage& sampled,
                 std::vector<SampleOutcome>& outcomes, std::uint64_t first, std::size_t gridSize,
                 const SampleDone& sampleDone)
        : request_(request),
          first_(first),
          move_(request.from, request.to, request.duration),
          sampled_(sampled),
          outcomes_(outcomes),
          sampleDone_(sampleDone) {
        // Starting from +infinity and -infinity lets the first value seen replace both; a point no
        // sample reaches keeps them.
        PointFigures none{};
        none.fill(std::numeric_limits<double>::infinity());
        lowest_.assign(gridSize, none);
        none.fill(-std::numeric_limits<double>::infinity());
        highest_.assign(gridSize, none);
    }

    // `index` counts within the range.
    void run(std::size_t index) {
        // With first_ = 100, index 5 draws plant 105 but fills slot 5 of the outcomes, so a range
        // gives the same plants as the whole study.
        const DriveParameters plant = drawnPlant(request_, first_ + index);
        std::size_t point = 0;
        // Ignores the sample's time and counts calls instead: it must be called once per grid
        // time, in order, and no more than gridSize times, or lowest_ is indexed past its end.
        const SampleObserver observer = [&](const TrajectorySample&, const std::array<double, driveSignalCount>& values) {
            PointFigures& lowest = lowest_[point];
            PointFigures& highest = highest_[point];
            for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
                lowest[signal] = std::min(lowest[signal], values[signal]);
                highest[signal] = std::max(highest[signal], values[signal]);
            }
            ++point;
        };
        const TrackingReport report = check(plant, observer);
        SampleOutcome& outcome = outcomes_[index];
        for (const ParameterVariation& variation : request_.variations) {
            outcome.drawn.push_back(plant.byIndex(variation.parameter));
        }
        outcome.figures = figuresOf(report);
        outcome.verdicts = report.verdicts(request_.limits);
        if (report.saturation) outcome.clippedTime = report.saturation->clippedTime;
        outcome.ok = allMet(outcome.verdicts);
        if (sampleDone_) sampleDone_();
    }

    // Turns the layout by point, then signal, into the envelopes' layout by signal, then point. It
    // writes the shared envelopes without a lock, so it belongs after the parallel loop, one
    // worker at a time.
    void mergeInto(SignalEnvelopes& envelopes) const {
        SignalValues lowest, highest;
        for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
            for (std::size_t point = 0; point < lowest_.size(); ++point) {
                lowest[signal].push_back(lowest_[point][signal]);
                highest[signal].push_back(highest_[point][signal]);
            }
        }
        mergeEnvelopes(envelopes, lowest, highest);
    }

private:
    // Moves and profiles differ only in the reference passed along with the sampled voltage; a
    // table bypasses sampled_ and feeds its own voltages to the model sample by sample.
    TrackingReport check(const DriveParameters& plant, const SampleObserver& observer) {
        const std::optional<double>& saturation = request_.saturation;
        if (request_.profile) {
            return checkSampled(plant, sampled_, &*request_.profile, request_.limits, observer, saturation);
        }
        if (!request_.table) return checkSampled(plant, sampled_, &move_, request_.limits, observer, saturation);
        LinearVoltage voltage;
        const auto check = followingModel(plant, voltage, {nullptr, request_.limits}, saturation);
        const DrivenTable& table = *request_.table;
        for (std::size_t k = 0; k < table.samples.size(); ++k) {
            check->addSample(table.samples[k], table.voltages[k]);
            // The signals are read after addSample, so the observer sees the state that includes
            // this sample.
            observer(table.samples[k], check->signals());
        }
        return check->report();
    }

    const RobustnessRequest& request_;
    std::uint64_t first_;
    RestToRestMove move_;
    const SampledMoveVoltage& sampled_;
    std::vector<SampleOutcome>& outcomes_;
    const SampleDone& sampleDone_;
    // By sample point, each signal's lowest and highest so far: the signals
    // of one point side by side, as every sample of every plant updates them.
    using PointFigures = std::array<double, driveSignalCount>;
    std::vector<PointFigures> lowest_, highest_;
};

// The times of the envelopes: the trajectory's samples.
std::vector<double> sampleTimes(const RobustnessRequest& request) {
    // The length of this list sizes the envelopes, so it has to come from the same trajectory and
    // grid as the checks, or points and times would no longer pair up.
    std::vector<double> times;
    if (request.table) {
        for (const TrajectorySample& sample : request.table->samples) times.push_back(sample.t);
        return times;
    }
    TrajectorySample sample;
    if (request.profile) {
        ProfileSampler sampler(*request.profile, request.grid.step, request.grid.until);
        while (sampler.next(sample)) times.push_back(sample.t);
        return times;
    }
    const RestToRestMove move(request.from, request.to, request.duration);
    RestToRestMoveSampler sampler(move, request.grid.step, request.grid.until);
    while (sampler.next(sample)) times.push_back(sample.t);
    return times;
}

}  // namespace

DriveParameters drawnPlant(const RobustnessRequest& request, std::uint64_t sample) {
    DriveParameters plant = request.block;
    for (const ParameterVariation& variation : request.variations) {
        const double deviate = spreadDeviate(variation.shape, request.seed, sample, variation.parameter);
        // The nominal comes from request.block, not from the plant being built, so a parameter
        // listed twice takes its last value instead of compounding both.
        plant.byIndex(variation.parameter) =
            spreadValue(variation, request.block.byIndex(variation.parameter), deviate);
    }
    return plant;
}

RobustnessResult runRobustnessStudy(const RobustnessRequest& request, const MoveVoltageFactory& voltage,
                                    const SampleDone& sampleDone) {
    return runRobustnessRange(request, voltage, 0, request.samples, sampleDone);
}

RobustnessResult runRobustnessRange(const RobustnessRequest& request, const MoveVoltageFactory& voltage,
                                    std::uint64_t first, std::uint64_t count, const SampleDone& sampleDone) {
    RobustnessResult result;
    // Sized before any worker exists: workers write by index without a lock, each index to its own
    // slot, so the vector must not grow during the run.
    result.samples.resize(count);
    result.envelopes.t = sampleTimes(request);
    const std::size_t gridSize = result.envelopes.t.size();
    for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
        result.envelopes.lowest[signal].assign(gridSize, std::numeric_limits<double>::infinity());
        result.envelopes.highest[signal].assign(gridSize, -std::numeric_limits<double>::infinity());
    }

    // Stays default-constructed for a table without a profile, as SampleWorker::check then does
    // not read it.
    SampledMoveVoltage sampled;
    if (request.profile) {
        // ProfileVoltage creates sources on demand and so changes as it is asked; sampling it
        // here, before the threads start, leaves them only finished values to read.
        ProfileVoltage source(*request.profile, voltage);
        ProfileSampler sampler(*request.profile, request.grid.step, request.grid.until);
        sampled = sampleVoltage(source, sampler);
    } else if (!request.table) {
        const RestToRestMove move(request.from, request.to, request.duration);
        sampled = sampleMoveVoltage(voltage, move, request.grid, request.threads);
    }
    const auto workers = forEachIndexInParallel(count, request.threads, [&] {
        return std::make_unique<SampleWorker>(request, sampled, result.samples, first, gridSize, sampleDone);
    });
    for (const auto& worker : workers) {
        if (worker) worker->mergeInto(result.envelopes);
    }
    return result;
}

void joinRobustnessRange(RobustnessResult& joined, RobustnessResult&& range) {
    // An empty result takes the first range whole: merging into it would keep no envelope points,
    // as mergeEnvelopes stops at the shorter grid.
    if (joined.samples.empty() && joined.envelopes.t.empty()) {
        joined = std::move(range);
        return;
    }
    // Appending makes the position the sample index, so ranges 0..99 and 100..199 must be joined
    // in that order.
    for (SampleOutcome& outcome : range.samples) joined.samples.push_back(std::move(outcome));
    mergeEnvelopes(joined.envelopes, range.envelopes.lowest, range.envelopes.highest);
}

DriveFigures figuresOf(const TrackingReport& report) {
    DriveFigures figures{};
    for (DriveSignal signal : driveSignals) figures[static_cast<std::size_t>(signal)] = report.peak(signal).value;
    figures[energyFigure] = report.energy;
    figures[copperLossFigure] = report.copperLoss;
    return figures;
}

FigureDistributions figureDistributions(const RobustnessResult& result) {
    FigureDistributions distributions{};
    for (std::size_t index = 0; index < runFigureCount; ++index) {
        std::vector<double> values;
        for (const SampleOutcome& outcome : result.samples) values.push_back(outcome.figures[index]);
        // nearestRank takes its vector by value, so values stays intact for the next call. With 10
        // samples the ranks are 5, 10 and 10, so p95 equals max; with no samples it throws.
        distributions[index] = {nearestRank(values, 50), nearestRank(values, 95), nearestRank(values, 100)};
    }
    return distributions;
}

// Samples that never clipped count too, as 0: if 4 of 10 clipped, p50 is 0 and max is the longest
// clipped time. Needs at least one sample.
FigureDistribution clippedTimeDistribution(const RobustnessResult& result) {
    std::vector<double> values;
    for (const SampleOutcome& outcome : result.samples) values.push_back(outcome.clippedTime);
    return {nearestRank(values, 50), nearestRank(values, 95), nearestRank(values, 100)};
}

}  // namespace drive
