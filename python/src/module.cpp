// The extension module pelmarostivkane._core: the block, the move, the
// check, the plan and the robustness study, bound as thin calls of the
// libraries drive-voltage is made of. The Python package in front of it
// checks and converts what the user passes; this layer turns arrays into
// pointers, releases the GIL around the work and hands the reports back as
// the JSON text that drive-voltage's --report writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "block_failure.h"
#include "block_location.h"
#include "checked_samples.h"
#include "commands/spread_option.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "driving/sizes_slot_names.h"
#include "driving/voltage_verdict.h"
#include "files/drive_report.h"
#include "files/parameters_file.h"
#include "native_block.h"
#include "robust_ranges.h"
#include "number_text.h"
#include "sample_step.h"
#include "shortest_move.h"
#include "user_error.h"

namespace py = pybind11;
using namespace pybinding;

namespace {

using Rows = py::array_t<double, py::array::c_style>;
using Column = py::array_t<double, py::array::c_style>;

drive::DriveParameters parametersFrom(const std::vector<double>& values) {
    if (values.size() != drive::parameterCount) throw drive::UserError("params: expected twelve values");
    drive::DriveParameters parameters;
    for (std::size_t index = 0; index < drive::parameterCount; ++index) parameters.byIndex(index) = values[index];
    return parameters;
}

std::vector<double> valuesOf(const drive::DriveParameters& parameters) {
    const auto values = parameters.dialogValues();
    return {values.begin(), values.end()};
}

drive::Limits limitsFrom(const std::vector<std::pair<std::string, double>>& pairs) {
    drive::Limits limits;
    for (const auto& [name, value] : pairs) {
        const auto signal = drive::signalNamed(name);
        if (!signal) throw drive::UserError("limits: unknown limit " + drive::inQuotes(name));
        limits.push_back({*signal, value});
    }
    return limits;
}

SampleColumns rowsOf(const Rows& z) {
    if (z.ndim() != 2 || z.shape(1) != static_cast<py::ssize_t>(drive::trajectoryOrder)) {
        throw drive::UserError("z: expected an (n, 6) array");
    }
    SampleColumns rows;
    rows.rows = static_cast<std::size_t>(z.shape(0));
    for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) rows.column[c] = z.data() + c;
    return rows;
}

