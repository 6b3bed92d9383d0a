// Several instances at once: side by side in one thread, each with its own
// parameters, and one per thread, where every thread's V must be what the
// same run gives alone.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

// Neighbouring instances differ in three parameters, so values leaking between them would change
// V. For n = 3, R grows by 0.75, K is -0.3 and cbreak grows by 3; for n = 0 only K is set, to 0.4.
Parameters parametersNumber(int n) {
    Parameters p = exampleParameters;
    p[0] += 0.25 * n;          // R
    p[2] = n % 2 ? -0.3 : 0.4;  // K, of both signs
    p[9] += n;                 // cbreak
    return p;
}

// The inputs depend on both the instance and the point. For n = 2 and k = 50, t is 0.5 and the
// result is {1, 0.5, 1, -0.25, 3, 5}.
Inputs inputsAt(int n, int k) {
    const double t = 0.01 * k;
    return {t * n, 1 - t, 0.5 * n, -t * t, 3.0, 0.1 * k};
}

// One instance's run through 200 Co-Simulation or Model Exchange points, its V in order.
std::vector<uint64_t> run(int n, int steps) {
    // The instance number picks the way, so 1 and 5 go the same way but with different R and
    // cbreak.
    const Way way = allWays[n % 4];
    std::vector<uint64_t> voltages;
    if (way == Way::fmi3CoSimulation || way == Way::fmi3ModelExchange) {
        const Fmi3Api& api = fmi3Api();
        const std::string token = importedFmu(3).description.token();
        LogCapture log;
        // Logging is switched on, which gives the check for an empty log at the end its meaning.
        // The log is declared first because the instance holds its address until it is freed.
        fmi3Instance instance =
            way == Way::fmi3CoSimulation
                ? api.fmi3InstantiateCoSimulation("thread", token.c_str(), nullptr, false, true, false, false, nullptr,
                                                  0, &log, fmi3CaptureLogger, nullptr)
                : api.fmi3InstantiateModelExchange("thread", token.c_str(), nullptr, false, true, &log,
                                                   fmi3CaptureLogger);
        std::vector<fmi3ValueReference> p, u;
        // Values are passed by position, so the references must be gathered in the order in which
        // Parameters and Inputs store their values.
        for (const char* name : parameterNames) p.push_back(valueReference(3, name));
        for (const char* name : inputNames) u.push_back(valueReference(3, name));
        const fmi3ValueReference v = valueReference(3, "V");
        const Parameters parameters = parametersNumber(n);
        // Parameters go in before initialization mode is entered, while the instance still accepts
        // new values for them.
        api.fmi3SetFloat64(instance, p.data(), p.size(), parameters.data(), parameters.size());
        api.fmi3EnterInitializationMode(instance, false, 0, 0, false, 0);
        api.fmi3ExitInitializationMode(instance);
        // Model Exchange leaves initialization in event mode and needs this further change;
        // Co-Simulation, instantiated here without event mode, is ready to step.
        if (way == Way::fmi3ModelExchange) api.fmi3EnterContinuousTimeMode(instance);
        for (int k = 0; k < steps; ++k) {
            const Inputs inputs = inputsAt(n, k);
            api.fmi3SetFloat64(instance, u.data(), u.size(), inputs.data(), inputs.size());
            if (way == Way::fmi3CoSimulation) {
                fmi3Boolean a, b, c;
                fmi3Float64 d;
                // Each step starts where the one before ended: k = 3 goes from 0.03 to 0.04. Model
                // Exchange has no step, so its V is read straight after the inputs are set.
                api.fmi3DoStep(instance, 0.01 * k, 0.01, false, &a, &b, &c, &d);
            }
            double voltage = 0;
            api.fmi3GetFloat64(instance, &v, 1, &voltage, 1);
            // Keeping the bits makes the later comparison exact: 0.0 and -0.0 differ, and a NaN
            // equals itself when its bits agree.
            voltages.push_back(std::bit_cast<uint64_t>(voltage));
        }
        api.fmi3FreeInstance(instance);
        // Checked after the instance is freed, so a message logged while freeing counts too.
        EXPECT_TRUE(log.records.empty()) << log.all();
    } else {
        const Fmi2Api& api = fmi2Api();
        const std::string guid = importedFmu(2).description.token();
        LogCapture log;
        // The FMU receives a pointer to this structure, so it stays in scope until the component
        // has been freed.
        const fmi2CallbackFunctions callbacks = fmi2Callbacks(log);
        fmi2Component component =
            api.fmi2Instantiate("thread", way == Way::fmi2CoSimulation ? fmi2CoSimulation : fmi2ModelExchange,
                                guid.c_str(), nullptr, &callbacks, fmi2False, fmi2True);
        std::vector<fmi2ValueReference> p, u;
        for (const char* name : parameterNames) p.push_back(valueReference(2, name));
        for (const char* name : inputNames) u.push_back(valueReference(2, name));
        const fmi2ValueReference v = valueReference(2, "V");
        const Parameters parameters = parametersNumber(n);
        api.fmi2SetReal(component, p.data(), p.size(), parameters.data());
        api.fmi2EnterInitializationMode(component);
        api.fmi2ExitInitializationMode(component);
        if (way == Way::fmi2ModelExchange) api.fmi2EnterContinuousTimeMode(component);
        for (int k = 0; k < steps; ++k) {
            const Inputs inputs = inputsAt(n, k);
            api.fmi2SetReal(component, u.data(), u.size(), inputs.data());
            if (way == Way::fmi2CoSimulation) api.fmi2DoStep(component, 0.01 * k, 0.01, fmi2False);
            double voltage = 0;
            api.fmi2GetReal(component, &v, 1, &voltage);
            voltages.push_back(std::bit_cast<uint64_t>(voltage));
        }
        api.fmi2FreeInstance(component);
        EXPECT_TRUE(log.records.empty()) << log.all();
    }
    return voltages;
}

