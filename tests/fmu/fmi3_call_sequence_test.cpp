// The FMI 3.0 FMU through the call sequences of Model Exchange and
// Co-Simulation as a simulation tool makes them, V compared at every point
// with the MEX file's V of the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

// z(t) and its derivatives for a quintic move, sampled as a tool would.
Inputs motionAt(double t) {
    // The first five entries are t^3 - t^4 + 0.2 and its derivatives in order, and the sixth stays
    // 0. At t = 0.5 they are 0.2625, 0.25, 0, -6 and -24.
    return {0.2 + t * t * t * (1 - t), 3 * t * t - 4 * t * t * t, 6 * t - 12 * t * t, 6 - 24 * t, -24.0, 0.0};
}

// Owns one instance of either kind and the log it writes to. The instance is given the address of
// log, so the destructor body frees it before the members go away. The helpers return the status
// where a caller may want to assert it and check it themselves where they return a value.
class Fmi3Session {
public:
    explicit Fmi3Session(bool coSimulation) : api(fmi3Api()) {
        const std::string token = importedFmu(3).description.token();
        // Of the flags after the null path, only logging is on: event mode and early return are
        // both off, which is why step() can insist that no step reports either. Logging has to be
        // on for the empty log at the end of a test to mean anything.
        instance = coSimulation ? api.fmi3InstantiateCoSimulation("sequence", token.c_str(), nullptr, false, true, false,
                                                                  false, nullptr, 0, &log, fmi3CaptureLogger, nullptr)
                                : api.fmi3InstantiateModelExchange("sequence", token.c_str(), nullptr, false, true, &log,
                                                                   fmi3CaptureLogger);
        // The references follow the order of parameterNames, so the index into a Parameters value
        // and the index into this list name the same variable.
        for (const char* name : parameterNames) parameters.push_back(valueReference(3, name));
        for (const char* name : inputNames) inputs.push_back(valueReference(3, name));
    }
    ~Fmi3Session() { api.fmi3FreeInstance(instance); }

    fmi3Status setParameters(const Parameters& values) {
        return api.fmi3SetFloat64(instance, parameters.data(), parameters.size(), values.data(), values.size());
    }
    fmi3Status setInputs(const Inputs& values) {
        return api.fmi3SetFloat64(instance, inputs.data(), inputs.size(), values.data(), values.size());
    }
    double get(const char* name) {
        const fmi3ValueReference reference = valueReference(3, name);
        // If the call fails without writing, the caller gets NaN, which equals no number, and not
        // a plausible 0.
        double value = std::nan("");
        EXPECT_EQ(api.fmi3GetFloat64(instance, &reference, 1, &value, 1), fmi3OK) << name << "\n" << log.all();
        return value;
    }
    fmi3Status step(double t, double h) {
        // The outputs start with values a good step must not leave behind, so an output that the
        // FMU forgets to write fails the checks. They are checked only after fmi3OK; otherwise the
        // caller gets the status to judge.
        fmi3Boolean event = true, terminate = true, early = true;
        fmi3Float64 reached = -1;
        const fmi3Status status = api.fmi3DoStep(instance, t, h, false, &event, &terminate, &early, &reached);
        if (status == fmi3OK) {
            EXPECT_FALSE(event || terminate || early);
            // An exact comparison works because the callers advance time with the same sum t + h.
            EXPECT_EQ(reached, t + h);
        }
        return status;
    }
    // Gives the sum over the knowns of V's partial derivative times the seed of that known. With
    // one known and the seed 1.0 that is the partial derivative itself. knowns and seed need the
    // same length.
    double derivative(const std::vector<fmi3ValueReference>& knowns, const std::vector<double>& seed) {
        const fmi3ValueReference v = valueReference(3, "V");
        double sensitivity = std::nan("");
        EXPECT_EQ(api.fmi3GetDirectionalDerivative(instance, &v, 1, knowns.data(), knowns.size(), seed.data(),
                                                   seed.size(), &sensitivity, 1),
                  fmi3OK)
            << log.all();
        return sensitivity;
    }

    const Fmi3Api& api;
    LogCapture log;
    fmi3Instance instance = nullptr;
    std::vector<fmi3ValueReference> parameters;
    std::vector<fmi3ValueReference> inputs;
};

// Compares more strictly than ==, which takes 0.0 and -0.0 for the same.
uint64_t bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

