// The FMI 2.0 FMU through the call sequences of Model Exchange and
// Co-Simulation as a simulation tool makes them, V compared at every point
// with the MEX file's V of the same inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

// Drives one FMI 2.0 instance through a Model Exchange run, and another through a Co-Simulation
// run that is set back to a saved state. Fmi2Session owns the instance and its log and turns names
// into value references; its initialize() has to succeed before the time loops start. Both tests
// take their inputs from rampAt, which depends on t alone, so the expected V can be worked out
// again for any time, also after the rewind. V is compared as bit patterns, the directional
// derivative with a tolerance.
Inputs rampAt(double t) {
    return {-0.4 + 0.3 * t, 0.3 + t, 1 - 2 * t, 5 * t, -7.0, 11 * t};
}

// The destructor body frees the instance while log and callbacks are still alive. log stands
// before callbacks because callbacks is built from it, and callbacks is a member so that the
// pointer given to fmi2Instantiate stays valid as long as the instance.
class Fmi2Session {
public:
    explicit Fmi2Session(fmi2Type type) : api(fmi2Api()), callbacks(fmi2Callbacks(log)) {
        const std::string guid = importedFmu(2).description.token();
        component = api.fmi2Instantiate("sequence", type, guid.c_str(), nullptr, &callbacks, fmi2False, fmi2True);
        for (const char* name : parameterNames) parameters.push_back(valueReference(2, name));
        // Resolved in the order of inputNames, so entry n of an Inputs value goes to entry n of
        // this list.
        for (const char* name : inputNames) inputs.push_back(valueReference(2, name));
    }
    ~Fmi2Session() { api.fmi2FreeInstance(component); }

    fmi2Status setInputs(const Inputs& values) {
        return api.fmi2SetReal(component, inputs.data(), inputs.size(), values.data());
    }
    double get(const char* name) {
        const fmi2ValueReference reference = valueReference(2, name);
        double value = std::nan("");
        EXPECT_EQ(api.fmi2GetReal(component, &reference, 1, &value), fmi2OK) << name << "\n" << log.all();
        return value;
    }
    fmi2Status initialize(const Inputs& u) {
        if (api.fmi2SetupExperiment(component, fmi2False, 0.0, 0.0, fmi2True, 10.0) != fmi2OK) return fmi2Error;
        if (api.fmi2EnterInitializationMode(component) != fmi2OK || setInputs(u) != fmi2OK) return fmi2Error;
        return api.fmi2ExitInitializationMode(component);
    }

    const Fmi2Api& api;
    LogCapture log;
    fmi2CallbackFunctions callbacks;
    fmi2Component component = nullptr;
    std::vector<fmi2ValueReference> parameters;
    std::vector<fmi2ValueReference> inputs;
};

// Equal bits are stricter than ==: 0.0 and -0.0 differ here.
uint64_t bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

TEST(Fmi2CallSequence, ModelExchange) {
    Fmi2Session fmu(fmi2ModelExchange);
    ASSERT_NE(fmu.component, nullptr);
    const auto& api = fmu.api;
    EXPECT_STREQ(api.fmi2GetVersion(), "2.0");
    EXPECT_STREQ(api.fmi2GetTypesPlatform(), "default");
    ASSERT_EQ(fmu.initialize(rampAt(0)), fmi2OK);
    // The flags start as true, so the three checked below are false only if the FMU clears them.
    fmi2EventInfo info{fmi2True, fmi2True, fmi2True, fmi2True, fmi2True, 1.0};
    ASSERT_EQ(api.fmi2NewDiscreteStates(fmu.component, &info), fmi2OK);
    EXPECT_FALSE(info.newDiscreteStatesNeeded || info.terminateSimulation || info.nextEventTimeDefined);
    ASSERT_EQ(api.fmi2EnterContinuousTimeMode(fmu.component), fmi2OK);
    for (int k = 1; k <= 20; ++k) {
        // k ends at 20, which leaves time at 2.0 and the inputs at rampAt(2.0), where the
        // derivative check below starts.
        const double t = k * 0.1;
        ASSERT_EQ(api.fmi2SetTime(fmu.component, t), fmi2OK);
        ASSERT_EQ(fmu.setInputs(rampAt(t)), fmi2OK);
        EXPECT_EQ(api.fmi2GetDerivatives(fmu.component, nullptr, 0), fmi2OK);
        EXPECT_EQ(api.fmi2GetEventIndicators(fmu.component, nullptr, 0), fmi2OK);
        EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, rampAt(t)))) << "t = " << t;
        fmi2Boolean enterEvent = fmi2True, stop = fmi2True;
        ASSERT_EQ(api.fmi2CompletedIntegratorStep(fmu.component, fmi2True, &enterEvent, &stop), fmi2OK);
        EXPECT_FALSE(enterEvent || stop);
    }
    // V's exact derivative in z2, as the model description's Unknown promises.
    const fmi2ValueReference v = valueReference(2, "V");
    const fmi2ValueReference z2 = valueReference(2, "z2");
    const double seed = 1.0;
    double partial = 0;
    ASSERT_EQ(api.fmi2GetDirectionalDerivative(fmu.component, &v, 1, &z2, 1, &seed, &partial), fmi2OK);
    Inputs bumped = rampAt(2.0);
    // V is linear in its inputs, so a difference over a whole unit gives the slope up to rounding:
    // z2 goes from 1 - 2 * 2 = -3 to -2.
    bumped[2] += 1.0;
    EXPECT_NEAR(partial, mexVoltage(exampleParameters, bumped) - mexVoltage(exampleParameters, rampAt(2.0)),
                1e-12 * std::abs(partial));
    ASSERT_EQ(api.fmi2Terminate(fmu.component), fmi2OK);
    EXPECT_TRUE(fmu.log.records.empty()) << fmu.log.all();
}

