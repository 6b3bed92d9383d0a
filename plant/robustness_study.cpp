#include "robustness_study.h"

#include <cmath>
#include <limits>

#include "parallel_indices.h"
#include "percentiles.h"
#include "profile_check.h"
#include "profile_sampler.h"
#include "profile_voltage.h"

namespace drive {
namespace {

// One thread's share: its own block instance (or one per profile piece) and
// its own part of the envelope, merged with the others' at the end (lowest
// and highest do not depend on the order).
class SampleWorker {
public:
    SampleWorker(const RobustnessRequest& request, const MoveVoltageFactory& factory,
                 std::vector<SampleOutcome>& outcomes, std::size_t gridSize)
        : request_(request),
          move_(request.from, request.to, request.duration),
          outcomes_(outcomes),
          lowest_(gridSize, std::numeric_limits<double>::infinity()),
          highest_(gridSize, -std::numeric_limits<double>::infinity()) {
        if (request.profile) {
            voltage_ = std::make_unique<ProfileVoltage>(*request.profile, factory);
        } else if (request.table) {
            voltage_ = std::make_unique<LinearVoltage>();
        } else {
            voltage_ = factory.forMove(move_);
        }
    }

    void run(std::size_t index) {
        const DriveParameters plant = drawnPlant(request_, index);
        std::size_t point = 0;
        const SampleObserver observer = [&](const TrajectorySample& sample, double, const ForwardState& state) {
            const double error = state[stateX] - sample.z[0];
            lowest_[point] = std::min(lowest_[point], error);
            highest_[point] = std::max(highest_[point], error);
            ++point;
        };
        const TrackingReport report = check(plant, observer);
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
    TrackingReport check(const DriveParameters& plant, const SampleObserver& observer) {
        if (request_.profile) {
            return checkProfile(plant, *voltage_, *request_.profile, request_.grid, request_.limits, observer);
        }
        if (!request_.table) return checkMove(plant, *voltage_, move_, request_.grid, request_.limits, observer);
        TrackingCheck check(plant, *voltage_, {nullptr, request_.limits});
        const DrivenTable& table = *request_.table;
        for (std::size_t k = 0; k < table.samples.size(); ++k) {
            check.addSample(table.samples[k], table.voltages[k]);
            observer(table.samples[k], table.voltages[k], check.state());
        }
        return check.report();
    }

    const RobustnessRequest& request_;
    RestToRestMove move_;
    std::unique_ptr<VoltageSource> voltage_;
    std::vector<SampleOutcome>& outcomes_;
    std::vector<double> lowest_, highest_;
};

// The times of the envelope: the trajectory's samples.
std::vector<double> sampleTimes(const RobustnessRequest& request) {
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
        plant.byIndex(variation.parameter) =
            spreadValue(variation, request.block.byIndex(variation.parameter), deviate);
    }
    return plant;
}

RobustnessResult runRobustnessStudy(const RobustnessRequest& request, const MoveVoltageFactory& voltage) {
    RobustnessResult result;
    result.samples.resize(request.samples);
    result.envelope.t = sampleTimes(request);
    const std::size_t gridSize = result.envelope.t.size();
    result.envelope.lowest.assign(gridSize, std::numeric_limits<double>::infinity());
    result.envelope.highest.assign(gridSize, -std::numeric_limits<double>::infinity());

    const auto workers = forEachIndexInParallel(request.samples, request.threads, [&] {
        return std::make_unique<SampleWorker>(request, voltage, result.samples, gridSize);
    });
    for (const auto& worker : workers) {
        if (worker) worker->mergeInto(result.envelope);
    }
    return result;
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
