// robust, robust_range and robust_join: the study on threads, or cut into
// ranges that an executor runs anywhere and joined where it was asked for.
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <tuple>

#include "binding_values.h"
#include "block_failure.h"
#include "block_location.h"
#include "commands/spread_option.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "driving/driven_table.h"
#include "driving/voltage_verdict.h"
#include "files/drive_report.h"
#include "module_parts.h"
#include "native_block.h"
#include "number_text.h"
#include "profile_sampler.h"
#include "robust_ranges.h"
#include "table_batches.h"
#include "tracking_check.h"
#include "user_error.h"

namespace pybinding {
namespace {

// The study's request as the package hands it over: a dict of plain values
// (numbers, lists, text, arrays), so that the same request travels to other
// processes. The trajectory is ("move", from, to, duration), ("profile",
// text) or ("table", t, z); a table is driven through the block here, as
// robust --input drives its file.
drive::RobustnessRequest robustnessRequest(const py::dict& spec, const platform::MexModule& module) {
    drive::RobustnessRequest request;
    request.block = parametersFrom(spec["block"].cast<std::vector<double>>());
    const py::tuple trajectory = spec["trajectory"].cast<py::tuple>();
    const std::string kind = trajectory[0].cast<std::string>();
    const std::optional<drive::SampleStep> step = stepOf(spec["step"]);
    const py::object until = spec["until"];
    // The spreads in drive-voltage's words (m=10%, m=normal:2%, ...), read
    // by its own reading of --vary.
    std::vector<std::string> spreads;
    for (const auto& [name, text] : spec["vary"].cast<std::vector<std::pair<std::string, std::string>>>()) {
        spreads.push_back(name + "=" + text);
    }
    request.variations = drive::variationsFrom(spreads);
    request.limits = limitsFrom(spec["limits"].cast<std::vector<std::pair<std::string, double>>>());
    request.samples = spec["samples"].cast<std::uint64_t>();
    request.seed = spec["seed"].cast<std::uint64_t>();
    request.saturation = saturationOf(spec["saturation"]);
    drive::requireVoltageCanBeFinite(request.block);
    drive::requireUsableForwardParameters(request.block, "robust");
    drive::requireUsableSpreads(request.variations, request.block);
    if (kind == "table") {
        // Both held here until the table is driven: a request that holds
        // lists or other arrays converts them, and the rows point into what
        // the conversion made.
        const Column t = trajectory[1].cast<Column>();
        const Rows z = trajectory[2].cast<Rows>();
        const SampleColumns rows = tableRows(z, static_cast<std::size_t>(t.size()));
        TableBatches batches(t.data(), rows);
        const auto block = makeBlockInstance(module, request.block);
        request.table = std::make_shared<const drive::DrivenTable>(
            drive::driveTable(batches, *block, drive::VoltageVerdict(request.block, false), "z",
                              [](const std::string& failure, std::size_t driven) {
                                  // As check raises it: BlockError, with its row.
                                  throw BlockFailure(failure + " (at row " + std::to_string(driven) + ")");
                              }));
        return request;
    }
    if (kind == "profile") {
        request.profile = profileOf(trajectory[1]).profile;
        request.duration = request.profile->duration();
        // As robust --profile: a thousandth of the profile's duration as it reads.
        request.grid.step = step ? *step : drive::SampleStep::thousandthOf(request.duration);
    } else {
        request.from = trajectory[1].cast<double>();
        request.to = trajectory[2].cast<double>();
        request.duration = trajectory[3].cast<double>();
        // As robust --move: a thousandth of the duration as it reads.
        request.grid.step = step ? *step : drive::SampleStep::thousandthOf(request.duration);
    }
    request.grid.until = until.is_none() ? request.duration : until.cast<double>();
    // The grid's own checks before any work.
    if (request.profile) {
        drive::ProfileSampler(*request.profile, request.grid.step, request.grid.until);
    } else {
        const drive::RestToRestMove move(request.from, request.to, request.duration);
        drive::RestToRestMoveSampler(move, request.grid.step, request.grid.until);
    }
    return request;
}

py::tuple robustOutcome(const drive::RobustnessResult& result, const drive::RobustnessRequest& request) {
    const auto distributions = drive::figureDistributions(result);
    const std::string report = drive::robustReport(result, distributions, request).dump();
    const std::size_t samples = result.samples.size();
    const std::size_t drawn = request.variations.size();
    py::array_t<double> drawnValues({static_cast<py::ssize_t>(samples), static_cast<py::ssize_t>(drawn)});
    constexpr std::size_t figureCount = std::tuple_size_v<drive::DriveFigures>;
    py::array_t<double> figures({static_cast<py::ssize_t>(samples), static_cast<py::ssize_t>(figureCount)});
    py::array_t<bool> ok(static_cast<py::ssize_t>(samples));
    py::array_t<double> clipped(static_cast<py::ssize_t>(samples));
    auto d = drawnValues.mutable_unchecked<2>();
    auto f = figures.mutable_unchecked<2>();
    auto o = ok.mutable_unchecked<1>();
    for (std::size_t index = 0; index < samples; ++index) {
        const auto& outcome = result.samples[index];
        const auto row = static_cast<py::ssize_t>(index);
        for (std::size_t k = 0; k < drawn; ++k) d(row, static_cast<py::ssize_t>(k)) = outcome.drawn[k];
        for (std::size_t k = 0; k < figureCount; ++k) f(row, static_cast<py::ssize_t>(k)) = outcome.figures[k];
        o(row) = outcome.ok;
        clipped.mutable_at(row) = outcome.clippedTime;
    }
    py::list figureKeys;
    for (std::size_t k = 0; k < figureCount; ++k) figureKeys.append(drive::runFigureKey(k));
    // Each signal's band over the samples, by the signal's name.
    py::dict envelopes;
    for (drive::DriveSignal signal : drive::driveSignals) {
        const auto index = static_cast<std::size_t>(signal);
        envelopes[py::str(std::string(drive::signalName(signal)))] =
            py::make_tuple(arrayOf(result.envelopes.lowest[index]), arrayOf(result.envelopes.highest[index]));
    }
    return py::make_tuple(report, drawnValues, figures, ok, arrayOf(result.envelopes.t), envelopes,
                          request.saturation ? py::object(clipped) : py::object(py::none()), figureKeys);
}

std::shared_ptr<const platform::MexModule> studyModule(const py::dict& spec) {
    // No path: the MEX file of the package where the study runs.
    const py::object path = spec["mex"];
    return loadModule(path.is_none() ? defaultBlockMexPath() : path.cast<std::string>());
}

drive::RobustnessResult runRange(const drive::RobustnessRequest& request, const platform::MexModule& module,
                                 std::uint64_t first, std::uint64_t count) {
    py::gil_scoped_release free;
    return drive::runRobustnessRange(request, drive::BlockVoltageFactory(module, request.block), first, count);
}

}  // namespace

void bindRobust(py::module_& m) {
    m.def("robust", [](const py::dict& spec, unsigned threads) {
        const auto module = studyModule(spec);
        drive::RobustnessRequest request = robustnessRequest(spec, *module);
        request.threads = threads != 0 ? threads : drive::availableCores();
        return robustOutcome(runRange(request, *module, 0, request.samples), request);
    });
    m.def("robust_range", [](const py::dict& spec, std::uint64_t first, std::uint64_t count) {
        const auto module = studyModule(spec);
        drive::RobustnessRequest request = robustnessRequest(spec, *module);
        if (first > request.samples || count > request.samples - first) {
            throw drive::UserError("robust: the range lies outside the study's samples");
        }
        // One thread: the executor that runs the range spreads the work.
        request.threads = 1;
        return py::bytes(rangeBytes(runRange(request, *module, first, count), first));
    });
    m.def("robust_join", [](const py::dict& spec, const std::vector<std::pair<std::uint64_t, py::bytes>>& parts) {
        const auto module = studyModule(spec);
        const drive::RobustnessRequest request = robustnessRequest(spec, *module);
        drive::RobustnessResult joined;
        std::uint64_t next = 0;
        for (const auto& [first, bytes] : parts) {
            if (first != next) throw drive::UserError("robust: the ranges do not follow one another");
            drive::RobustnessResult range = rangeFromBytes(std::string(bytes), request, first);
            next += range.samples.size();
            drive::joinRobustnessRange(joined, std::move(range));
        }
        if (next != request.samples) throw drive::UserError("robust: the ranges do not cover the study's samples");
        return robustOutcome(joined, request);
    });
}

}  // namespace pybinding
