// What the module's bindings share: the package's plain values (lists of
// parameters, pairs of limits, arrays) turned into the libraries' types and
// back, and a profile as the package holds it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checked_samples.h"
#include "drive_limits.h"
#include "drive_parameters.h"
#include "motion_profile.h"
#include "sample_columns.h"
#include "sample_step.h"

namespace pybinding {

namespace py = pybind11;

using Rows = py::array_t<double, py::array::c_style>;
using Column = py::array_t<double, py::array::c_style>;

// Each throws drive::UserError for what the package's checks let through.
drive::DriveParameters parametersFrom(const std::vector<double>& values);
std::vector<double> valuesOf(const drive::DriveParameters& parameters);
drive::Limits limitsFrom(const std::vector<std::pair<std::string, double>>& pairs);
SampleColumns rowsOf(const Rows& z);
// A table's rows, as many as its times, at least one.
SampleColumns tableRows(const Rows& z, std::size_t times);

py::array_t<double> arrayOf(const std::vector<double>& values);
// t and V, and with signals x, I, omega and error, by name.
py::dict checkedArrays(const CheckedSamples& checked, bool signals);

// A step from Python as the decimal it reads as (0.001, not the double's
// exact binary value), so that the times are those drive-voltage writes for
// the same step; None is no step.
drive::SampleStep decimalStep(double step);
std::optional<drive::SampleStep> stepOf(const py::handle& value);

// The amplifier's level, or None for one that never clips; throws
// drive::UserError for a level that is not positive and finite.
std::optional<double> saturationOf(const py::handle& level);

// A profile as the package holds it: shared, since a plan and the arrays
// of its check outlive the call that made it.
struct ProfileHandle {
    std::shared_ptr<const drive::MotionProfile> profile;
};

// From the canonical text the package hands over.
ProfileHandle profileOf(const py::handle& text);

}  // namespace pybinding
