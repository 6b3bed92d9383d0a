// The extension module pelmarostivkane._core: the block, the move, the
// check, the plan and the robustness study, bound as thin calls of the
// libraries drive-voltage is made of. The Python package in front of it
// checks and converts what the user passes; this layer turns arrays into
// pointers, releases the GIL around the work and hands the reports back as
// the JSON text that drive-voltage's --report writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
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
#include "profile_text.h"
#include "robust_ranges.h"
#include "shortest_profile.h"
#include "table_batches.h"
#include "driving/driven_table.h"
#include "tracking_check.h"
#include "number_text.h"
#include "profile_sampler.h"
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

// A profile as the package holds it: shared, since a plan and the arrays
// of its check outlive the call that made it.
struct ProfileHandle {
    std::shared_ptr<const drive::MotionProfile> profile;
};

ProfileHandle profileOf(const py::handle& text) {
    return {profileFromText(text.cast<std::string>(), "profile")};
}

std::optional<drive::SampleStep> stepOf(const py::handle& value) {
    if (value.is_none()) return std::nullopt;
    return decimalStep(value.cast<double>());
}

// A table's rows as a C-ordered (n, 6) array of the package's.
SampleColumns tableRows(const Rows& z, std::size_t times) {
    const SampleColumns rows = rowsOf(z);
    if (rows.rows != times) {
        throw drive::UserError("t: " + std::to_string(times) + " times for " + std::to_string(rows.rows) +
                               " rows of z");
    }
    if (rows.rows == 0) throw drive::UserError("t: the table has no samples");
    return rows;
}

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
    drive::requireVoltageCanBeFinite(request.block);
    drive::requireUsableForwardParameters(request.block, "robust");
    drive::requireUsableSpreads(request.variations, request.block);
    if (kind == "table") {
        const Column t = trajectory[1].cast<Column>();
        const SampleColumns rows = tableRows(trajectory[2].cast<Rows>(), static_cast<std::size_t>(t.size()));
        TableBatches batches(t.data(), rows);
        const auto block = makeBlockInstance(module, request.block);
        request.table = std::make_shared<const drive::DrivenTable>(
            drive::driveTable(batches, *block, drive::VoltageVerdict(request.block, false), "z"));
        return request;
    }
    if (kind == "profile") {
        request.profile = profileOf(trajectory[1]).profile;
        request.duration = request.profile->duration();
        // As robust --profile: a thousandth of the profile's duration.
        request.grid.step = step ? *step : drive::SampleStep(request.duration / 1000.0);
    } else {
        request.from = trajectory[1].cast<double>();
        request.to = trajectory[2].cast<double>();
        request.duration = trajectory[3].cast<double>();
        // As robust --move: a thousandth of the duration as it reads.
        request.grid.step =
            step ? *step : drive::SampleStep::fromText(drive::numberText(request.duration)).timesPowerOfTen(-3);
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
    py::array_t<double> figures({static_cast<py::ssize_t>(samples), static_cast<py::ssize_t>(drive::driveSignalCount)});
    py::array_t<bool> ok(static_cast<py::ssize_t>(samples));
    auto d = drawnValues.mutable_unchecked<2>();
    auto f = figures.mutable_unchecked<2>();
    auto o = ok.mutable_unchecked<1>();
    for (std::size_t index = 0; index < samples; ++index) {
        const auto& outcome = result.samples[index];
        const auto row = static_cast<py::ssize_t>(index);
        for (std::size_t k = 0; k < drawn; ++k) d(row, static_cast<py::ssize_t>(k)) = outcome.drawn[k];
        for (std::size_t k = 0; k < drive::driveSignalCount; ++k) f(row, static_cast<py::ssize_t>(k)) = outcome.figures[k];
        o(row) = outcome.ok;
    }
    // Each signal's band over the samples, by the signal's name.
    py::dict envelopes;
    for (drive::DriveSignal signal : drive::driveSignals) {
        const auto index = static_cast<std::size_t>(signal);
        envelopes[py::str(std::string(drive::signalName(signal)))] =
            py::make_tuple(arrayOf(result.envelopes.lowest[index]), arrayOf(result.envelopes.highest[index]));
    }
    return py::make_tuple(report, drawnValues, figures, ok, arrayOf(result.envelopes.t), envelopes);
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

bool boundsTheDuration(const drive::Limits& limits) {
    for (const drive::Limit& limit : limits) {
        if (limit.signal != drive::DriveSignal::trackingError) return true;
    }
    return false;
}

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
    std::optional<drive::SampleStep> step;
    std::optional<double> until;
    unsigned threads = 1;
    drive::DriveParameters plant;
    bool plantDiffers = false;
};

