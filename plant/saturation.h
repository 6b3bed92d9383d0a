// An amplifier that clips: it applies the voltage asked of it, limited to
// +-level. Within one step V is a polynomial (voltage_nodes.h), so where it
// crosses either level follows from V alone, before the plant is driven:
// the step falls into pieces in each of which the applied V is one smooth
// function, the polynomial or a constant.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "drive_limits.h"
#include "voltage_nodes.h"

namespace drive {

// What a run through a clipping amplifier adds to the check's figures. The
// check's peak |V| stays the block's demand; this is what was applied.
struct SaturationFigures {
    double level = 0.0;        // the amplifier's +-level [V]
    double clippedTime = 0.0;  // the total time |V| was above it [s]
    Peak applied;              // largest applied |V|, first reached at t
};

inline double clippedVoltage(double voltage, double level) {
    return std::clamp(voltage, -level, level);
}

// A part of a step, as fractions of it, in which |V| stays above the level
// throughout or at or below it throughout.
struct ClipPiece {
    double from = 0.0, to = 1.0;
    bool clipped = false;
};

// The step's pieces in order, from 0 to 1. A crossing is found where V - level
// or V + level changes sign between two of 16 probes per degree, and then to
// the last bits by bisection: a V that only grazes a level between probes
// clips for a time of the order of the probes' spacing squared and is taken
// as not clipping.
std::vector<ClipPiece> clipPieces(const VoltageNodes& nodes, std::span<const double> values, double level);

// An upper bound of |V| over the step, from V's Taylor coefficients about
// the step's middle: |c0| + sum |ck| / 2^k (exact for a held or linear V).
double largestMagnitudeBound(const VoltageNodes& nodes, std::span<const double> values);

// dV/dr of the step's polynomial at r, by the derivative of the barycentric
// formula (the differentiation matrix's row at a node).
double voltageSlope(const VoltageNodes& nodes, std::span<const double> values, double r);

// The time the pieces clip in a step of length h.
double clippedTimeOf(const std::vector<ClipPiece>& pieces, double h);

}  // namespace drive
