#include "shortest_profile.h"

#include <algorithm>
#include <optional>
#include <cmath>

#include "duration_search.h"
#include "number_text.h"
#include "profile_check.h"
#include "profile_voltage.h"
#include "user_error.h"

namespace drive {
namespace {

// Where each segment of the cycle starts, in the first cycle and in the
// repeats after it (the same in every repeat: each starts where the cycle ends).
std::vector<std::vector<double>> startingPositions(const MotionProfile& profile) {
    const auto& segments = profile.segments();
    std::vector<std::vector<double>> positions(segments.size());
    double position = profile.start();
    for (std::uint64_t cycle = 0; cycle < std::min<std::uint64_t>(profile.repeat(), 2); ++cycle) {
        for (std::size_t k = 0; k < segments.size(); ++k) {
            auto& starts = positions[k];
            if (std::find(starts.begin(), starts.end(), position) == starts.end()) starts.push_back(position);
            if (segments[k].isMove()) position = segments[k].to;
        }
    }
    return positions;
}

// The dwells right after segment k in the cycle: the time the mass has to settle.
double dwellAfter(const std::vector<ProfileSegment>& segments, std::size_t k) {
    double dwell = 0.0;
    for (std::size_t next = k + 1; next < segments.size() && !segments[next].isMove(); ++next) {
        dwell += segments[next].duration;
    }
    return dwell;
}

// On a plant unlike the block a move starts where the ones before it left
// the mass: its durations are checked as the profile so far, the segments
// before it at their planned durations and the dwells after it included.
class PrefixChecks {
public:
    PrefixChecks(const ProfilePlanRequest& request, const MoveVoltageFactory& voltage,
                 const std::vector<ProfileSegment>& planned, std::size_t k, const PlanProgress& progress)
        : request_(request),
          voltage_(voltage),
          progress_(progress),
          segments_(planned.begin(), planned.begin() + k + 1),
          k_(k) {
        for (std::size_t next = k + 1; next < planned.size() && !planned[next].isMove(); ++next) {
            segments_.push_back(planned[next]);
        }
    }