TEST(Fmi2CallSequence, CoSimulationWithARewind) {
    Fmi2Session fmu(fmi2CoSimulation);
    ASSERT_NE(fmu.component, nullptr);
    const auto& api = fmu.api;
    ASSERT_EQ(fmu.initialize(rampAt(0)), fmi2OK);
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, rampAt(0))));
    fmi2FMUstate saved = nullptr;
    double t = 0.0;
    for (int k = 0; k < 10; ++k) {
        // Four steps of 0.25 are done, so the state is saved at t = 1.0, before the inputs of step
        // 4 are set.
        if (k == 4) {
            ASSERT_EQ(api.fmi2GetFMUstate(fmu.component, &saved), fmi2OK);
        }
        ASSERT_EQ(fmu.setInputs(rampAt(t)), fmi2OK);
        ASSERT_EQ(api.fmi2DoStep(fmu.component, t, 0.25, fmi2False), fmi2OK);
        // t is still the start of the step: V after a step belongs to the inputs set before it.
        EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, rampAt(t)))) << "step " << k;
        t += 0.25;
        double reached = 0;
        EXPECT_EQ(api.fmi2GetRealStatus(fmu.component, fmi2LastSuccessfulTime, &reached), fmi2OK);
        // 0.25 and its small multiples are exact in binary, so the sum can be compared with ==.
        EXPECT_EQ(reached, t);
    }
    fmi2Boolean terminated = fmi2True;
    EXPECT_EQ(api.fmi2GetBooleanStatus(fmu.component, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, fmi2False);

    // Back to before step 4, through bytes, and the same steps again give the same V.
    size_t size = 0;
    ASSERT_EQ(api.fmi2SerializedFMUstateSize(fmu.component, saved, &size), fmi2OK);
    std::vector<fmi2Byte> bytes(size);
    ASSERT_EQ(api.fmi2SerializeFMUstate(fmu.component, saved, bytes.data(), size), fmi2OK);
    // The saved state is freed before the rewind, so only the bytes can bring it back.
    ASSERT_EQ(api.fmi2FreeFMUstate(fmu.component, &saved), fmi2OK);
    fmi2FMUstate restored = nullptr;
    ASSERT_EQ(api.fmi2DeSerializeFMUstate(fmu.component, bytes.data(), size, &restored), fmi2OK);
    ASSERT_EQ(api.fmi2SetFMUstate(fmu.component, restored), fmi2OK);
    EXPECT_EQ(fmu.get("time"), 1.0);
    ASSERT_EQ(fmu.setInputs(rampAt(1.0)), fmi2OK);
    ASSERT_EQ(api.fmi2DoStep(fmu.component, 1.0, 0.25, fmi2False), fmi2OK);
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, rampAt(1.0))));
    ASSERT_EQ(api.fmi2FreeFMUstate(fmu.component, &restored), fmi2OK);

    ASSERT_EQ(api.fmi2Terminate(fmu.component), fmi2OK);
    // Reset takes the terminated instance back to where initialize() can run from its first call
    // again.
    ASSERT_EQ(api.fmi2Reset(fmu.component), fmi2OK);
    ASSERT_EQ(fmu.initialize(rampAt(0)), fmi2OK);
    EXPECT_EQ(fmu.get("time"), 0.0);
    EXPECT_TRUE(fmu.log.records.empty()) << fmu.log.all();
}

}  // namespace
}  // namespace fmu_test
