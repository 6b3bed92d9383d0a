/*
 * Turns the package's plain Python values into the types of the drive libraries and back. The
 * table helpers make no copy: the SampleColumns they return points into the caller's array, which
 * must outlive it. Results go the other way by copy, so a returned numpy array does not depend on
 * the vector it came from. Steps and saturation levels pass through their decimal text before the
 * libraries read them.
 */
#include "binding_values.h"

#include <algorithm>

#include "commands/saturation_option.h"
#include "number_text.h"
#include "profile_text.h"
#include "trajectory_sample.h"
#include "user_error.h"

namespace pybinding {

drive::DriveParameters parametersFrom(const std::vector<double>& values) {
    if (values.size() != drive::parameterCount) throw drive::UserError("params: expected twelve values");
    drive::DriveParameters parameters;
    // The size test above must come first: a shorter list would be read past its end here.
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
    // The rows lie one after another, six values each, so column c starts at element c and its
    // next value is six further on: column 2 of row 1 is element 8.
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
        // Without a saturation applied is empty, and its name is then left out of the dict rather
        // than given an empty array.
        if (!checked.applied.empty()) arrays["applied"] = arrayOf(checked.applied);
    }
    return arrays;
}

drive::SampleStep decimalStep(double step) {
    return drive::SampleStep::fromText(drive::numberText(step));
}

ProfileHandle profileOf(const py::handle& text) {
    return {profileFromText(text.cast<std::string>(), "profile")};
}

std::optional<drive::SampleStep> stepOf(const py::handle& value) {
    if (value.is_none()) return std::nullopt;
    return decimalStep(value.cast<double>());
}

SampleColumns tableRows(const Rows& z, std::size_t times) {
    const SampleColumns rows = rowsOf(z);
    if (rows.rows != times) {
        throw drive::UserError("t: " + std::to_string(times) + " times for " + std::to_string(rows.rows) +
                               " rows of z");
    }
    // Zero times and zero rows agree in the test above, so the empty table has to be refused
    // separately.
    if (rows.rows == 0) throw drive::UserError("t: the table has no samples");
    return rows;
}

std::optional<double> saturationOf(const py::handle& level) {
    if (level.is_none()) return std::nullopt;
    // In drive-voltage's words, read by its reading of --saturate.
    return drive::saturationFrom("voltage=" + drive::numberText(level.cast<double>()));
}

}  // namespace pybinding
