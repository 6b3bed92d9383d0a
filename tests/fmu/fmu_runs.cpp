/*
 * Computes V for given parameters and inputs, through an FMU or through the MEX module, so that
 * tests can compare the results. voltageThrough chooses the FMI version and interface type;
 * fmi3Voltage and fmi2Voltage then take an instance through its whole life and require that it
 * logs nothing. mexVoltage gives the same values to a HostSession instead. A failed call is
 * recorded as a gtest failure and the sequence goes on; only a null instance ends it early, with
 * 0.0.
 */
#include "fmu_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host_session.h"
#include "mex_loader.h"

namespace fmu_test {

// The order must be that of Parameters, because names and values are paired by position:
// exampleParameters[2] = 0.25 goes to K.
const char* const parameterNames[11] = {"R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0"};
const char* const inputNames[6] = {"z", "z1", "z2", "z3", "z4", "z5"};

std::string wayName(Way way) {
    switch (way) {
    case Way::fmi3ModelExchange: return "FMI 3.0 Model Exchange";
    case Way::fmi3CoSimulation: return "FMI 3.0 Co-Simulation";
    case Way::fmi2ModelExchange: return "FMI 2.0 Model Exchange";
    case Way::fmi2CoSimulation: return "FMI 2.0 Co-Simulation";
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new Way is not handled above.
    return "";
}

unsigned valueReference(int version, const std::string& name) {
    return importedFmu(version).description.variable(name).valueReference;
}

namespace {

// Keeps the order of names, so that the result can be passed next to the array of values. The
// template covers the separate reference types of FMI 2.0 and 3.0.
template <typename Reference>
std::vector<Reference> references(int version, const char* const* names, size_t count) {
    std::vector<Reference> result;
    for (size_t k = 0; k < count; ++k) result.push_back(static_cast<Reference>(valueReference(version, names[k])));
    return result;
}

double fmi3Voltage(bool coSimulation, const Parameters& parameters, const Inputs& inputs) {
    const Fmi3Api& api = fmi3Api();
    const std::string token = importedFmu(3).description.token();
    LogCapture log;
    fmi3Instance instance =
        coSimulation ? api.fmi3InstantiateCoSimulation("bits", token.c_str(), nullptr, false, true, false, false,
                                                       nullptr, 0, &log, fmi3CaptureLogger, nullptr)
                     : api.fmi3InstantiateModelExchange("bits", token.c_str(), nullptr, false, true, &log,
                                                        fmi3CaptureLogger);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr) return 0.0;
    const auto p = references<fmi3ValueReference>(3, parameterNames, 11);
    const auto u = references<fmi3ValueReference>(3, inputNames, 6);
    const fmi3ValueReference v = valueReference(3, "V");
    double voltage = 0.0;
    // Parameters go in before Initialization Mode and inputs within it, so both are in place when
    // leaving the mode checks them.
    EXPECT_EQ(api.fmi3SetFloat64(instance, p.data(), p.size(), parameters.data(), parameters.size()), fmi3OK);
    EXPECT_EQ(api.fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
    EXPECT_EQ(api.fmi3SetFloat64(instance, u.data(), u.size(), inputs.data(), inputs.size()), fmi3OK);
    EXPECT_EQ(api.fmi3ExitInitializationMode(instance), fmi3OK);
    if (coSimulation) {
        fmi3Boolean event = true, terminate = true, early = true;
        fmi3Float64 reached = 0.0;
        // One step from 0 to 0.001; the Model Exchange branch sets its time to the same 0.001, so
        // V is read at the same time either way.
        EXPECT_EQ(api.fmi3DoStep(instance, 0.0, 0.001, true, &event, &terminate, &early, &reached), fmi3OK);
    } else {
        fmi3Boolean update = true, terminate = true, nominals = true, values = true, defined = true;
        fmi3Float64 next = 1.0;
        // Model Exchange leaves initialization in Event Mode. The discrete states are updated
        // there before Continuous-Time Mode is entered, where the time is then set.
        EXPECT_EQ(api.fmi3UpdateDiscreteStates(instance, &update, &terminate, &nominals, &values, &defined, &next),
                  fmi3OK);
        EXPECT_EQ(api.fmi3EnterContinuousTimeMode(instance), fmi3OK);
        EXPECT_EQ(api.fmi3SetTime(instance, 0.001), fmi3OK);
    }
    EXPECT_EQ(api.fmi3GetFloat64(instance, &v, 1, &voltage, 1), fmi3OK);
    EXPECT_EQ(api.fmi3Terminate(instance), fmi3OK);
    api.fmi3FreeInstance(instance);
    // Checked after the freeing, so that a message logged by terminating or freeing counts too.
    EXPECT_TRUE(log.records.empty()) << log.all();
    return voltage;
}

double fmi2Voltage(bool coSimulation, const Parameters& parameters, const Inputs& inputs) {
    const Fmi2Api& api = fmi2Api();
    const std::string guid = importedFmu(2).description.token();
    LogCapture log;
    // Must outlive the instance: FMI 2.0 passes this struct by pointer, and the FMU may go on
    // using it until it is freed.
    const fmi2CallbackFunctions callbacks = fmi2Callbacks(log);
    fmi2Component instance = api.fmi2Instantiate("bits", coSimulation ? fmi2CoSimulation : fmi2ModelExchange,
                                                 guid.c_str(), nullptr, &callbacks, fmi2False, fmi2True);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr) return 0.0;
    const auto p = references<fmi2ValueReference>(2, parameterNames, 11);
    const auto u = references<fmi2ValueReference>(2, inputNames, 6);
    const fmi2ValueReference v = valueReference(2, "V");
    double voltage = 0.0;
    EXPECT_EQ(api.fmi2SetupExperiment(instance, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(api.fmi2SetReal(instance, p.data(), p.size(), parameters.data()), fmi2OK);
    EXPECT_EQ(api.fmi2EnterInitializationMode(instance), fmi2OK);
    EXPECT_EQ(api.fmi2SetReal(instance, u.data(), u.size(), inputs.data()), fmi2OK);
    EXPECT_EQ(api.fmi2ExitInitializationMode(instance), fmi2OK);
    if (coSimulation) {
        EXPECT_EQ(api.fmi2DoStep(instance, 0.0, 0.001, fmi2True), fmi2OK);
    } else {
        fmi2EventInfo info{};
        EXPECT_EQ(api.fmi2NewDiscreteStates(instance, &info), fmi2OK);
        EXPECT_EQ(api.fmi2EnterContinuousTimeMode(instance), fmi2OK);
        EXPECT_EQ(api.fmi2SetTime(instance, 0.001), fmi2OK);
    }
    EXPECT_EQ(api.fmi2GetReal(instance, &v, 1, &voltage), fmi2OK);
    EXPECT_EQ(api.fmi2Terminate(instance), fmi2OK);
    api.fmi2FreeInstance(instance);
    EXPECT_TRUE(log.records.empty()) << log.all();
    return voltage;
}

// Loaded on the first call and then shared, so repeated runs do not load the MEX file again.
platform::MexModule& mexModule() {
    static platform::MexModule loaded(PELMARO_MEX_PATH);
    return loaded;
}

}  // namespace

double voltageThrough(Way way, const Parameters& parameters, const Inputs& inputs) {
    switch (way) {
    case Way::fmi3ModelExchange: return fmi3Voltage(false, parameters, inputs);
    case Way::fmi3CoSimulation: return fmi3Voltage(true, parameters, inputs);
    case Way::fmi2ModelExchange: return fmi2Voltage(false, parameters, inputs);
    case Way::fmi2CoSimulation: return fmi2Voltage(true, parameters, inputs);
    }
    return 0.0;
}

// Passes twelve scalars by position, the eleven parameters and then xic, so their order matters.
// The sizes must be initialized before the inputs are set and V is computed, and the error status
// is read after the last callback so that it covers them all.
double mexVoltage(const Parameters& parameters, const Inputs& inputs) {
    std::vector<platform::ArrayPtr> arrays;
    for (double value : parameters) arrays.push_back(platform::makeDoubleScalar(value));
    arrays.push_back(platform::makeDoubleScalar(0.0));  // xic
    platform::HostSession session(mexModule().entry(), mexModule().baseName(), std::move(arrays));
    EXPECT_TRUE(session.initializeSizes().sizes.has_value());
    session.setInputs(inputs);
    session.derivatives();
    session.outputs();
    EXPECT_EQ(session.errorStatus(), nullptr);
    return session.output();
}

}  // namespace fmu_test