TEST(Fmi3CallSequence, ModelExchange) {
    Fmi3Session fmu(false);
    ASSERT_NE(fmu.instance, nullptr);
    const auto& api = fmu.api;
    EXPECT_STREQ(api.fmi3GetVersion(), "3.0");
    // Set before initialization, while the instance is only instantiated; the inputs follow once
    // Initialization Mode is entered.
    ASSERT_EQ(fmu.setParameters(exampleParameters), fmi3OK);
    ASSERT_EQ(api.fmi3EnterInitializationMode(fmu.instance, false, 0.0, 0.0, true, 1.0), fmi3OK);
    ASSERT_EQ(fmu.setInputs(motionAt(0.0)), fmi3OK);
    // In Initialization Mode V follows the inputs at once.
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, motionAt(0.0))));
    ASSERT_EQ(api.fmi3ExitInitializationMode(fmu.instance), fmi3OK);

    fmi3Boolean update = true, terminate = true, nominals = true, values = true, defined = true;
    fmi3Float64 next = 1;
    ASSERT_EQ(api.fmi3UpdateDiscreteStates(fmu.instance, &update, &terminate, &nominals, &values, &defined, &next),
              fmi3OK);
    // All five flags went in as true, so each has to be cleared by the FMU. next is not checked,
    // since it means something only when defined is true.
    EXPECT_FALSE(update || terminate || nominals || values || defined);
    // Both start at 1, so the sum is 0 only if both calls write a 0.
    size_t states = 1, indicators = 1;
    EXPECT_EQ(api.fmi3GetNumberOfContinuousStates(fmu.instance, &states), fmi3OK);
    EXPECT_EQ(api.fmi3GetNumberOfEventIndicators(fmu.instance, &indicators), fmi3OK);
    EXPECT_EQ(states + indicators, 0u);
    ASSERT_EQ(api.fmi3EnterContinuousTimeMode(fmu.instance), fmi3OK);

    for (int k = 1; k <= 20; ++k) {
        // Runs from 0.05 to 1.0, so the inputs left in the FMU after the loop are motionAt(1.0).
        const double t = k * 0.05;
        ASSERT_EQ(api.fmi3SetTime(fmu.instance, t), fmi3OK);
        ASSERT_EQ(fmu.setInputs(motionAt(t)), fmi3OK);
        // With no states, a null array and a count of 0 are a valid call that a tool may make at
        // each step.
        EXPECT_EQ(api.fmi3SetContinuousStates(fmu.instance, nullptr, 0), fmi3OK);
        EXPECT_EQ(api.fmi3GetContinuousStateDerivatives(fmu.instance, nullptr, 0), fmi3OK);
        EXPECT_EQ(fmu.get("time"), t);
        EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, motionAt(t)))) << "t = " << t;
        fmi3Boolean enterEvent = true, stop = true;
        ASSERT_EQ(api.fmi3CompletedIntegratorStep(fmu.instance, true, &enterEvent, &stop), fmi3OK);
        EXPECT_FALSE(enterEvent || stop);
    }

    // A tunable parameter changes at an event.
    ASSERT_EQ(api.fmi3EnterEventMode(fmu.instance), fmi3OK);
    Parameters changed = exampleParameters;
    // Entry 0 is R. The same array feeds the FMU and the expected V, so the two cannot drift
    // apart.
    changed[0] = 3.5;
    const fmi3ValueReference r = valueReference(3, "R");
    ASSERT_EQ(api.fmi3SetFloat64(fmu.instance, &r, 1, &changed[0], 1), fmi3OK);
    // The event has to be finished with an update of the discrete states before Continuous-Time
    // Mode is entered again.
    ASSERT_EQ(api.fmi3UpdateDiscreteStates(fmu.instance, &update, &terminate, &nominals, &values, &defined, &next),
              fmi3OK);
    ASSERT_EQ(api.fmi3EnterContinuousTimeMode(fmu.instance), fmi3OK);
    // No inputs were set since the loop, so this V combines the new R with the inputs of its last
    // step.
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(changed, motionAt(1.0))));

    ASSERT_EQ(api.fmi3Terminate(fmu.instance), fmi3OK);
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(changed, motionAt(1.0)))) << "values stay readable";
    EXPECT_TRUE(fmu.log.records.empty()) << fmu.log.all();
}

