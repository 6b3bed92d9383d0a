#include "shortest_move.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr double searchSamples = 200;  // samples per run while searching

class MoveChecks {
public:
    MoveChecks(const MovePlanRequest& request, const MoveVoltageFactory& voltage, const PlanProgress& progress)
        : request_(request), voltage_(voltage), progress_(progress) {}

    DurationTrial check(double duration, const MoveGrid& grid) const {
        const RestToRestMove move(request_.from, request_.to, duration);
        const auto source = voltage_.forMove(move);
        DurationTrial trial;
        trial.duration = duration;
        trial.report = checkMove(request_.modelParameters(), *source, move, grid, request_.limits);
        trial.verdicts = trial.report.verdicts(request_.limits);
        trial.ok = allMet(trial.verdicts);
        if (progress_) progress_(duration, trial.ok);
        return trial;
    }
    DurationTrial check(double duration) const {
        const double end = runEnd(duration);
        return check(duration, {SampleStep(end / searchSamples), end});
    }

    double runEnd(double duration) const {
        const double settled = duration + request_.settling;
        return std::max(settled, request_.until.value_or(settled));
    }

    MoveGrid outputGrid(double duration) const {
        return {request_.step ? *request_.step : defaultOutputStep(duration), runEnd(duration)};
    }

    // What no duration can fix: the rest at either end.
    std::string restViolation() const {
        for (double position : {request_.from, request_.to}) {
            const RestToRestMove still(position, position, 1.0);
            const double voltage = voltage_.forMove(still)->voltageAt(0.0);
            // At rest the block's voltage drives I = V / R through the plant;
            // on the block's own plant that is the current the brake takes.
            const double current = request_.plant ? voltage / request_.plant->R
                                                  : consistentState(request_.parameters, still.at(0.0))[stateI];
            const double K = request_.modelParameters().K;
            const struct {
                DriveSignal signal;
                double needed;
                const char* what;
            } holding[] = {{DriveSignal::voltage, std::abs(voltage), "a voltage of "},
                           {DriveSignal::current, std::abs(current), "a current of "},
                           {DriveSignal::torque, std::abs(K * current), "a torque of "},
                           {DriveSignal::power, std::abs(voltage * current), "a power of "}};
            for (const Limit& limit : request_.limits) {
                const auto held = std::find_if(std::begin(holding), std::end(holding),
                                               [&](const auto& h) { return h.signal == limit.signal; });
                if (held == std::end(holding)) continue;
                const double needed = held->needed;
                if (needed <= limit.value) continue;
                return "holding the mass at rest at " + numberText(position) + " m against the brake takes " +
                       held->what + reportedFigure(needed) + " " +
                       std::string(signalUnit(limit.signal)) + ", above the " + std::string(signalName(limit.signal)) +
                       " limit " + numberText(limit.value) + " " + std::string(signalUnit(limit.signal));
            }
        }
        return {};
    }

private:
    const MovePlanRequest& request_;
    const MoveVoltageFactory& voltage_;
    const PlanProgress& progress_;
};

}  // namespace

MovePlan planShortestMove(const MovePlanRequest& request, const MoveVoltageFactory& voltage,
                          const PlanProgress& progress) {
    const MoveChecks checks(request, voltage, progress);
    MovePlan plan;
    if (std::string rest = checks.restViolation(); !rest.empty()) {
        plan.reason = std::move(rest);
        return plan;
    }
    DurationSearchResult found =
        searchShortestDuration([&](double duration) { return checks.check(duration); }, request.threads);
    plan.checks = found.checks;
    if (!found.feasible) {
        plan.reason = std::move(found.reason);
        plan.unbounded = found.unbounded;
        return plan;
    }

    // The answer on the output's grid; the peaks between samples make it
    // agree with the search's grid but for the solver's noise.
    DurationTrial feasible = std::move(found.shortest);
    if (request.beforeOutputGrid) {
        request.beforeOutputGrid(RestToRestMove(request.from, request.to, feasible.duration),
                                 checks.outputGrid(feasible.duration));
    }
    // The failing duration just below the answer, on the output's grid
    // when the answer had to be found there.
    DurationTrial failing = std::move(found.failing);
    for (int attempt = 0;; ++attempt) {
        DurationTrial verified = checks.check(feasible.duration, checks.outputGrid(feasible.duration));
        ++plan.checks;
        if (verified.ok) {
            feasible = std::move(verified);
            break;
        }
        if (attempt == 8) {
            // Where the output's steps are too long for the plant's fastest
            // mode the peaks are taken at the samples only, and its grid can
            // find them higher than the search's by more than the solver's
            // noise: the answer is then found on the output's grid itself.
            failing = std::move(verified);
            feasible = shortestAbove(
                failing, [&](double duration) { return checks.check(duration, checks.outputGrid(duration)); },
                plan.checks);
            if (!feasible.ok) throw std::runtime_error("the shortest move found does not verify on the output grid");
            break;
        }
        feasible.duration *= 1.0 + planRelativeTolerance;
    }

    plan.feasible = true;
    plan.duration = feasible.duration;
    plan.binding = mostViolated(failing);
    plan.grid = checks.outputGrid(feasible.duration);
    plan.report = std::move(feasible.report);
    return plan;
}

}  // namespace drive