    DurationTrial check(double duration, std::optional<double> step = std::nullopt) const {
        std::vector<ProfileSegment> segments = segments_;
        segments[k_].duration = duration;
        const MotionProfile prefix(request_.profile->start(), segments);
        constexpr double mostSamples = 20000;
        const double span = prefix.duration();
        const MoveGrid grid{SampleStep(step ? *step : std::max(duration / 200, span / mostSamples)), span};
        ProfileVoltage source(prefix, voltage_);
        DurationTrial trial;
        trial.duration = duration;
        trial.report = checkProfile(request_.modelParameters(), source, prefix, grid, request_.limits);
        trial.verdicts = trial.report.verdicts(request_.limits);
        trial.ok = allMet(trial.verdicts);
        if (progress_) progress_(duration, trial.ok);
        return trial;
    }

private:
    const ProfilePlanRequest& request_;
    const MoveVoltageFactory& voltage_;
    const PlanProgress& progress_;
    std::vector<ProfileSegment> segments_;
    std::size_t k_;
};

// The shortest duration of segment k after the ones before it, or the
// reason there is none; `checks` counts the moves checked.
std::optional<double> shortestAfterThePrefix(const ProfilePlanRequest& request, const MoveVoltageFactory& voltage,
                                             const std::vector<ProfileSegment>& planned, std::size_t k,
                                             DriveSignal& binding, std::string& reason, int& checks,
                                             const PlanProgress& progress) {
    const PrefixChecks prefix(request, voltage, planned, k, progress);
    DurationSearchResult found =
        searchShortestDuration([&](double duration) { return prefix.check(duration); }, request.threads);
    checks += found.checks;
    if (!found.feasible) {
        reason = std::move(found.reason);
        return std::nullopt;
    }
    binding = mostViolated(found.failing);
    double duration = found.shortest.duration;
    // As for a move alone: the answer holds on a finer grid too, or is
    // lengthened by the tolerance until it does, or is found on that grid
    // above it, where its steps are too long for the plant's fastest mode.
    const auto finer = [&](double d) { return prefix.check(d, d / outputSamples); };
    for (int attempt = 0; attempt < 8; ++attempt, duration *= 1.0 + planRelativeTolerance) {
        ++checks;
        DurationTrial trial = finer(duration);
        if (trial.ok) return duration;
        if (attempt == 7) {
            const DurationTrial above = shortestAbove(trial, finer, checks);
            if (above.ok) {
                binding = mostViolated(trial);
                return above.duration;
            }
        }
    }
    reason = "the shortest duration found does not hold on a finer grid";
    return std::nullopt;
}

}  // namespace

ProfilePlan planShortestProfile(const ProfilePlanRequest& request, const MoveVoltageFactory& voltage,
                                const PlanProgress& progress) {
    const MotionProfile& given = *request.profile;
    const auto& segments = given.segments();
    const auto starts = startingPositions(given);
    ProfilePlan plan;
    std::vector<ProfileSegment> planned = segments;
    double shortestMove = INFINITY;

    for (std::size_t k = 0; k < segments.size(); ++k) {
        PlannedSegment result;
        result.index = k;
        result.isMove = segments[k].isMove();
        result.duration = segments[k].duration;
        for (double from : starts[k]) {
            if (!segments[k].isMove() || from == segments[k].to) continue;
            MovePlanRequest move{request.parameters, from, segments[k].to, request.limits, std::nullopt};
            move.plant = request.plant;
            move.settling = request.plant ? dwellAfter(segments, k) : 0.0;
            move.threads = request.threads;
            const MovePlan found = planShortestMove(move, voltage, progress);
            plan.checks += found.checks;
            if (!found.feasible) {
                plan.reason = "segments[" + std::to_string(k) + "], the move from " + numberText(from) + " m to " +
                              numberText(segments[k].to) + " m: " + found.reason;
                plan.unbounded = found.unbounded;
                return plan;
            }
            if (!result.planned || found.duration > result.duration) {
                result.duration = found.duration;
                result.binding = found.binding;
            }
            result.planned = true;
        }
        // A move that goes nowhere in the first cycle, only in the repeats,
        // has nothing to plan there: every duration of standing still would
        // do, and the search would say that none is the shortest.
        if (result.planned && request.plant && starts[k].front() != segments[k].to) {
            // In the first cycle, after the moves before it.
            std::string why;
            DriveSignal binding = result.binding;
            const auto after = shortestAfterThePrefix(request, voltage, planned, k, binding, why, plan.checks, progress);
            if (!after) {
                plan.reason = "segments[" + std::to_string(k) + "], after the segments before it: " + why;
                return plan;
            }
            if (*after > result.duration) {
                result.duration = *after;
                result.binding = binding;
            }
        }
        if (result.planned) {
            planned[k].duration = result.duration;
            shortestMove = std::min(shortestMove, result.duration);
        }
        plan.cycleTime += result.duration;
        plan.segments.push_back(result);
    }
    // Nothing to plan is a mistake in the profile, as a move from a position
    // to itself is, not a limit that no duration keeps.
    if (!std::isfinite(shortestMove)) throw UserError("the profile has no move that goes anywhere: nothing to plan");

    plan.profile = std::make_shared<const MotionProfile>(given.start(), planned, given.repeat());
    const double end = std::max(plan.profile->duration(), request.until.value_or(0.0));
    plan.grid = {request.step ? *request.step : defaultOutputStep(shortestMove), end};
    if (request.beforeOutputGrid) request.beforeOutputGrid(*plan.profile, plan.grid);
    ProfileVoltage source(*plan.profile, voltage);
    plan.report = checkProfile(request.modelParameters(), source, *plan.profile, plan.grid, request.limits);
    ++plan.checks;
    plan.wholeMeetsLimits = allMet(plan.report.verdicts(request.limits));
    plan.feasible = true;
    return plan;
}

}  // namespace drive