TEST(Fmi3CallSequence, CoSimulationStepsOverTheInputsSetBeforeThem) {
    Fmi3Session fmu(true);
    ASSERT_NE(fmu.instance, nullptr);
    const auto& api = fmu.api;
    // The start time is 0.5 and not 0, so the first step has to begin at 0.5 as well; neither a
    // tolerance nor a stop time is defined.
    ASSERT_EQ(api.fmi3EnterInitializationMode(fmu.instance, false, 0.0, 0.5, false, 0.0), fmi3OK);
    ASSERT_EQ(fmu.setInputs(motionAt(0.5)), fmi3OK);
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, motionAt(0.5))));
    ASSERT_EQ(api.fmi3ExitInitializationMode(fmu.instance), fmi3OK);
    EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, motionAt(0.5)))) << "V of initialization";

    double t = 0.5;
    for (int k = 0; k < 10; ++k) {
        const double h = 0.01 * (k + 1);  // a variable step size
        // Kept in a variable because t moves on before V is checked: V at the end of a step is
        // that of the inputs held over it, not of motionAt at the new time.
        const Inputs held = motionAt(t);
        ASSERT_EQ(fmu.setInputs(held), fmi3OK);
        ASSERT_EQ(fmu.step(t, h), fmi3OK);
        t += h;
        EXPECT_EQ(fmu.get("time"), t);
        EXPECT_EQ(bits(fmu.get("V")), bits(mexVoltage(exampleParameters, held))) << "step " << k;
    }

    // The six inputs and their exact derivative: V is linear in them.
    const Inputs u = motionAt(t);
    Inputs moved = u;
    const std::vector<double> seed{0.5, -1, 2, 0.25, -3, 1.5};
    for (int k = 0; k < 6; ++k) moved[k] += seed[k];
    const double sensitivity = fmu.derivative(fmu.inputs, seed);
    const double difference = mexVoltage(exampleParameters, moved) - mexVoltage(exampleParameters, u);
    // The tolerance is taken from V and not from the difference, because the rounding error of the
    // subtraction grows with the two values subtracted.
    EXPECT_NEAR(sensitivity, difference, 1e-12 * std::abs(mexVoltage(exampleParameters, moved)));
    // A sum over no knowns is 0, and the call with empty arrays still has to succeed.
    EXPECT_EQ(fmu.derivative({}, {}), 0.0);
    // One input at a time: the partial derivative, from the model description's references.
    const double partial = fmu.derivative({fmu.inputs[3]}, {1.0});
    Inputs bumped = u;
    // Moves the same input as fmu.inputs[3] by one unit, so the difference is the partial
    // derivative up to rounding.
    bumped[3] += 1.0;
    EXPECT_NEAR(partial, mexVoltage(exampleParameters, bumped) - mexVoltage(exampleParameters, u), 1e-12 * std::abs(partial));

    size_t count = 0;
    const fmi3ValueReference v = valueReference(3, "V");
    ASSERT_EQ(api.fmi3GetNumberOfVariableDependencies(fmu.instance, v, &count), fmi3OK);
    ASSERT_EQ(count, 6u);
    // The count is asked for first because all four arrays have to hold that many entries.
    std::vector<size_t> elements(count), independentElements(count);
    std::vector<fmi3ValueReference> independents(count);
    std::vector<fmi3DependencyKind> kinds(count);
    ASSERT_EQ(api.fmi3GetVariableDependencies(fmu.instance, v, elements.data(), independents.data(),
                                              independentElements.data(), kinds.data(), count),
              fmi3OK);
    // This compares order as well as content: the dependencies have to come in the order of
    // inputNames.
    EXPECT_EQ(independents, fmu.inputs);
    // V's factors of the inputs are made of tunable parameters, so they hold between events but
    // may change at one.
    EXPECT_EQ(kinds, std::vector<fmi3DependencyKind>(6, fmi3Tunable));

    ASSERT_EQ(api.fmi3Terminate(fmu.instance), fmi3OK);
    ASSERT_EQ(api.fmi3Reset(fmu.instance), fmi3OK);
    ASSERT_EQ(api.fmi3EnterInitializationMode(fmu.instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
    EXPECT_EQ(fmu.get("R"), exampleParameters[0]) << "reset restores the start values";
    // The steps before had set all six inputs, so a 0 here shows that the reset covers the inputs
    // too.
    EXPECT_EQ(fmu.get("z3"), 0.0);
    EXPECT_TRUE(fmu.log.records.empty()) << fmu.log.all();
}

TEST(Fmi3CallSequence, FmuStateRewindsAndTravelsAsBytes) {
    Fmi3Session fmu(true);
    const auto& api = fmu.api;
    ASSERT_EQ(api.fmi3EnterInitializationMode(fmu.instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
    ASSERT_EQ(api.fmi3ExitInitializationMode(fmu.instance), fmi3OK);
    ASSERT_EQ(fmu.setInputs(motionAt(0.1)), fmi3OK);
    ASSERT_EQ(fmu.step(0.0, 0.1), fmi3OK);
    fmi3FMUState saved = nullptr;
    // Taken after the step to 0.1, so it has to carry the time, the parameters, the inputs and V.
    ASSERT_EQ(api.fmi3GetFMUState(fmu.instance, &saved), fmi3OK);
    const double savedV = fmu.get("V");

    Parameters changed = exampleParameters;
    changed[2] = -0.75;  // K
    ASSERT_EQ(fmu.setParameters(changed), fmi3OK);
    ASSERT_EQ(fmu.setInputs(motionAt(0.7)), fmi3OK);
    ASSERT_EQ(fmu.step(0.1, 0.1), fmi3OK);
    // If V had not moved, finding savedV again after the restore would prove nothing.
    EXPECT_NE(fmu.get("V"), savedV);

    // The checks after this read back V, the time, one parameter and one input, each of which was
    // changed since the state was saved. For z that is 0.2 + 0.001 * 0.9 = 0.2009.
    ASSERT_EQ(api.fmi3SetFMUState(fmu.instance, saved), fmi3OK);
    EXPECT_EQ(fmu.get("V"), savedV);
    EXPECT_EQ(fmu.get("time"), 0.1);
    EXPECT_EQ(fmu.get("K"), exampleParameters[2]);
    EXPECT_EQ(fmu.get("z"), motionAt(0.1)[0]);

    size_t size = 0;
    ASSERT_EQ(api.fmi3SerializedFMUStateSize(fmu.instance, saved, &size), fmi3OK);
    std::vector<fmi3Byte> bytes(size);
    ASSERT_EQ(api.fmi3SerializeFMUState(fmu.instance, saved, bytes.data(), bytes.size()), fmi3OK);

    // Another instance picks the state up from the bytes and goes on from there.
    Fmi3Session other(true);
    // The receiving instance is initialized with its own start values first, so what it shows
    // afterwards has to come from the bytes.
    ASSERT_EQ(api.fmi3EnterInitializationMode(other.instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
    ASSERT_EQ(api.fmi3ExitInitializationMode(other.instance), fmi3OK);
    fmi3FMUState restored = nullptr;
    ASSERT_EQ(api.fmi3DeserializeFMUState(other.instance, bytes.data(), bytes.size(), &restored), fmi3OK);
    ASSERT_EQ(api.fmi3SetFMUState(other.instance, restored), fmi3OK);
    EXPECT_EQ(other.get("V"), savedV);
    // Neither instance gets new inputs before this step, so equal results mean that the restored
    // inputs and parameters are the same in both.
    ASSERT_EQ(other.step(0.1, 0.1), fmi3OK);
    ASSERT_EQ(fmu.step(0.1, 0.1), fmi3OK);
    EXPECT_EQ(bits(other.get("V")), bits(fmu.get("V")));

    // A state taken again into the same handle overwrites it.
    ASSERT_EQ(api.fmi3GetFMUState(fmu.instance, &saved), fmi3OK);
    // Freeing takes the address of the handle so that it can set it to null, which the next line
    // checks.
    EXPECT_EQ(api.fmi3FreeFMUState(fmu.instance, &saved), fmi3OK);
    EXPECT_EQ(saved, nullptr);
    // Freed through the instance that made it from the bytes, while that instance still exists.
    EXPECT_EQ(api.fmi3FreeFMUState(other.instance, &restored), fmi3OK);
    EXPECT_TRUE(fmu.log.records.empty()) << fmu.log.all();
    EXPECT_TRUE(other.log.records.empty()) << other.log.all();
}

}  // namespace
}  // namespace fmu_test
