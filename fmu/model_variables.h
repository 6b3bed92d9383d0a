// The FMU's variables, one row each, in value-reference order: the model
// descriptions are written from this table and the binary answers from it,
// so the two cannot disagree. Plain constant data, usable in the binary that
// has no C++ runtime.
#ifndef PELMAROSTIVKANE_FMU_MODEL_VARIABLES_H
#define PELMAROSTIVKANE_FMU_MODEL_VARIABLES_H

namespace fmu {

enum class Causality { independent, parameter, input, output };

struct VariableRow {
    const char* name;
    Causality causality;
    const char* unit;      // a name of unitTable
    double start;          // unused for the independent variable and the output
    const char* description;
};

// Value references are the rows' positions.
inline constexpr unsigned timeReference = 0;
inline constexpr unsigned firstParameterReference = 1;
inline constexpr unsigned parameterCount = 11;
inline constexpr unsigned firstInputReference = firstParameterReference + parameterCount;
inline constexpr unsigned inputCount = 6;
inline constexpr unsigned voltageReference = firstInputReference + inputCount;
inline constexpr unsigned variableCount = voltageReference + 1;

// The parameters in the drive formula's order, with the start values of the
// example parameter file; the inputs are z and its first five derivatives.
inline constexpr VariableRow variableTable[variableCount] = {
    {"time", Causality::independent, "s", 0, "simulation time"},
    {"R", Causality::parameter, "Ohm", 2, "motor resistance"},
    {"L", Causality::parameter, "H", 0.5, "motor inductance"},
    {"K", Causality::parameter, "N.m/A", 0.25, "motor constant (torque per current = voltage per speed)"},
    {"J", Causality::parameter, "kg.m2", 0.125, "rotor inertia"},
    {"dvrot", Causality::parameter, "N.m.s/rad", 1, "rotational damping"},
    {"m", Causality::parameter, "kg", 3, "mass"},
    {"dvtrans", Causality::parameter, "N.s/m", 0.5, "translational damping"},
    {"cgear", Causality::parameter, "N/rad", 4, "gear stiffness (force per motor angle)"},
    {"i", Causality::parameter, "rad/m", 2, "gear ratio (motor angle per travel)"},
    {"cbreak", Causality::parameter, "N/m", 8, "brake stiffness"},
    {"x0", Causality::parameter, "m", 0.5, "position at which the brake force is zero"},
    {"z", Causality::input, "m", 0, "position of the mass"},
    {"z1", Causality::input, "m/s", 0, "first derivative of z"},
    {"z2", Causality::input, "m/s2", 0, "second derivative of z"},
    {"z3", Causality::input, "m/s3", 0, "third derivative of z"},
    {"z4", Causality::input, "m/s4", 0, "fourth derivative of z"},
    {"z5", Causality::input, "m/s5", 0, "fifth derivative of z"},
    {"V", Causality::output, "V", 0, "motor voltage"},
};

// Exponents of the SI base units (rad counted as the standards allow).
struct UnitRow {
    const char* name;
    int kg, m, s, A, rad;
};

inline constexpr UnitRow unitTable[] = {
    {"s", 0, 0, 1, 0, 0},          {"Ohm", 1, 2, -3, -2, 0},       {"H", 1, 2, -2, -2, 0},
    {"N.m/A", 1, 2, -2, -1, 0},    {"kg.m2", 1, 2, 0, 0, 0},       {"N.m.s/rad", 1, 2, -1, 0, -1},
    {"kg", 1, 0, 0, 0, 0},         {"N.s/m", 1, 0, -1, 0, 0},      {"N/rad", 1, 1, -2, 0, -1},
    {"rad/m", 0, -1, 0, 0, 1},     {"N/m", 1, 0, -2, 0, 0},        {"m", 0, 1, 0, 0, 0},
    {"m/s", 0, 1, -1, 0, 0},       {"m/s2", 0, 1, -2, 0, 0},       {"m/s3", 0, 1, -3, 0, 0},
    {"m/s4", 0, 1, -4, 0, 0},      {"m/s5", 0, 1, -5, 0, 0},       {"V", 1, 2, -3, -1, 0},
};

// The categories the FMU logs under, for both standards.
struct LogCategoryRow {
    const char* name;
    const char* description;
};

inline constexpr unsigned logErrorCategory = 0;
inline constexpr LogCategoryRow logCategoryTable[] = {
    {"logStatusError", "Calls that fail: bad parameters or inputs, calls out of order, bad arguments"},
};
inline constexpr unsigned logCategoryCount = sizeof logCategoryTable / sizeof logCategoryTable[0];

}  // namespace fmu

#endif
