// The extension module pelmarostivkane._core: the block, the move, the
// profile, the tables and the check here, the plan and the robustness study
// in files of their own (module_parts.h), bound as thin calls of the
// libraries drive-voltage is made of. The Python package in front of it
// checks and converts what the user passes; this layer turns arrays into
// pointers, releases the GIL around the work and hands the reports back as
// the JSON text that drive-voltage's --report writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding_values.h"
#include "block_failure.h"
#include "block_location.h"
#include "checked_samples.h"
#include "driving/sizes_slot_names.h"
#include "files/drive_report.h"
#include "drive_limits.h"
#include "files/parameters_file.h"
#include "module_parts.h"
#include "native_block.h"
#include "profile_text.h"
#include "sample_step.h"
#include "table_batches.h"
#include "user_error.h"

namespace py = pybind11;
using namespace pybinding;

namespace {

// The libraries' refusals lead with the drive-voltage option they concern;
// the package's arguments of the same meaning go by their own names. A
// spread's refusal suggests spreads as --vary takes them ("write it as
// --vary x0=0.1% or ..."); here a spread is written as the message quotes
// it, NAME=SPREAD, without the option.
std::string inPackageTerms(const std::string& message) {
    // Each option carries its separator, so that only the whole word matches and the rest follows
    // directly: "--until 5 ..." becomes "until: 5 ...".
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"--step ", "step: "}, {"--until ", "until: "}, {"--check: ", "check: "}, {"--vary ", "vary: "}};
    for (const auto& [option, argument] : names) {
        // Only the head of the message counts. An option named further in does not select a
        // replacement, and the first match returns.
        if (!message.starts_with(option)) continue;
        std::string rest = message.substr(option.size());
        if (option == "--vary ") {
            // The erase moves the following text up to position at, so the search resumes there
            // and not beyond it. "write it as --vary x0=0.1%" becomes "write it as x0=0.1%".
            for (auto at = rest.find(option); at != std::string::npos; at = rest.find(option, at)) {
                rest.erase(at, option.size());
            }
        }
        return std::string(argument) + rest;
    }
    // Messages that already lead with an argument's name, such as "limits: unknown limit", pass
    // through unchanged.
    return message;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The block's MEX file driven through the platform host, and the drive's figures.";
    // Must run before any block is made, since a MEX file resolves its functions when it is
    // loaded. Running at import, a failure here makes the import itself fail with the reason as
    // its text.
    makePlatformGlobal();
    // Static because the translator below captures nothing and is called long after this function
    // has returned.
    static py::exception<BlockFailure> blockError(m, "BlockError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            // An exception that neither clause catches leaves the lambda again, and pybind11 hands
            // it to the translators registered earlier, which cover the standard exceptions.
            if (pointer) std::rethrow_exception(pointer);
        } catch (const BlockFailure& failure) {
            blockError(failure.what());
        } catch (const drive::UserError& error) {
            PyErr_SetString(PyExc_ValueError, inPackageTerms(error.what()).c_str());
        }
    });

    m.def("default_mex_path", &defaultBlockMexPath);
    // The default step of a study, for check's default grid to be the same.
    m.def("default_step", [](double duration) { return drive::SampleStep::thousandthOf(duration).value(); });
    m.def("load_parameters", [](const std::string& path) { return valuesOf(drive::loadParameters(path, {})); });
    m.def("load_plant", [](const std::vector<double>& block, const std::string& path) {
        return valuesOf(drive::loadPlantParameters(parametersFrom(block), path, {}));
    });
    // What a limit may bound, by the names --limit takes; the tracking
    // error's is max_error.
    m.def("limit_names", [] {
        std::vector<std::string> names;
        for (drive::DriveSignal signal : drive::driveSignals) {
            if (signal != drive::DriveSignal::trackingError) names.emplace_back(drive::signalName(signal));
        }
        return names;
    });
    m.def("sizes_slot_names", [] {
        std::vector<std::string> names;
        // A name's place in the list is its slot's index, so the order must not change.
        for (int index = 0; index < SFUNCTION_SIZES_SLOT_COUNT; ++index) names.emplace_back(drive::sizesSlotName(index));
        return names;
    });

    // Both voltage methods reduce their input to a SampleColumns view and end in the same call of
    // the block; they differ only in whether z comes as one array of rows or as six separate
    // columns.
    py::class_<NativeBlock>(m, "NativeBlock")
        .def(py::init([](const std::string& mex, const std::vector<double>& values) {
            return std::make_unique<NativeBlock>(loadModule(mex), parametersFrom(values));
        }))
        .def_property_readonly("mex_path", [](const NativeBlock& block) { return block.module().path(); })
        .def("voltage_rows",
             [](NativeBlock& block, const Rows& z, unsigned threads) {
                 const SampleColumns rows = rowsOf(z);
                 // Making a Python object needs the GIL, so the result is allocated, one V for
                 // each row, and its pointer taken before the GIL is released.
                 py::array_t<double> voltages(static_cast<py::ssize_t>(rows.rows));
                 double* out = voltages.mutable_data();
                 {
                     // The inner braces bound the release: the GIL is held again before the array
                     // is returned, and also when the block throws, so that the translator can set
                     // the Python error. The worker side sees only raw pointers, kept valid by the
                     // arrays this call holds.
                     py::gil_scoped_release free;
                     block.voltages(rows, out, threads);
                 }
                 return voltages;
             })
        .def("voltage_columns",
             [](NativeBlock& block, const std::vector<Column>& columns, unsigned threads) {
                 if (columns.size() != drive::trajectoryOrder) throw drive::UserError("z: expected six columns");
                 SampleColumns rows;
                 // Each column is a contiguous array of its own, so its next value is the next
                 // element, unlike the interleaved rows that rowsOf describes.
                 rows.stride = 1;
                 // The first column sets the length the others must have; reading it is allowed
                 // only after the count of six has been tested.
                 rows.rows = static_cast<std::size_t>(columns[0].size());
                 for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
                     // The dimension is tested as well as the size, since a (3, 1) array also has
                     // three elements but is not a plain column.
                     if (columns[c].ndim() != 1 || static_cast<std::size_t>(columns[c].size()) != rows.rows) {
                         throw drive::UserError("z: the six columns must be 1-D and of one length");
                     }
                     rows.column[c] = columns[c].data();
                 }
                 py::array_t<double> voltages(static_cast<py::ssize_t>(rows.rows));
                 double* out = voltages.mutable_data();
                 {
                     // Released only after all six columns have been tested and the result
                     // allocated, as for the rows above.
                     py::gil_scoped_release free;
                     block.voltages(rows, out, threads);
                 }
                 return voltages;
             })
        .def("sizes", [](const NativeBlock& block) {
            const auto sizes = block.sizes();
            return std::vector<double>(sizes.begin(), sizes.end());
        });

    // The move as Python sees it: its ends and duration, z at given times, and the sample times
    // that a check accepts for it.
    py::class_<drive::RestToRestMove>(m, "NativeMove")
        .def(py::init<double, double, double>())
        .def_property_readonly("start", &drive::RestToRestMove::from)
        .def_property_readonly("end", &drive::RestToRestMove::to)
        .def_property_readonly("duration", &drive::RestToRestMove::duration)
        .def("sample",
             [](const drive::RestToRestMove& move, const Column& t) {
                 const auto n = t.size();
                 py::array_t<double> z({n, static_cast<py::ssize_t>(drive::trajectoryOrder)});
                 // The unchecked view tests the number of dimensions once and no index afterwards,
                 // so both loops must stay within the n by 6 shape allocated above.
                 auto out = z.mutable_unchecked<2>();
                 const double* times = t.data();
                 for (py::ssize_t row = 0; row < n; ++row) {
                     // Each time is evaluated on its own, so the times need not increase here, as
                     // they must for a check.
                     const auto values = move.at(times[row]);
                     for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) out(row, static_cast<py::ssize_t>(c)) = values[c];
                 }
                 return z;
             })
        .def("times", [](const drive::RestToRestMove& move, double step, double until) {
            // The sampler produces whole samples and only their times are kept. The refusal of a
            // move's missing start or end points the user to these times, so they have to keep
            // containing both.
            drive::RestToRestMoveSampler sampler(move, decimalStep(step), until);
            std::vector<double> times;
            drive::TrajectorySample sample;
            while (sampler.next(sample)) times.push_back(sample.t);
            return arrayOf(times);
        });

    // Python holds the profile through a shared pointer, so an object built on the same profile
    // can outlive this one.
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
                 // The same n by 6 layout as the move's sample, so that either result can be
                 // passed on as the rows of a table.
                 auto out = z.mutable_unchecked<2>();
                 const double* times = t.data();
                 for (py::ssize_t row = 0; row < n; ++row) {
                     const auto values = p.profile->at(times[row]);
                     for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) out(row, static_cast<py::ssize_t>(c)) = values[c];
                 }
                 return z;
             })
        .def("times", [](const ProfileHandle& p, double step, double until) {
            // The check's refusal of a missing join names this method as the remedy, so its times
            // must go on including every join.
            return arrayOf(profileTimes(*p.profile, decimalStep(step), until));
        });

    m.def("read_table", [](const std::string& path) {
        TableValues table = readTable(path);
        py::array_t<double> z({static_cast<py::ssize_t>(table.times.size()), static_cast<py::ssize_t>(drive::trajectoryOrder)});
        // The table's values are one flat run in row order and must number six for each time,
        // since the copy does not test the room in z: column 3 of row 2 is element 15.
        std::copy(table.rows.begin(), table.rows.end(), z.mutable_data());
        return py::make_tuple(arrayOf(table.times), z);
    });

    m.def("check",
          [](NativeBlock& block, const std::vector<double>& plantValues,
             const std::vector<std::pair<std::string, double>>& limitPairs, const drive::RestToRestMove* move,
             const ProfileHandle* profile, const Column& t, std::optional<Rows> z, bool signals, bool heldVoltage,
             const py::object& saturation) {
              // Conversions that read Python objects or build refusals from them are done first,
              // while the GIL is held; the check itself then works on C++ values and borrowed
              // pointers.
              const drive::DriveParameters plant = parametersFrom(plantValues);
              const drive::Limits limits = limitsFrom(limitPairs);
              CheckTrajectory trajectory;
              trajectory.move = move;
              // Move and profile arrive as null for None. The pointer is borrowed from the handle,
              // which the caller's argument keeps alive until this call returns, as it does the
              // data of t and z.
              trajectory.profile = profile ? profile->profile.get() : nullptr;
              trajectory.times = t.data();
              trajectory.count = static_cast<std::size_t>(t.size());
              trajectory.heldVoltage = heldVoltage;
              trajectory.saturation = saturationOf(saturation);
              // With a move or a profile z is not looked at, even when it is given.
              if (!move && !profile) {
                  if (!z) throw drive::UserError("z: a table needs its rows");
                  trajectory.rows = rowsOf(*z);
                  // Unlike tableRows, this lets an empty table through when both counts are 0;
                  // checkTrajectory refuses it as a trajectory without samples.
                  if (trajectory.rows.rows != trajectory.count) {
                      throw drive::UserError("t: " + std::to_string(trajectory.count) + " times for " +
                                             std::to_string(trajectory.rows.rows) + " rows of z");
                  }
              }
              // Declared outside the braces so that the result outlasts the released section and
              // can be turned into Python objects once the GIL is back.
              CheckedSamples checked;
              {
                  py::gil_scoped_release free;
                  checked = checkTrajectory(block.module(), block.parameters(), plant, limits, trajectory, signals);
              }
              // The report is built whether or not signals were asked for; signals only decides
              // which arrays go beside it. Python receives the pair of the dict and the JSON text.
              const std::string report =
                  drive::checkReport(checked.report, limits, block.parameters(), plant).dump();
              return py::make_tuple(checkedArrays(checked, signals), report);
          });

    // These add to the same module after the translator is registered, so a BlockFailure or
    // UserError from their functions reaches Python in the same form.
    bindPlan(m);
    bindRobust(m);
}
