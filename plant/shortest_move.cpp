#include "shortest_move.h"

#include <cmath>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr double startDuration = 1.0;
constexpr double longestDuration = 1.1e9;  // beyond 2^30 s nothing is a move any more
constexpr double scanRatio = 1.0905077326652577;  // 2^(1/8)
constexpr int scanMissesToStop = 16;  // two octaves
constexpr double searchSamples = 200;  // samples per move while searching

struct Trial {
    double duration = 0.0;
    bool ok = false;
    std::vector<LimitVerdict> verdicts;
    TrackingReport report;
};

class Search {
public:
    Search(const MovePlanRequest& request, const MoveVoltageFactory& voltage)
        : request_(request), voltage_(voltage) {}

    Trial check(double duration, const MoveGrid& grid) {
        const RestToRestMove move(request_.from, request_.to, duration);
        const auto source = voltage_.forMove(move);
        Trial trial;
        trial.duration = duration;
        trial.report = checkMove(request_.parameters, *source, move, grid, request_.limits);
        trial.verdicts = trial.report.verdicts(request_.limits);
        trial.ok = allMet(trial.verdicts);
        ++checks_;
        return trial;
    }
    Trial check(double duration) { return check(duration, {SampleStep(duration / searchSamples), duration}); }

    MoveGrid outputGrid(double duration) const {
        return {request_.step ? *request_.step : SampleStep(duration / outputSamples), duration};
    }

    // What no duration can fix: the rest at either end.
    std::string restViolation() const {
        for (double position : {request_.from, request_.to}) {
            const RestToRestMove still(position, position, 1.0);
            const ForwardState rest = consistentState(request_.parameters, still.at(0.0));
            const double holding[] = {std::abs(voltage_.forMove(still)->voltageAt(0.0)), std::abs(rest[stateI])};
            for (const Limit& limit : request_.limits) {
                const bool isVoltage = limit.signal == DriveSignal::voltage;
                if (!isVoltage && limit.signal != DriveSignal::current) continue;
                const double needed = holding[isVoltage ? 0 : 1];
                if (needed <= limit.value) continue;
                return "holding the mass at rest at " + numberText(position) + " m against the brake takes " +
                       (isVoltage ? "a voltage of " : "a current of ") + numberText(needed) + " " +
                       std::string(signalUnit(limit.signal)) + ", above the " + std::string(signalName(limit.signal)) +
                       " limit " + numberText(limit.value) + " " + std::string(signalUnit(limit.signal));
            }
        }
        return {};
    }

    int checks() const { return checks_; }

private:
    const MovePlanRequest& request_;
    const MoveVoltageFactory& voltage_;
    int checks_ = 0;
};

std::string stillViolated(const Trial& trial) {
    for (const LimitVerdict& verdict : trial.verdicts) {
        if (verdict.ok) continue;
        return "the " + std::string(signalName(verdict.limit.signal)) + " limit " + numberText(verdict.limit.value) +
               " " + std::string(signalUnit(verdict.limit.signal)) + " is still exceeded (peak " +
               numberText(verdict.peak) + " " + std::string(signalUnit(verdict.limit.signal)) + ")";
    }
    return "a limit is still exceeded";
}

DriveSignal mostViolated(const Trial& trial) {
    DriveSignal worst = trial.verdicts.front().limit.signal;
    double worstRatio = -1.0;
    for (const LimitVerdict& verdict : trial.verdicts) {
        const double ratio = verdict.ok ? 0.0 : verdict.peak / verdict.limit.value;
        if (std::isnan(ratio) || ratio > worstRatio) {
            worstRatio = std::isnan(ratio) ? INFINITY : ratio;
            worst = verdict.limit.signal;
        }
    }
    return worst;
}

}  // namespace

MovePlan planShortestMove(const MovePlanRequest& request, const MoveVoltageFactory& voltage) {
    Search search(request, voltage);
    MovePlan plan;
    const auto fail = [&](std::string reason) {
        plan.reason = std::move(reason);
        plan.checks = search.checks();
        return plan;
    };
    if (const std::string rest = search.restViolation(); !rest.empty()) return fail(rest);

    // A feasible duration, and above it nothing smaller that is known to work.
    Trial feasible = search.check(startDuration);
    if (!feasible.ok) {
        while (!feasible.ok) {
            if (feasible.duration * 2.0 > longestDuration) {
                return fail("no duration up to " + numberText(feasible.duration) + " s works: " +
                            stillViolated(feasible));
            }
            feasible = search.check(feasible.duration * 2.0);
        }
    } else {
        for (Trial shorter = search.check(feasible.duration / 2.0); shorter.ok;
             shorter = search.check(feasible.duration / 2.0)) {
            feasible = std::move(shorter);
            if (feasible.duration < startDuration * 1e-9) {
                return fail("every duration down to " + numberText(feasible.duration) +
                            " s works; the limits do not bound the move's speed");
            }
        }
    }

    // The fine scan down from there.
    Trial failing;
    int misses = 0;
    for (double duration = feasible.duration / scanRatio; misses < scanMissesToStop; duration /= scanRatio) {
        Trial trial = search.check(duration);
        if (trial.ok) {
            feasible = std::move(trial);
            misses = 0;
            continue;
        }
        if (misses++ == 0) failing = std::move(trial);
    }

    while (feasible.duration - failing.duration > planRelativeTolerance * feasible.duration) {
        Trial middle = search.check(0.5 * (feasible.duration + failing.duration));
        (middle.ok ? feasible : failing) = std::move(middle);
    }

    // The answer on the output's grid; the peaks between samples make it
    // agree with the search's grid but for the solver's noise.
    if (request.beforeOutputGrid) {
        request.beforeOutputGrid(RestToRestMove(request.from, request.to, feasible.duration),
                                 search.outputGrid(feasible.duration));
    }
    for (int attempt = 0;; ++attempt) {
        Trial verified = search.check(feasible.duration, search.outputGrid(feasible.duration));
        if (verified.ok) {
            feasible = std::move(verified);
            break;
        }
        if (attempt == 8) {
            throw std::runtime_error("the shortest move found does not verify on the output grid");
        }
        feasible.duration *= 1.0 + planRelativeTolerance;
    }

    plan.feasible = true;
    plan.duration = feasible.duration;
    plan.binding = mostViolated(failing);
    plan.grid = search.outputGrid(feasible.duration);
    plan.report = std::move(feasible.report);
    plan.checks = search.checks();
    return plan;
}

}  // namespace drive
