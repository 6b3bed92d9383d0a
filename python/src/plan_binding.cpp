// plan: the shortest move, or the shortest cycle of a profile, as
// drive-voltage plan reads its options, and the answer's check on the
// output grid.
#include <pybind11/stl.h>

#include <cmath>

#include "binding_values.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "driving/voltage_verdict.h"
#include "files/drive_report.h"
#include "module_parts.h"
#include "native_block.h"
#include "number_text.h"
#include "profile_text.h"
#include "shortest_move.h"
#include "shortest_profile.h"
#include "tracking_check.h"
#include "user_error.h"

namespace pybinding {
namespace {

// True as soon as one limit is on a signal other than the tracking error, whatever else the list
// holds. An empty list gives false, so planSetting turns away a request without limits by the same
// test.
bool boundsTheDuration(const drive::Limits& limits) {
    for (const drive::Limit& limit : limits) {
        if (limit.signal != drive::DriveSignal::trackingError) return true;
    }
    return false;
}

// Looks for a limit on the tracking error anywhere in the list. It is not the opposite of
// boundsTheDuration: a list with a voltage limit and an error limit makes both true.
bool boundsTheError(const drive::Limits& limits) {
    for (const drive::Limit& limit : limits) {
        if (limit.signal == drive::DriveSignal::trackingError) return true;
    }
    return false;
}

// plan's request as drive-voltage plan reads its options: the limits, the
// output's step, the run's end, the threads and the plant.
struct PlanSetting {
    drive::Limits limits;
    // Empty when the caller named no step; both plan requests take it on in that state.
    std::optional<drive::SampleStep> step;
    std::optional<double> until;
    unsigned threads = 1;
    drive::DriveParameters plant;
    // Decides whether a request gets a plant of its own; when false, its plant member is left
    // unset.
    bool plantDiffers = false;
};

// Turns the dict into a checked setting before any search starts, so a bad value raises here. Each
// key read must be in the dict, since a missing one raises KeyError; "until" is left out by
// passing None, not by dropping the key.
PlanSetting planSetting(const NativeBlock& block, const py::dict& spec) {
    PlanSetting setting;
    setting.limits = limitsFrom(spec["limits"].cast<std::vector<std::pair<std::string, double>>>());
    if (!boundsTheDuration(setting.limits)) {
        throw drive::UserError("plan: give at least one limit on voltage, current, speed, torque, power, "
                               "acceleration or rms_current; the tracking error alone does not bound the duration");
    }
    setting.step = stepOf(spec["step"]);
    if (!spec["until"].is_none()) {
        setting.until = spec["until"].cast<double>();
        // The finiteness test is what catches nan, for which the comparison with zero is false. An
        // end time of 0 passes.
        if (!std::isfinite(*setting.until) || *setting.until < 0.0) {
            throw drive::UserError("until: " + drive::numberText(*setting.until) +
                                   ": the end time must be finite and not negative");
        }
    }
    const unsigned threads = spec["threads"].cast<unsigned>();
    // 0 asks for the available cores, so the requests carry the resolved number.
    setting.threads = threads != 0 ? threads : drive::availableCores();
    drive::requireVoltageCanBeFinite(block.parameters());
    setting.plant = parametersFrom(spec["plant"].cast<std::vector<double>>());
    drive::requireUsableForwardParameters(setting.plant, "plan");
    // Compares values, so a plant spelled out with the block's own numbers counts as the block's
    // plant. The test on the error limit below depends on this result.
    setting.plantDiffers = !drive::differingParameters(block.parameters(), setting.plant).empty();
    // On the block's own plant the voltage makes the mass follow z exactly:
    // a bound on |x - z| would bound rounding.
    if (boundsTheError(setting.limits) && !setting.plantDiffers) {
        throw drive::UserError("max_error bounds nothing here: on the block's own plant the tracking error is only "
                               "rounding; give it for a plant unlike the block");
    }
    return setting;
}

// Runs the sampler to its end and keeps just the times. planMove calls it without the interpreter
// lock, so it must not touch Python objects.
std::vector<double> moveTimes(const drive::RestToRestMove& move, const drive::MoveGrid& grid) {
    drive::RestToRestMoveSampler sampler(move, grid.step, grid.until);
    std::vector<double> times;
    drive::TrajectorySample sample;
    while (sampler.next(sample)) times.push_back(sample.t);
    return times;
}

// The plan of a move: (feasible, report or reason, the check's arrays, duration).
py::tuple planMove(NativeBlock& block, const PlanSetting& setting, double from, double to, bool signals) {
    drive::MovePlanRequest request{block.parameters(), from, to, setting.limits, setting.step};
    if (setting.plantDiffers) request.plant = setting.plant;
    request.until = setting.until;
    request.threads = setting.threads;
    drive::MovePlan plan;
    // Declared outside the unlocked scope because the results become Python objects after it. It
    // is filled only for a feasible plan, so it may be read only past the infeasible return.
    std::optional<CheckedSamples> checked;
    {
        // The search and the check run without the interpreter lock, so other Python threads can
        // proceed. Nothing in this scope may use a Python object; leaving it, also by an
        // exception, takes the lock back.
        py::gil_scoped_release free;
        plan = drive::planShortestMove(request, drive::BlockVoltageFactory(block.module(), block.parameters()));
        if (plan.feasible) {
            const drive::RestToRestMove move(from, to, plan.duration);
            const std::vector<double> times = moveTimes(move, plan.grid);
            CheckTrajectory trajectory;
            // The trajectory holds bare pointers to the move and the times, so both locals must
            // live until checkTrajectory returns.
            trajectory.move = &move;
            trajectory.times = times.data();
            trajectory.count = times.size();
            // The plant comes from the setting, which always has one, and not from the request,
            // where it is set only if it differs.
            checked = checkTrajectory(block.module(), block.parameters(), setting.plant, request.limits, trajectory,
                                      signals);
        }
    }
    if (!plan.feasible) {
        // Infeasible is an answer, not an exception: the tuple keeps its four places, with the
        // reason in the second and None in the last two.
        return py::make_tuple(false, std::string(drive::noShortestDuration(plan.unbounded)) + ": " + plan.reason,
                              py::none(), py::none());
    }
    return py::make_tuple(true, drive::planReport(plan, request).dump(), checkedArrays(*checked, signals),
                          plan.duration);
}

// The plan of a profile: (feasible, report or reason, the check's arrays,
// the planned profile's text).
py::tuple planProfile(NativeBlock& block, const PlanSetting& setting, const ProfileHandle& profile, bool signals) {
    // The values go in by position, so their order must follow the request's members. The step,
    // the end and the threads are assigned by name below.
    drive::ProfilePlanRequest request{block.parameters(), std::nullopt, profile.profile, setting.limits};
    if (setting.plantDiffers) request.plant = setting.plant;
    request.step = setting.step;
    request.until = setting.until;
    request.threads = setting.threads;
    drive::ProfilePlan plan;
    std::optional<CheckedSamples> checked;
    {
        py::gil_scoped_release free;
        plan = drive::planShortestProfile(request, drive::BlockVoltageFactory(block.module(), block.parameters()));
        if (plan.feasible) {
            // Times come from the planned profile and the plan's grid, not from the profile the
            // caller gave, because the check has to follow the answer.
            const std::vector<double> times = profileTimes(*plan.profile, plan.grid.step, plan.grid.until);
            CheckTrajectory trajectory;
            // Borrowed from the plan, which is declared outside this scope and so outlives the
            // check.
            trajectory.profile = plan.profile.get();
            trajectory.times = times.data();
            trajectory.count = times.size();
            checked = checkTrajectory(block.module(), block.parameters(), setting.plant, request.limits, trajectory,
                                      signals);
        }
    }
    if (!plan.feasible) {
        return py::make_tuple(false, std::string(drive::noShortestDuration(plan.unbounded)) + " for " + plan.reason,
                              py::none(), py::none());
    }
    // The last place holds the planned profile as text, where planMove puts a number; the caller
    // has to know which kind it asked for.
    return py::make_tuple(true, drive::profilePlanReport(plan, request).dump(), checkedArrays(*checked, signals),
                          profileText(*plan.profile));
}

}  // namespace

// Registers plan, which expects the trajectory as ("profile", handle) or as (kind, from, to). The
// setting is read first, so a bad limit or plant is reported before a bad trajectory.
void bindPlan(py::module_& m) {
    m.def("plan", [](NativeBlock& block, const py::dict& spec, bool signals) {
        const PlanSetting setting = planSetting(block, spec);
        const py::tuple trajectory = spec["trajectory"].cast<py::tuple>();
        if (trajectory[0].cast<std::string>() == "profile") {
            return planProfile(block, setting, profileOf(trajectory[1]), signals);
        }
        // Any kind other than "profile" is taken as a move, without a check of the word.
        return planMove(block, setting, trajectory[1].cast<double>(), trajectory[2].cast<double>(), signals);
    });
}

}  // namespace pybinding
