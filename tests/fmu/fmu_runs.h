// V through each of the four ways an importer can run the FMUs, each the
// standard's full call sequence from instantiation to freeing.
#pragma once

#include <array>
#include <string>

#include "imported_fmu.h"

namespace fmu_test {

enum class Way { fmi3ModelExchange, fmi3CoSimulation, fmi2ModelExchange, fmi2CoSimulation };
inline constexpr Way allWays[] = {Way::fmi3ModelExchange, Way::fmi3CoSimulation, Way::fmi2ModelExchange,
                                  Way::fmi2CoSimulation};
std::string wayName(Way way);

using Parameters = std::array<double, 11>;  // R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0
using Inputs = std::array<double, 6>;        // z .. z5
inline constexpr Parameters exampleParameters{2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5};
extern const char* const parameterNames[11];
extern const char* const inputNames[6];

// The value reference that the model description gives the variable.
unsigned valueReference(int version, const std::string& name);

// Instantiates, sets the parameters and inputs, initializes, reads V (after
// one step in Co-Simulation), terminates and frees. Every call must succeed.
double voltageThrough(Way way, const Parameters& parameters, const Inputs& inputs);

// V of the MEX file, driven by the platform stand-in as the platform drives it.
double mexVoltage(const Parameters& parameters, const Inputs& inputs);

}  // namespace fmu_test