py::array_t<double> arrayOf(const std::vector<double>& values) {
    py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

py::dict checkedArrays(const CheckedSamples& checked, bool signals) {
    py::dict arrays;
    arrays["t"] = arrayOf(checked.t);
    arrays["V"] = arrayOf(checked.voltage);
    if (signals) {
        arrays["x"] = arrayOf(checked.x);
        arrays["I"] = arrayOf(checked.current);
        arrays["omega"] = arrayOf(checked.speed);
        arrays["error"] = arrayOf(checked.error);
    }
    return arrays;
}

// A step from Python as the decimal it reads as (0.001, not the double's
// exact binary value), so that the times are those drive-voltage writes for
// the same step.
drive::SampleStep decimalStep(double step) {
    return drive::SampleStep::fromText(drive::numberText(step));
}

// The study's request as the package hands it over: plain values, so that
// the same tuple travels to other processes.
drive::RobustnessRequest robustnessRequest(const py::tuple& spec) {
    drive::RobustnessRequest request;
    request.block = parametersFrom(spec[1].cast<std::vector<double>>());
    request.from = spec[2].cast<double>();
    request.to = spec[3].cast<double>();
    request.duration = spec[4].cast<double>();
    request.grid = {decimalStep(spec[5].cast<double>()), spec[6].cast<double>()};
    // The spreads in drive-voltage's words (m=10%, m=normal:2%, ...), read
    // by its own reading of --vary.
    std::vector<std::string> spreads;
    for (const auto& [name, text] : spec[7].cast<std::vector<std::pair<std::string, std::string>>>()) {
        spreads.push_back(name + "=" + text);
    }
    request.variations = drive::variationsFrom(spreads);
    request.limits = limitsFrom(spec[8].cast<std::vector<std::pair<std::string, double>>>());
    request.samples = spec[9].cast<std::uint64_t>();
    request.seed = spec[10].cast<std::uint64_t>();
    // The grid's own checks before any work.
    const drive::RestToRestMove move(request.from, request.to, request.duration);
    drive::RestToRestMoveSampler(move, request.grid.step, request.grid.until);
    drive::requireVoltageCanBeFinite(request.block);
    drive::requireUsableForwardParameters(request.block, "robust");
    drive::requireUsableSpreads(request.variations, request.block);
    return request;
}

py::tuple robustOutcome(const drive::RobustnessResult& result, const drive::RobustnessRequest& request) {
    const auto distributions = drive::figureDistributions(result);
    const std::string report = drive::robustReport(result, distributions, request).dump();
    const std::size_t samples = result.samples.size();
    const std::size_t drawn = request.variations.size();
    py::array_t<double> drawnValues({static_cast<py::ssize_t>(samples), static_cast<py::ssize_t>(drawn)});
    py::array_t<double> figures({static_cast<py::ssize_t>(samples), static_cast<py::ssize_t>(drive::runFigureCount)});
    py::array_t<bool> ok(static_cast<py::ssize_t>(samples));
    auto d = drawnValues.mutable_unchecked<2>();
    auto f = figures.mutable_unchecked<2>();
    auto o = ok.mutable_unchecked<1>();
    for (std::size_t index = 0; index < samples; ++index) {
        const auto& outcome = result.samples[index];
        const auto row = static_cast<py::ssize_t>(index);
        for (std::size_t k = 0; k < drawn; ++k) d(row, static_cast<py::ssize_t>(k)) = outcome.drawn[k];
        for (std::size_t k = 0; k < drive::runFigureCount; ++k) f(row, static_cast<py::ssize_t>(k)) = outcome.figures[k];
        o(row) = outcome.ok;
    }
    // The envelope of x - z, the study's own figure.
    const auto error = static_cast<std::size_t>(drive::DriveSignal::trackingError);
    return py::make_tuple(report, drawnValues, figures, ok, arrayOf(result.envelopes.t),
                          arrayOf(result.envelopes.lowest[error]), arrayOf(result.envelopes.highest[error]));
}

drive::RobustnessResult runRange(const py::tuple& spec, const drive::RobustnessRequest& request,
                                 std::uint64_t first, std::uint64_t count) {
    // No path: the MEX file of the package where the range runs.
    const std::string path = spec[0].is_none() ? defaultBlockMexPath() : spec[0].cast<std::string>();
    const auto module = loadModule(path);
    py::gil_scoped_release free;
    return drive::runRobustnessRange(request, drive::BlockVoltageFactory(*module, request.block), first, count);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The block's MEX file driven through the platform host, and the drive's figures.";
    makePlatformGlobal();
    static py::exception<BlockFailure> blockError(m, "BlockError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const BlockFailure& failure) {
            blockError(failure.what());
        } catch (const drive::UserError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        }
    });

    m.def("default_mex_path", &defaultBlockMexPath);
    m.def("load_parameters", [](const std::string& path) { return valuesOf(drive::loadParameters(path, {})); });
    m.def("load_plant", [](const std::vector<double>& block, const std::string& path) {
        return valuesOf(drive::loadPlantParameters(parametersFrom(block), path, {}));
    });
    m.def("sizes_slot_names", [] {
        std::vector<std::string> names;
        for (int index = 0; index < SFUNCTION_SIZES_SLOT_COUNT; ++index) names.emplace_back(drive::sizesSlotName(index));
        return names;
    });

    py::class_<NativeBlock>(m, "NativeBlock")
        .def(py::init([](const std::string& mex, const std::vector<double>& values) {
            return std::make_unique<NativeBlock>(loadModule(mex), parametersFrom(values));
        }))
        .def_property_readonly("mex_path", [](const NativeBlock& block) { return block.module().path(); })
        .def("voltage_rows",
             [](NativeBlock& block, const Rows& z, unsigned threads) {
                 const SampleColumns rows = rowsOf(z);
                 py::array_t<double> voltages(static_cast<py::ssize_t>(rows.rows));
                 double* out = voltages.mutable_data();
                 {
                     py::gil_scoped_release free;
                     block.voltages(rows, out, threads);
                 }
                 return voltages;
             })
        .def("voltage_columns",
             [](NativeBlock& block, const std::vector<Column>& columns, unsigned threads) {
                 if (columns.size() != drive::trajectoryOrder) throw drive::UserError("z: expected six columns");
                 SampleColumns rows;
                 rows.stride = 1;
                 rows.rows = static_cast<std::size_t>(columns[0].size());
                 for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
                     if (columns[c].ndim() != 1 || static_cast<std::size_t>(columns[c].size()) != rows.rows) {
                         throw drive::UserError("z: the six columns must be 1-D and of one length");
                     }
                     rows.column[c] = columns[c].data();
                 }
                 py::array_t<double> voltages(static_cast<py::ssize_t>(rows.rows));
                 double* out = voltages.mutable_data();
                 {
                     py::gil_scoped_release free;
                     block.voltages(rows, out, threads);
                 }
                 return voltages;
             })
        .def("sizes", [](const NativeBlock& block) {
            const auto sizes = block.sizes();
            return std::vector<double>(sizes.begin(), sizes.end());
        });

    py::class_<drive::RestToRestMove>(m, "NativeMove")
        .def(py::init<double, double, double>())
        .def_property_readonly("start", &drive::RestToRestMove::from)
        .def_property_readonly("end", &drive::RestToRestMove::to)
        .def_property_readonly("duration", &drive::RestToRestMove::duration)
        .def("sample",
             [](const drive::RestToRestMove& move, const Column& t) {
                 const auto n = t.size();
                 py::array_t<double> z({n, static_cast<py::ssize_t>(drive::trajectoryOrder)});
                 auto out = z.mutable_unchecked<2>();
                 const double* times = t.data();
                 for (py::ssize_t row = 0; row < n; ++row) {
                     const auto values = move.at(times[row]);
                     for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) out(row, static_cast<py::ssize_t>(c)) = values[c];
                 }
                 return z;
             })
        .def("times", [](const drive::RestToRestMove& move, double step, double until) {
            drive::RestToRestMoveSampler sampler(move, decimalStep(step), until);
            std::vector<double> times;
            drive::TrajectorySample sample;
            while (sampler.next(sample)) times.push_back(sample.t);
            return arrayOf(times);
        });

    m.def("check",
          [](NativeBlock& block, const std::vector<double>& plantValues,
             const std::vector<std::pair<std::string, double>>& limitPairs, const drive::RestToRestMove* move,
             const Column& t, std::optional<Rows> z, bool signals, bool heldVoltage) {
              const drive::DriveParameters plant = parametersFrom(plantValues);
              const drive::Limits limits = limitsFrom(limitPairs);
              CheckTrajectory trajectory;
              trajectory.move = move;
              trajectory.times = t.data();
              trajectory.count = static_cast<std::size_t>(t.size());
              trajectory.heldVoltage = heldVoltage;
              if (!move) {
                  if (!z) throw drive::UserError("z: a table needs its rows");
                  trajectory.rows = rowsOf(*z);
                  if (trajectory.rows.rows != trajectory.count) {
                      throw drive::UserError("t: " + std::to_string(trajectory.count) + " times for " +
                                             std::to_string(trajectory.rows.rows) + " rows of z");
                  }
              }
              CheckedSamples checked;
              {
                  py::gil_scoped_release free;
                  checked = checkTrajectory(block.module(), block.parameters(), plant, limits, trajectory, signals);
              }
              const std::string report =
                  drive::checkReport(checked.report, limits, block.parameters(), plant).dump();
              return py::make_tuple(checkedArrays(checked, signals), report);
          });

    m.def("plan", [](NativeBlock& block, double from, double to,
                     const std::vector<std::pair<std::string, double>>& limitPairs, std::optional<double> step,
                     bool signals) {
        std::optional<drive::SampleStep> exactStep;
        if (step) exactStep = decimalStep(*step);
        const drive::MovePlanRequest request{block.parameters(), from, to, limitsFrom(limitPairs), exactStep};
        drive::requireVoltageCanBeFinite(request.parameters);
        drive::requireUsableForwardParameters(request.parameters, "plan");
        drive::MovePlan plan;
        std::optional<CheckedSamples> checked;
        {
            py::gil_scoped_release free;
            plan = drive::planShortestMove(request, drive::BlockVoltageFactory(block.module(), block.parameters()));
            if (plan.feasible) {
                const drive::RestToRestMove move(from, to, plan.duration);
                drive::RestToRestMoveSampler sampler(move, plan.grid.step, plan.grid.until);
                std::vector<double> times;
                drive::TrajectorySample sample;
                while (sampler.next(sample)) times.push_back(sample.t);
                checked = checkTrajectory(block.module(), block.parameters(), block.parameters(), request.limits,
                                          {&move, times.data(), times.size(), {}}, signals);
            }
        }
        if (!plan.feasible) return py::make_tuple(false, plan.reason, py::none(), py::none());
        return py::make_tuple(true, drive::planReport(plan, request).dump(), checkedArrays(*checked, signals),
                              plan.duration);
    });

    m.def("robust", [](const py::tuple& spec, unsigned threads) {
        drive::RobustnessRequest request = robustnessRequest(spec);
        request.threads = threads != 0 ? threads : drive::availableCores();
        return robustOutcome(runRange(spec, request, 0, request.samples), request);
    });
    m.def("robust_range", [](const py::tuple& spec, std::uint64_t first, std::uint64_t count) {
        drive::RobustnessRequest request = robustnessRequest(spec);
        if (first > request.samples || count > request.samples - first) {
            throw drive::UserError("robust: the range lies outside the study's samples");
        }
        // One thread: the executor that runs the range spreads the work.
        request.threads = 1;
        return py::bytes(rangeBytes(runRange(spec, request, first, count), first));
    });
    m.def("robust_join", [](const py::tuple& spec, const std::vector<std::pair<std::uint64_t, py::bytes>>& parts) {
        const drive::RobustnessRequest request = robustnessRequest(spec);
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
