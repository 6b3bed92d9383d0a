/*
 * Turns the results of checks, plans and robustness studies into JSON objects for scripts.
 * checkReport builds the common body, which planReport and profilePlanReport extend with their own
 * keys, while robustReport assembles its object from the distributions and the samples' verdicts.
 * They share one table of figure keys and the helpers for numbers, parameters and verdicts, so a
 * key is spelt alike in each report. writeReport turns the finished object into text.
 */
#include "files/drive_report.h"

#include <algorithm>
#include <cmath>

#include "limit_tally.h"

namespace drive {
namespace {

// The report's key for each figure, by its index in DriveFigures.
constexpr std::array<const char*, runFigureCount> figureKeys = {
    "peak_voltage", "peak_current",      "peak_speed",  "max_tracking_error", "peak_torque",
    "peak_power",   "peak_acceleration", "rms_current", "energy",             "copper_loss"};

// The signal's enumerator value is the index into figureKeys, so the table's order and the
// enumeration must change together.
const char* figureKey(DriveSignal signal) {
    return figureKeys[static_cast<std::size_t>(signal)];
}

// JSON has no nan or infinity. Converting here puts null in the object itself, so code that
// inspects the object before it is written sees the same value as a script reading the file.
nlohmann::json number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json units() {
    return {{"time", "s"},   {"position", "m"},  {"voltage", "V"},           {"current", "A"},
            {"speed", "rad/s"}, {"torque", "N m"}, {"power", "W"}, {"acceleration", "m/s^2"}, {"energy", "J"}};
}

nlohmann::json parametersObject(const DriveParameters& parameters) {
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t index = 0; index < parameterCount; ++index) {
        object[std::string(parameterNames[index])] = number(parameters.byIndex(index));
    }
    return object;
}

// The ok entry is this one verdict's; robustReport replaces it with the answer over all its
// samples.
nlohmann::json verdictObject(const LimitVerdict& verdict) {
    return {{"name", signalName(verdict.limit.signal)},
            {"limit", number(verdict.limit.value)},
            {"unit", signalUnit(verdict.limit.signal)},
            {"peak", number(verdict.peak)},
            {"t", number(verdict.t)},
            {"ok", verdict.ok}};
}

void addFigures(nlohmann::json& object, const TrackingReport& report) {
    nlohmann::json times = nlohmann::json::object();
    for (DriveSignal signal : driveSignals) {
        object[figureKey(signal)] = number(report.peak(signal).value);
        times[figureKey(signal)] = number(report.peak(signal).t);
    }
    // Assigns the whole object, replacing any figure_times already there, so times from elsewhere
    // can be added only after addFigures. Energy and copper loss, below, get no time.
    object["figure_times"] = times;
    object[figureKeys[energyFigure]] = number(report.energy);
    object[figureKeys[copperLossFigure]] = number(report.copperLoss);
}

void addVerdicts(nlohmann::json& object, const std::vector<LimitVerdict>& verdicts) {
    // Starting from an explicit array makes a run without limits report [] rather than null.
    nlohmann::json limits = nlohmann::json::array();
    for (const LimitVerdict& verdict : verdicts) limits.push_back(verdictObject(verdict));
    object["limits"] = limits;
    object["ok"] = allMet(verdicts);
}

}  // namespace

nlohmann::json checkReport(const TrackingReport& report, const Limits& limits, const DriveParameters& block,
                           const DriveParameters& plant) {
    // The hold follows from voltageDegree: 0 gives "zero", 1 "linear" and any other value "block".
    nlohmann::json object = {{"units", units()},
                             {"samples", report.samples},
                             {"hold", report.voltageDegree == 0   ? "zero"
                                      : report.voltageDegree == 1 ? "linear"
                                                                  : "block"},
                             {"t_first", number(report.firstTime)},
                             {"t_last", number(report.lastTime)}};
    addFigures(object, report);
    // The key is left out when the count is zero, so a reader has to take its absence as none.
    if (report.stepsSampledOnly > 0) object["steps_sampled_only"] = report.stepsSampledOnly;
    // Without saturation these four entries are absent altogether, not null. The time of
    // peak_applied_voltage joins the figure_times that addFigures has set above, which is why this
    // block comes after it.
    if (const auto& clip = report.saturation) {
        // peak_voltage stays the block's demand.
        object["saturation_voltage"] = number(clip->level);
        object["clipped_time"] = number(clip->clippedTime);
        object["peak_applied_voltage"] = number(clip->applied.value);
        object["figure_times"]["peak_applied_voltage"] = number(clip->applied.t);
    }
    addVerdicts(object, report.verdicts(limits));
    object["parameters"] = parametersObject(block);
    object["plant"] = parametersObject(plant);
    return object;
}

