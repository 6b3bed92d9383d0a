#include "robustness_study.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "parallel_indices.h"
#include "percentiles.h"
#include "sample_draws.h"

namespace drive {
namespace {

// One thread's share: its own block instance and its own part of the
// envelope, merged with the others' at the end (lowest and highest do not
// depend on the order).
class SampleWorker {
public:
    SampleWorker(const RobustnessRequest& request, const MoveVoltageFactory& factory,
                 std::vector<SampleOutcome>& outcomes, std::uint64_t first, std::size_t gridSize)
        : request_(request),
          first_(first),
          move_(request.from, request.to, request.duration),
          voltage_(factory.forMove(move_)),
          outcomes_(outcomes),
          lowest_(gridSize, std::numeric_limits<double>::infinity()),
          highest_(gridSize, -std::numeric_limits<double>::infinity()) {}

    // `index` counts within the range.
    void run(std::size_t index) {
        const DriveParameters plant = drawnPlant(request_, first_ + index);
        std::size_t point = 0;
        const TrackingReport report =
            checkMove(plant, *voltage_, move_, request_.grid, request_.limits,
                      [&](const TrajectorySample& sample, double, const ForwardState& state) {
                          const double error = state[stateX] - sample.z[0];
                          lowest_[point] = std::min(lowest_[point], error);
                          highest_[point] = std::max(highest_[point], error);
                          ++point;
                      });
        SampleOutcome& outcome = outcomes_[index];
        for (const ParameterVariation& variation : request_.variations) {
            outcome.drawn.push_back(plant.byIndex(variation.parameter));
        }
        for (DriveSignal signal : driveSignals) {
            outcome.figures[static_cast<std::size_t>(signal)] = report.peak(signal).value;
        }
        outcome.verdicts = report.verdicts(request_.limits);
        outcome.ok = allMet(outcome.verdicts);
    }

    void mergeInto(ErrorEnvelope& envelope) const {
        for (std::size_t point = 0; point < lowest_.size(); ++point) {
            envelope.lowest[point] = std::min(envelope.lowest[point], lowest_[point]);
            envelope.highest[point] = std::max(envelope.highest[point], highest_[point]);
        }
    }

private:
    const RobustnessRequest& request_;
    std::uint64_t first_;
    RestToRestMove move_;
    std::unique_ptr<VoltageSource> voltage_;
    std::vector<SampleOutcome>& outcomes_;
    std::vector<double> lowest_, highest_;
};

}  // namespace

DriveParameters drawnPlant(const RobustnessRequest& request, std::uint64_t sample) {
    DriveParameters plant = request.block;
    for (const ParameterVariation& variation : request.variations) {
        const double u = uniformDraw(request.seed, sample, variation.parameter);
        plant.byIndex(variation.parameter) =
            request.block.byIndex(variation.parameter) * (1.0 + variation.fraction * (2.0 * u - 1.0));
    }
    return plant;
}

RobustnessResult runRobustnessStudy(const RobustnessRequest& request, const MoveVoltageFactory& voltage) {
    return runRobustnessRange(request, voltage, 0, request.samples);
}

RobustnessResult runRobustnessRange(const RobustnessRequest& request, const MoveVoltageFactory& voltage,
                                    std::uint64_t first, std::uint64_t count) {
    RobustnessResult result;
    result.samples.resize(count);
    {
        const RestToRestMove move(request.from, request.to, request.duration);
        RestToRestMoveSampler sampler(move, request.grid.step, request.grid.until);
        TrajectorySample sample;
        while (sampler.next(sample)) result.envelope.t.push_back(sample.t);
    }
    const std::size_t gridSize = result.envelope.t.size();
    result.envelope.lowest.assign(gridSize, std::numeric_limits<double>::infinity());
    result.envelope.highest.assign(gridSize, -std::numeric_limits<double>::infinity());

    const auto workers = forEachIndexInParallel(count, request.threads, [&] {
        return std::make_unique<SampleWorker>(request, voltage, result.samples, first, gridSize);
    });
    for (const auto& worker : workers) {
        if (worker) worker->mergeInto(result.envelope);
    }
    return result;
}

void joinRobustnessRange(RobustnessResult& joined, RobustnessResult&& range) {
    if (joined.samples.empty() && joined.envelope.t.empty()) {
        joined = std::move(range);
        return;
    }
    for (SampleOutcome& outcome : range.samples) joined.samples.push_back(std::move(outcome));
    ErrorEnvelope& envelope = joined.envelope;
    for (std::size_t point = 0; point < envelope.t.size() && point < range.envelope.t.size(); ++point) {
        envelope.lowest[point] = std::min(envelope.lowest[point], range.envelope.lowest[point]);
        envelope.highest[point] = std::max(envelope.highest[point], range.envelope.highest[point]);
    }
}

FigureDistributions figureDistributions(const RobustnessResult& result) {
    FigureDistributions distributions{};
    for (DriveSignal signal : driveSignals) {
        const auto index = static_cast<std::size_t>(signal);
        std::vector<double> values;
        for (const SampleOutcome& outcome : result.samples) values.push_back(outcome.figures[index]);
        distributions[index] = {nearestRank(values, 50), nearestRank(values, 95), nearestRank(values, 100)};
    }
    return distributions;
}

}  // namespace drive