// Two FMI 3.0 and two FMI 2.0 Model Exchange instances live at once, differing only in K. Their
// calls are interleaved, so a K or z1 kept in storage common to instances of one FMU would show up
// as a wrong voltage.
TEST(FmuInstances, SideBySideEachKeepsItsOwnParameters) {
    // Four instances, one of each way, advanced in turn.
    const Fmi3Api& fmi3 = fmi3Api();
    const Fmi2Api& fmi2 = fmi2Api();
    const std::string token = importedFmu(3).description.token();
    const std::string guid = importedFmu(2).description.token();
    LogCapture log;
    const fmi2CallbackFunctions callbacks = fmi2Callbacks(log);
    fmi3Instance a = fmi3.fmi3InstantiateModelExchange("a", token.c_str(), nullptr, false, true, &log, fmi3CaptureLogger);
    fmi3Instance b = fmi3.fmi3InstantiateModelExchange("b", token.c_str(), nullptr, false, true, &log, fmi3CaptureLogger);
    fmi2Component c = fmi2.fmi2Instantiate("c", fmi2ModelExchange, guid.c_str(), nullptr, &callbacks, 0, 1);
    fmi2Component d = fmi2.fmi2Instantiate("d", fmi2ModelExchange, guid.c_str(), nullptr, &callbacks, 0, 1);
    const fmi3ValueReference k3 = valueReference(3, "K"), z3 = valueReference(3, "z1"), v3 = valueReference(3, "V");
    const fmi2ValueReference k2 = valueReference(2, "K"), z2 = valueReference(2, "z1"), v2 = valueReference(2, "V");
    // Entry n belongs to the n-th of a, b, c and d, and voltages below follows the same order.
    const double kValues[4] = {0.25, -1.5, 3.0, 1e-3};
    fmi3.fmi3SetFloat64(a, &k3, 1, &kValues[0], 1);
    fmi3.fmi3SetFloat64(b, &k3, 1, &kValues[1], 1);
    fmi2.fmi2SetReal(c, &k2, 1, &kValues[2]);
    fmi2.fmi2SetReal(d, &k2, 1, &kValues[3]);
    fmi3.fmi3EnterInitializationMode(a, false, 0, 0, false, 0);
    fmi3.fmi3EnterInitializationMode(b, false, 0, 0, false, 0);
    fmi2.fmi2EnterInitializationMode(c);
    fmi2.fmi2EnterInitializationMode(d);
    for (int k = 0; k < 5; ++k) {
        const double speed = 0.5 * k;
        double voltages[4];
        // All four get the new speed before any V is read, and the reads run in another order than
        // the writes, so no result can rest on an instance having been the last one touched.
        fmi3.fmi3SetFloat64(a, &z3, 1, &speed, 1);
        fmi2.fmi2SetReal(d, &z2, 1, &speed);
        fmi3.fmi3SetFloat64(b, &z3, 1, &speed, 1);
        fmi2.fmi2SetReal(c, &z2, 1, &speed);
        fmi2.fmi2GetReal(c, &v2, 1, &voltages[2]);
        fmi3.fmi3GetFloat64(b, &v3, 1, &voltages[1], 1);
        fmi2.fmi2GetReal(d, &v2, 1, &voltages[3]);
        fmi3.fmi3GetFloat64(a, &v3, 1, &voltages[0], 1);
        for (int n = 0; n < 4; ++n) {
            Parameters p = exampleParameters;
            p[2] = kValues[n];
            // The reference gets the same K and has z1 as its second input, with the others zero;
            // the voltages must be equal, not merely close.
            EXPECT_EQ(voltages[n], mexVoltage(p, {0, speed, 0, 0, 0, 0})) << "instance " << n << ", point " << k;
        }
    }
    // The instances are freed in a different order from their creation, with others still alive.
    fmi3.fmi3FreeInstance(b);
    fmi2.fmi2FreeInstance(c);
    fmi3.fmi3FreeInstance(a);
    fmi2.fmi2FreeInstance(d);
    EXPECT_TRUE(log.records.empty()) << log.all();
}

TEST(FmuInstances, OnePerThreadGivesTheBitsOfTheRunAlone) {
    constexpr int instances = 8;
    constexpr int steps = 200;
    std::vector<std::vector<uint64_t>> alone;
    // The runs alone come first, so both FMUs are already loaded when the threads start.
    for (int n = 0; n < instances; ++n) alone.push_back(run(n, steps));
    std::vector<std::vector<uint64_t>> threaded(instances);
    std::vector<std::thread> threads;
    // The outer vector has its full size beforehand and each thread assigns only its own element,
    // so no lock is needed. The loop counter is captured by value because it moves on while the
    // threads run.
    for (int n = 0; n < instances; ++n) threads.emplace_back([&, n] { threaded[n] = run(n, steps); });
    // Joining comes before the comparison, which may read the results only once every thread has
    // finished writing.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(threaded, alone);
    for (int n = 0; n < instances; ++n) {
        // Equal runs could still be equally wrong, so the last point, k = 199, is also held
        // against mexVoltage.
        EXPECT_EQ(alone[n].back(), std::bit_cast<uint64_t>(mexVoltage(parametersNumber(n), inputsAt(n, steps - 1))));
    }
}

}  // namespace
}  // namespace fmu_test