PlanSetting planSetting(const NativeBlock& block, const py::dict& spec) {
    PlanSetting setting;
    setting.limits = limitsFrom(spec["limits"].cast<std::vector<std::pair<std::string, double>>>());
    if (!boundsTheDuration(setting.limits)) {
        throw drive::UserError("plan: give at least one limit on voltage, current or speed; the tracking error "
                               "alone does not bound the duration");
    }
    setting.step = stepOf(spec["step"]);
    if (!spec["until"].is_none()) {
        setting.until = spec["until"].cast<double>();
        if (!std::isfinite(*setting.until) || *setting.until < 0.0) {
            throw drive::UserError("until: " + drive::numberText(*setting.until) +
                                   ": the end time must be finite and not negative");
        }
    }
    const unsigned threads = spec["threads"].cast<unsigned>();
    setting.threads = threads != 0 ? threads : drive::availableCores();
    drive::requireVoltageCanBeFinite(block.parameters());
    setting.plant = parametersFrom(spec["plant"].cast<std::vector<double>>());
    drive::requireUsableForwardParameters(setting.plant, "plan");
    setting.plantDiffers = !drive::differingParameters(block.parameters(), setting.plant).empty();
    // On the block's own plant the voltage makes the mass follow z exactly:
    // a bound on |x - z| would bound rounding.
    if (boundsTheError(setting.limits) && !setting.plantDiffers) {
        throw drive::UserError("max_error bounds nothing here: on the block's own plant the tracking error is only "
                               "rounding; give it for a plant unlike the block");
    }
    return setting;
}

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
    std::optional<CheckedSamples> checked;
    {
        py::gil_scoped_release free;
        plan = drive::planShortestMove(request, drive::BlockVoltageFactory(block.module(), block.parameters()));
        if (plan.feasible) {
            const drive::RestToRestMove move(from, to, plan.duration);
            const std::vector<double> times = moveTimes(move, plan.grid);
            checked = checkTrajectory(block.module(), block.parameters(), setting.plant, request.limits,
                                      {&move, nullptr, times.data(), times.size(), {}}, signals);
        }
    }
    if (!plan.feasible) return py::make_tuple(false, plan.reason, py::none(), py::none());
    return py::make_tuple(true, drive::planReport(plan, request).dump(), checkedArrays(*checked, signals),
                          plan.duration);
}

// The plan of a profile: (feasible, report or reason, the check's arrays,
// the planned profile's text).
py::tuple planProfile(NativeBlock& block, const PlanSetting& setting, const ProfileHandle& profile, bool signals) {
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
            const std::vector<double> times = profileTimes(*plan.profile, plan.grid.step, plan.grid.until);
            CheckTrajectory trajectory;
            trajectory.profile = plan.profile.get();
            trajectory.times = times.data();
            trajectory.count = times.size();
            checked = checkTrajectory(block.module(), block.parameters(), setting.plant, request.limits, trajectory,
                                      signals);
        }
    }
    if (!plan.feasible) return py::make_tuple(false, "no duration works for " + plan.reason, py::none(), py::none());
    return py::make_tuple(true, drive::profilePlanReport(plan, request).dump(), checkedArrays(*checked, signals),
                          profileText(*plan.profile));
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

    py::class_<ProfileHandle>(m, "NativeProfile")
        .def(py::init([](const std::string& text, const std::string& name) {
            return ProfileHandle{profileFromText(text, name)};
        }))
        .def_static("read", [](const std::string& path) { return ProfileHandle{profileFromFile(path)}; })
        .def_property_readonly("text", [](const ProfileHandle& p) { return profileText(*p.profile); })
        .def_property_readonly("start", [](const ProfileHandle& p) { return p.profile->start(); })
        .def_property_readonly("duration", [](const ProfileHandle& p) { return p.profile->duration(); })
        .def_property_readonly("repeat", [](const ProfileHandle& p) { return p.profile->repeat(); })
        .def("sample",
             [](const ProfileHandle& p, const Column& t) {
                 const auto n = t.size();
                 py::array_t<double> z({n, static_cast<py::ssize_t>(drive::trajectoryOrder)});
                 auto out = z.mutable_unchecked<2>();
                 const double* times = t.data();
                 for (py::ssize_t row = 0; row < n; ++row) {
                     const auto values = p.profile->at(times[row]);
                     for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) out(row, static_cast<py::ssize_t>(c)) = values[c];
                 }
                 return z;
             })
        .def("times", [](const ProfileHandle& p, double step, double until) {
            return arrayOf(profileTimes(*p.profile, decimalStep(step), until));
        });

    m.def("read_table", [](const std::string& path) {
        TableValues table = readTable(path);
        py::array_t<double> z({static_cast<py::ssize_t>(table.times.size()), static_cast<py::ssize_t>(drive::trajectoryOrder)});
        std::copy(table.rows.begin(), table.rows.end(), z.mutable_data());
        return py::make_tuple(arrayOf(table.times), z);
    });

    m.def("check",
          [](NativeBlock& block, const std::vector<double>& plantValues,
             const std::vector<std::pair<std::string, double>>& limitPairs, const drive::RestToRestMove* move,
             const ProfileHandle* profile, const Column& t, std::optional<Rows> z, bool signals, bool heldVoltage) {
              const drive::DriveParameters plant = parametersFrom(plantValues);
              const drive::Limits limits = limitsFrom(limitPairs);
              CheckTrajectory trajectory;
              trajectory.move = move;
              trajectory.profile = profile ? profile->profile.get() : nullptr;
              trajectory.times = t.data();
              trajectory.count = static_cast<std::size_t>(t.size());
              trajectory.heldVoltage = heldVoltage;
              if (!move && !profile) {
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

    m.def("plan", [](NativeBlock& block, const py::dict& spec, bool signals) {
        const PlanSetting setting = planSetting(block, spec);
        const py::tuple trajectory = spec["trajectory"].cast<py::tuple>();
        if (trajectory[0].cast<std::string>() == "profile") {
            return planProfile(block, setting, profileOf(trajectory[1]), signals);
        }
        return planMove(block, setting, trajectory[1].cast<double>(), trajectory[2].cast<double>(), signals);
    });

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