// The index is not checked and must be below runFigureCount. The text returned is a literal, so it
// stays valid for the whole run.
const char* runFigureKey(std::size_t index) {
    return figureKeys[index];
}

nlohmann::json planReport(const MovePlan& plan, const MovePlanRequest& request) {
    // The check's keys come first and the plan's are added to the same object, so a new key here
    // must not reuse one of checkReport's, or it would replace that value.
    nlohmann::json object = checkReport(plan.report, request.limits, request.parameters, request.modelParameters());
    object["duration"] = number(plan.duration);
    object["binding_limit"] = signalName(plan.binding);
    object["move"] = {{"from", number(request.from)}, {"to", number(request.to)},
                      {"duration", number(plan.duration)}, {"step", number(plan.grid.step.value())},
                      {"until", number(plan.grid.until)}};
    object["relative_tolerance"] = planRelativeTolerance;
    object["moves_checked"] = plan.checks;
    return object;
}

nlohmann::json profilePlanReport(const ProfilePlan& plan, const ProfilePlanRequest& request) {
    nlohmann::json object = checkReport(plan.report, request.limits, request.parameters, request.modelParameters());
    // Two lists grow side by side: segments describes the outcome, file holds only what a profile
    // file needs. A planned move to 0.5 lasting 0.2 s enters file as {"to": 0.5, "duration": 0.2},
    // while its entry in segments also has the index, kind, planned flag and binding limit.
    nlohmann::json segments = nlohmann::json::array(), file = nlohmann::json::array();
    for (const PlannedSegment& segment : plan.segments) {
        // The plan's segment carries the duration but the target is read from the requested
        // profile, so segment.index must be a position in that profile's segments, and
        // request.profile must be set.
        const ProfileSegment& given = request.profile->segments()[segment.index];
        nlohmann::json entry = {{"index", segment.index}, {"duration", number(segment.duration)}};
        if (segment.isMove) {
            entry["to"] = number(given.to);
            file.push_back({{"to", number(given.to)}, {"duration", number(segment.duration)}});
        } else {
            file.push_back({{"dwell", number(segment.duration)}});
        }
        entry["kind"] = segment.isMove ? "move" : "dwell";
        entry["planned"] = segment.planned;
        // A segment whose duration was not planned has no binding limit to name, so the key is
        // left out.
        if (segment.planned) entry["binding_limit"] = signalName(segment.binding);
        segments.push_back(entry);
    }
    object["segments"] = segments;
    object["cycle_time"] = number(plan.cycleTime);
    object["repeat"] = plan.profile->repeat();
    object["duration"] = number(plan.profile->duration());
    object["step"] = number(plan.grid.step.value());
    object["until"] = number(plan.grid.until);
    object["planned_profile"] = {{"start", number(plan.profile->start())}, {"segments", file},
                                 {"repeat", plan.profile->repeat()}};
    object["relative_tolerance"] = planRelativeTolerance;
    object["moves_checked"] = plan.checks;
    return object;
}

