// V out of both FMUs, through all four ways of running them, bit for bit
// the V of the MEX file: on the published cases with their expected bits,
// and on further cases compared with the loaded MEX file itself.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "drive_voltage_cases.h"
#include "fmu_runs.h"

namespace fmu_test {
namespace {

struct MexCase {
    const char* name;
    Parameters parameters;
    Inputs inputs;
};

// Negative, huge and tiny values, where a different grouping or a fused
// multiply-add would show in the last bits.
const MexCase mexCases[] = {
    {"example", exampleParameters, {0.1, 0.2, -0.3, 0.4, -0.5, 0.6}},
    {"negative K", {2, 0.5, -0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5}, {1, -2, 3, -4, 5, -6}},
    {"negative i and cgear", {1.5, 0.3, 0.7, 0.2, 0.9, 2.5, 0.1, -3.3, -1.7, 6.1, -0.2}, {0.7, 1.1, -2.3, 5.9, 0.3, 8.8}},
    {"large inputs", exampleParameters, {1e150, -3e149, 7e148, 1e147, -2e146, 5e145}},
    {"large parameters", {1e100, 3e99, 2e50, 4e49, 1e60, 7e40, 2e30, 1e40, 3e20, 5e70, 1e10}, {1, 2, 3, 4, 5, 6}},
    {"tiny inputs", exampleParameters, {1e-300, -2e-305, 3e-310, -4e-315, 5e-320, 4.9e-324}},
    {"tiny parameters", {1e-150, 3e-151, 2e-100, 4e-120, 1e-90, 7e-110, 2e-130, 1e-80, 3e-70, 5e-100, 1e-140},
     {1, -1, 1, -1, 1, -1}},
    {"negative zeros", {2, 0.5, 0.25, 0.125, -0.0, 3, -0.0, 4, 2, -0.0, -0.0}, {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}},
    {"inexact decimals", {2.2, 0.55, 0.33, 0.125, 1.1, 3.3, 0.7, 4.4, 2.9, 8.1, 0.45},
     {0.1, 0.7, -1.3, 2.9, -3.7, 4.3}},
};

TEST(FmuVoltage, PublishedCasesBitForBit) {
    for (const Way way : allWays) {
        for (const VoltageCase& c : nearestSquareCases) {
            Parameters parameters;
            Inputs inputs;
            std::copy(std::begin(c.parameters), std::end(c.parameters), parameters.begin());
            std::copy(std::begin(c.inputs), std::end(c.inputs), inputs.begin());
            EXPECT_EQ(std::bit_cast<uint64_t>(voltageThrough(way, parameters, inputs)), c.expected)
                << wayName(way) << ", " << c.name;
        }
        for (const VoltageBitCase& c : voltageBitCases) {
            Parameters parameters;
            Inputs inputs;
            for (int k = 0; k < 11; ++k) parameters[k] = std::bit_cast<double>(c.parameters[k]);
            for (int k = 0; k < 6; ++k) inputs[k] = std::bit_cast<double>(c.inputs[k]);
            EXPECT_EQ(std::bit_cast<uint64_t>(voltageThrough(way, parameters, inputs)), c.expected)
                << wayName(way) << ", expected " << std::hex << c.expected;
        }
    }
}

TEST(FmuVoltage, SameBitsAsTheLoadedMexFile) {
    for (const MexCase& c : mexCases) {
        const uint64_t mex = std::bit_cast<uint64_t>(mexVoltage(c.parameters, c.inputs));
        for (const Way way : allWays) {
            EXPECT_EQ(std::bit_cast<uint64_t>(voltageThrough(way, c.parameters, c.inputs)), mex)
                << wayName(way) << ", " << c.name;
        }
    }
}

}  // namespace
}  // namespace fmu_test