nlohmann::json robustReport(const RobustnessResult& result, const FigureDistributions& distributions,
                            const RobustnessRequest& request) {
    nlohmann::json object = {{"units", units()}, {"samples", request.samples}, {"seed", request.seed}};
    // Exactly one of input, profile and move is written. A table takes precedence over a profile,
    // and the move is what remains when neither is set. The table must hold at least one sample,
    // since its first and last times are read unchecked.
    if (request.table) {
        const auto& samples = request.table->samples;
        object["input"] = {{"samples", samples.size()}, {"t_first", number(samples.front().t)},
                           {"t_last", number(samples.back().t)}, {"voltage_between_samples", "linear"}};
    } else if (request.profile) {
        object["profile"] = {{"start", number(request.profile->start())},
                             {"segments", request.profile->segments().size()},
                             {"repeat", request.profile->repeat()},
                             {"duration", number(request.profile->duration())},
                             {"step", number(request.grid.step.value())},
                             {"until", number(request.grid.until)}};
    } else {
        object["move"] = {{"from", number(request.from)}, {"to", number(request.to)},
                          {"duration", number(request.duration)}, {"step", number(request.grid.step.value())},
                          {"until", number(request.grid.until)}};
    }
    nlohmann::json vary = nlohmann::json::object();
    for (const ParameterVariation& variation : request.variations) {
        // The nominal value comes from the block's parameters, the same set written under
        // parameters at the end.
        nlohmann::json spread = {{"nominal", number(request.block.byIndex(variation.parameter))},
                                 {"distribution", variation.shape == SpreadShape::normal ? "normal" : "uniform"}};
        // The size is the half-width of a uniform spread, the standard
        // deviation of a normal one.
        if (variation.unit == SpreadUnit::fraction) {
            spread["percent"] = number(spreadPercent(variation));
        } else {
            spread["absolute"] = number(variation.size);
        }
        if (variation.shape == SpreadShape::normal) spread["truncated_at_sigmas"] = normalTruncation;
        // Entries are keyed by parameter name, so a second variation of the same parameter would
        // replace the first in the report.
        vary[std::string(parameterNames[variation.parameter])] = spread;
    }
    object["vary"] = vary;

    nlohmann::json distribution = nlohmann::json::object();
    for (std::size_t index = 0; index < runFigureCount; ++index) {
        const FigureDistribution& d = distributions[index];
        // The plain figure key holds the largest value over the samples, so a script can read it
        // as it reads a single run's figure; the spread goes under distribution.
        object[figureKeys[index]] = number(d.max);
        distribution[figureKeys[index]] = {{"p50", number(d.p50)}, {"p95", number(d.p95)}, {"max", number(d.max)}};
    }
    if (request.saturation) {
        // peak_voltage stays the block's demand.
        const FigureDistribution d = clippedTimeDistribution(result);
        object["saturation_voltage"] = number(*request.saturation);
        object["clipped_time"] = number(d.max);
        distribution["clipped_time"] = {{"p50", number(d.p50)}, {"p95", number(d.p95)}, {"max", number(d.max)}};
    }
    // The object receives a copy, so the clipped_time entry has to be in distribution before this
    // line.
    object["distribution"] = distribution;
    object["percentiles"] = "nearest rank: the value of rank ceil(p/100 n) of the n samples in ascending order";

    // Each limit's worst sample: its peak, and when it first broke the limit.
    nlohmann::json limits = nlohmann::json::array();
    // Starting from true makes a study without limits report ok.
    bool allOk = true;
    for (std::size_t index = 0; index < request.limits.size(); ++index) {
        const auto [violations, worst] = tallyLimit(result, index);
        // Verdicts are looked up by the limit's position, which relies on every sample keeping
        // them in the order of request.limits. worst is an index into result.samples, counted from
        // 0.
        nlohmann::json entry = verdictObject(result.samples[worst].verdicts[index]);
        // With 3 violations among 500 samples the entry reads ok false and violations 3, while
        // peak and t describe the worst sample alone.
        entry["ok"] = violations == 0;
        entry["worst_sample"] = worst;
        entry["violations"] = violations;
        allOk = allOk && violations == 0;
        limits.push_back(entry);
    }
    object["limits"] = limits;
    std::size_t failing = 0;
    // A sample that is not ok counts once here, however many limits it breaks: one sample breaking
    // two limits adds 1 to this count but 1 to the violations of each limit. The two totals
    // therefore need not agree.
    for (const SampleOutcome& outcome : result.samples) failing += !outcome.ok;
    object["samples_failing"] = failing;
    object["ok"] = allOk;
    object["parameters"] = parametersObject(request.block);
    return object;
}

void writeReport(OutputFile& file, const nlohmann::json& report) {
    // dump builds the entire text, indented by two spaces, before the stream gets any of it, so an
    // exception while serializing, as for a string that is not valid UTF-8, leaves nothing of the
    // report written here.
    file.stream().write(report.dump(2));
    file.stream().write("\n");
}

}  // namespace drive
