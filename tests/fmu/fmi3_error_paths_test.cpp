// Every way an FMI 3.0 importer can get a call wrong, and every value the
// model cannot take: each gives Error, a logged message that says what and
// names the variable, and leaves the instance usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// A NaN makes every ordered comparison false, so a test such as h <= 0 alone would let it pass.
// The cases below feed it in as a parameter, an input and a step size.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// How far reach drives an instance before the wrong call is made. Running means just after
// initialization, which is Event Mode in Model Exchange and Step Mode in Co-Simulation;
// continuousTime is for Model Exchange alone.
enum class Stage { instantiated, initialization, running, continuousTime, terminated };

// Walks the instance through the legal calls up to the stage and returns as soon as it is there;
// terminated is reached straight from running. The caller must check the result for null and free
// it, and log must outlive the instance, because its address is what the logger writes to. The
// steps use EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
fmi3Instance reach(bool coSimulation, Stage stage, LogCapture& log, bool loggingOn = true) {
    const Fmi3Api& api = fmi3Api();
    const std::string token = importedFmu(3).description.token();
    // In the Co-Simulation call the two flags after loggingOn decline event mode and early return,
    // which is why such an instance goes to Step Mode after initialization.
    fmi3Instance instance =
        coSimulation ? api.fmi3InstantiateCoSimulation("errors", token.c_str(), nullptr, false, loggingOn, false, false,
                                                       nullptr, 0, &log, fmi3CaptureLogger, nullptr)
                     : api.fmi3InstantiateModelExchange("errors", token.c_str(), nullptr, false, loggingOn, &log,
                                                        fmi3CaptureLogger);
    if (stage == Stage::instantiated) return instance;
    EXPECT_EQ(api.fmi3EnterInitializationMode(instance, false, 0, 0, false, 0), fmi3OK);
    if (stage == Stage::initialization) return instance;
    EXPECT_EQ(api.fmi3ExitInitializationMode(instance), fmi3OK);
    if (stage == Stage::continuousTime) {
        EXPECT_EQ(api.fmi3EnterContinuousTimeMode(instance), fmi3OK);
    }
    if (stage == Stage::terminated) {
        EXPECT_EQ(api.fmi3Terminate(instance), fmi3OK);
    }
    return instance;
}

// Hands back the status unchecked, so that a case can expect the set itself to fail or to succeed.
fmi3Status setOne(fmi3Instance instance, const char* name, double value) {
    const fmi3ValueReference reference = valueReference(3, name);
    return fmi3Api().fmi3SetFloat64(instance, &reference, 1, &value, 1);
}

// For Stage::initialization, where an unusable parameter is still accepted by the set and refused
// only when the mode is left. Once the instance is running there is no such later check, and the
// cases there expect the error from setOne itself.
fmi3Status setAndExit(fmi3Instance instance, const char* name, double value) {
    EXPECT_EQ(setOne(instance, name, value), fmi3OK) << "checked at the end of initialization, not before";
    return fmi3Api().fmi3ExitInitializationMode(instance);
}

// The four outputs are real variables, so the mode, the interface type or the step size is what
// the FMU has to object to; their values are dropped.
fmi3Status step(fmi3Instance instance, double t, double h) {
    fmi3Boolean event, terminate, early;
    fmi3Float64 reached;
    return fmi3Api().fmi3DoStep(instance, t, h, false, &event, &terminate, &early, &reached);
}

using Call = std::function<fmi3Status(const Fmi3Api&, fmi3Instance)>;

// The status that call returns must come from the one wrong call, and whatever it does before that
// must log nothing but errors, since the test checks the status of each record. The interface type
// and stage say where reach leaves the instance first.
struct ErrorCase {
    const char* name;
    bool coSimulation;
    Stage stage;
    Call call;
    const char* message;  // a part of the logged message
};

// A constant at namespace scope, so the lambdas can pass its address without a capture and no
// model description is needed while the table is being initialized.
const fmi3ValueReference vrR = 1;  // checked against the model description below

// A row runs on an instance of its own, so rows do not depend on their order. After the error the
// instance must still accept a reset, from whichever stage the row starts in, Terminated included.
const ErrorCase errorCases[] = {
    // Parameters V cannot be computed with, named as the program names them.
    {"R infinite", false, Stage::initialization, [](auto&, auto i) { return setAndExit(i, "R", inf); },
     "fmi3ExitInitializationMode: V is not finite for any input: the parameter R = inf is not finite"},
    {"L not a number", true, Stage::initialization, [](auto&, auto i) { return setAndExit(i, "L", nan); },
     "the parameter L = nan is not finite"},
    {"K zero", true, Stage::initialization, [](auto&, auto i) { return setAndExit(i, "K", 0.0); },
     "V is not finite for any input: the formula divides by (i*cgear)*K, and K = 0"},
    {"i negative zero", false, Stage::initialization, [](auto&, auto i) { return setAndExit(i, "i", -0.0); },
     "the formula divides by (i*cgear)*K, and i = 0"},
    {"every unusable parameter at once", true, Stage::initialization,
     [](const Fmi3Api& api, auto i) {
         // Five parameters are spoiled before one exit, and a single message must name them all.
         // The zeros are set as K, cgear, i but expected as i, cgear, K, the order in which the
         // formula has them.
         for (const char* name : {"K", "cgear", "i"}) setOne(i, name, 0.0);
         setOne(i, "R", inf);
         // Negating a NaN flips its sign bit, which some C libraries print as -nan. The message is
         // expected to say plain nan.
         setOne(i, "x0", -nan);
         return api.fmi3ExitInitializationMode(i);
     },
     "V is not finite for any input: the formula divides by (i*cgear)*K, and i = 0, cgear = 0 and K = 0; "
     "the parameters R = inf and x0 = nan are not finite"},
    {"cgear zero while stepping", true, Stage::running, [](auto&, auto i) { return setOne(i, "cgear", 0.0); },
     "fmi3SetFloat64: V is not finite for any input: the formula divides by (i*cgear)*K, and cgear = 0"},
    {"x0 not a number at an event", false, Stage::running, [](auto&, auto i) { return setOne(i, "x0", nan); },
     "the parameter x0 = nan is not finite"},
    {"V beyond a double", false, Stage::initialization,
     [](auto&, auto i) { return setAndExit(i, "z3", 1e308); }, "V is not finite (inf)"},
    // Inputs.
    {"z3 infinite", true, Stage::running, [](auto&, auto i) { return setOne(i, "z3", -inf); },
     "input z3 = -inf is not finite"},
    {"z not a number before initialization", false, Stage::instantiated,
     [](auto&, auto i) { return setOne(i, "z", nan); }, "input z = nan is not finite"},
    // Calls out of order or of the other interface type.
    {"tunable parameter in continuous time", false, Stage::continuousTime,
     [](auto&, auto i) { return setOne(i, "R", 3.0); }, "parameter \"R\" is tunable in Event Mode only"},
    {"a step in Model Exchange", false, Stage::running, [](auto&, auto i) { return step(i, 0, 0.1); },
     "fmi3DoStep: a Co-Simulation function, but the instance was instantiated for Model Exchange"},
    {"a step in Initialization Mode", true, Stage::initialization, [](auto&, auto i) { return step(i, 0, 0.1); },
     "fmi3DoStep: not allowed in Initialization Mode"},
    {"setting the time in Co-Simulation", true, Stage::running,
     [](const Fmi3Api& api, auto i) { return api.fmi3SetTime(i, 1.0); }, "a Model Exchange function"},
    {"exit before enter", false, Stage::instantiated,
     [](const Fmi3Api& api, auto i) { return api.fmi3ExitInitializationMode(i); }, "not allowed in Instantiated"},
    {"enter twice", true, Stage::initialization,
     [](const Fmi3Api& api, auto i) { return api.fmi3EnterInitializationMode(i, false, 0, 0, false, 0); },
     "fmi3EnterInitializationMode: not allowed in Initialization Mode"},
    {"a set after termination", true, Stage::terminated, [](auto&, auto i) { return setOne(i, "z", 1.0); },
     "fmi3SetFloat64: not allowed in Terminated"},
    {"a get before initialization", false, Stage::instantiated,
     [](const Fmi3Api& api, auto i) {
         double value;
         return api.fmi3GetFloat64(i, &vrR, 1, &value, 1);
     },
     "fmi3GetFloat64: not allowed in Instantiated"},
    {"event mode from event mode", false, Stage::running,
     [](const Fmi3Api& api, auto i) { return api.fmi3EnterEventMode(i); }, "not allowed in Event Mode"},
    {"discrete states in continuous time", false, Stage::continuousTime,
     [](const Fmi3Api& api, auto i) {
         // Six real outputs, so that the mode is the only thing wrong with the call.
         fmi3Boolean a, b, c, d, e;
         fmi3Float64 f;
         return api.fmi3UpdateDiscreteStates(i, &a, &b, &c, &d, &e, &f);
     },
     "fmi3UpdateDiscreteStates: not allowed in Continuous-Time Mode"},
    {"step mode from step mode", true, Stage::running,
     [](const Fmi3Api& api, auto i) { return api.fmi3EnterStepMode(i); }, "no Event Mode in Co-Simulation"},
    // Arguments.
    {"unknown value reference", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // Must stay a number that no variable of the model description has, or the get would
         // succeed.
         const fmi3ValueReference unknown = 4711;
         double value;
         return api.fmi3GetFloat64(i, &unknown, 1, &value, 1);
     },
     "unknown value reference 4711"},
    {"setting the output", true, Stage::initialization, [](auto&, auto i) { return setOne(i, "V", 1.0); },
     "\"V\" is the output: it cannot be set"},
    {"setting the time variable", false, Stage::initialization, [](auto&, auto i) { return setOne(i, "time", 1.0); },
     "\"time\" is the independent variable"},
    {"fewer values than references", true, Stage::initialization,
     [](const Fmi3Api& api, auto i) {
         // Two scalar variables need two values. The array holds one, so the counts have to be
         // compared before any value is read.
         const fmi3ValueReference references[] = {1, 2};
         const double value = 1.0;
         return api.fmi3SetFloat64(i, references, 2, &value, 1);
     },
     "2 value references but 1 values"},
    {"no values array", false, Stage::running,
     [](const Fmi3Api& api, auto i) { return api.fmi3GetFloat64(i, &vrR, 1, nullptr, 1); }, "values is null"},
    {"no lastSuccessfulTime", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // The other three outputs are given, so the message can only be about the null one.
         fmi3Boolean event, terminate, early;
         return api.fmi3DoStep(i, 0, 0.1, false, &event, &terminate, &early, nullptr);
     },
     "lastSuccessfulTime is null"},
    {"a step of zero", true, Stage::running, [](auto&, auto i) { return step(i, 0, 0.0); },
     "the step from 0 by 0 is not a finite step forward"},
    {"a step of nan", true, Stage::running, [](auto&, auto i) { return step(i, 0, nan); }, "not a finite step forward"},
    {"the wrong type", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         fmi3Int32 value;
         return api.fmi3GetInt32(i, &vrR, 1, &value, 1);
     },
     "fmi3GetInt32: \"R\" is a Float64 variable, not Int32"},
    {"a clock", false, Stage::running,
     [](const Fmi3Api& api, auto i) {
         fmi3Clock value;
         return api.fmi3GetClock(i, &vrR, 1, &value);
     },
     "\"R\" is a Float64 variable, not Clock"},
    {"continuous states that are not there", false, Stage::continuousTime,
     [](const Fmi3Api& api, auto i) {
         double x[2];
         return api.fmi3GetContinuousStates(i, x, 2);
     },
     "nContinuousStates is 2, but the FMU has none"},
    {"a derivative with respect to a parameter", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // V is a legal unknown here; it is the known, R, that is refused, because it is a
         // parameter and not an input.
         const fmi3ValueReference v = valueReference(3, "V");
         const double seed = 1.0;
         double sensitivity;
         return api.fmi3GetDirectionalDerivative(i, &v, 1, &vrR, 1, &seed, 1, &sensitivity, 1);
     },
     "\"R\" is no input"},
    {"a derivative beyond a double, where V is not", false, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // dV/dz is R*cbreak/(i*K) = 1.6e301, but R*cgear overflows on the way.
         EXPECT_EQ(setOne(i, "R", 1e300), fmi3OK);
         // With the example's cbreak = 8, i = 2 and K = 0.25, the derivative is 1e300*8/0.5 =
         // 1.6e301, which fits, while R*cgear = 1e600 is far above the largest double, about
         // 1.8e308. Both sets must still succeed: the parameters are finite and the divisor
         // (2*1e300)*0.25 = 5e299 is not zero. So the refusal has to come from the derivative
         // call.
         EXPECT_EQ(setOne(i, "cgear", 1e300), fmi3OK);
         const fmi3ValueReference v = valueReference(3, "V"), z = valueReference(3, "z");
         const double seed = 1.0;
         double sensitivity = 0.0;
         return api.fmi3GetDirectionalDerivative(i, &v, 1, &z, 1, &seed, 1, &sensitivity, 1);
     },
     "fmi3GetDirectionalDerivative: V's derivative is not finite (inf) for these parameters and seeds"},
    {"an adjoint derivative", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // Nulls and zero counts are enough, since the FMU is to refuse the function as such and
         // not its arguments.
         return api.fmi3GetAdjointDerivative(i, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
     },
     "providesAdjointDerivatives is false"},
    {"configuration mode", false, Stage::instantiated,
     [](const Fmi3Api& api, auto i) { return api.fmi3EnterConfigurationMode(i); }, "no structural parameters"},
    {"dependencies of an input", false, Stage::running,
     [](const Fmi3Api& api, auto i) {
         size_t count;
         return api.fmi3GetNumberOfVariableDependencies(i, valueReference(3, "z"), &count);
     },
     "is not V"},
    {"a state of another FMU", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         const fmi3Byte bytes[16] = {1, 2, 3};
         fmi3FMUState state = nullptr;
         return api.fmi3DeserializeFMUState(i, bytes, sizeof bytes, &state);
     },
     "not a serialized state of this FMU"},
    {"a state with K zero while stepping", true, Stage::running,
     [](const Fmi3Api& api, auto i) {
         // In Step Mode a set of K = 0 would be refused at once, so the zero is smuggled in
         // through the bytes of a good state. Deserializing is expected to accept them; the
         // parameters are checked when the state is made the current one.
         fmi3FMUState state = nullptr;
         size_t size = 0;
         EXPECT_EQ(api.fmi3GetFMUState(i, &state), fmi3OK);
         EXPECT_EQ(api.fmi3SerializedFMUStateSize(i, state, &size), fmi3OK);
         std::vector<fmi3Byte> bytes(size);
         EXPECT_EQ(api.fmi3SerializeFMUState(i, state, bytes.data(), size), fmi3OK);
         const double zero = 0.0;  // K, the third parameter, after the tag of 8 bytes
         // R starts at byte 8, L at 16 and K at 8 + 2*8 = 24. A change to the serialized layout
         // must be followed here, or another value is zeroed.
         std::memcpy(bytes.data() + 8 + 2 * sizeof(double), &zero, sizeof zero);
         // The variable still holds the first state's handle and gets that of a new state. The
         // first one stays with the instance and is released when the instance is freed.
         EXPECT_EQ(api.fmi3DeserializeFMUState(i, bytes.data(), size, &state), fmi3OK);
         // The status is kept so that the state can be freed before returning.
         const fmi3Status status = api.fmi3SetFMUState(i, state);
         api.fmi3FreeFMUState(i, &state);
         return status;
     },
     "fmi3SetFMUState: V is not finite for any input: the formula divides by (i*cgear)*K, and K = 0"},
    {"a serialization of the wrong size", false, Stage::running,
     [](const Fmi3Api& api, auto i) {
         fmi3FMUState state = nullptr;
         EXPECT_EQ(api.fmi3GetFMUState(i, &state), fmi3OK);
         // Too small on purpose: the FMU must compare the size before it writes, or it would run
         // past this array.
         fmi3Byte bytes[4];
         const fmi3Status status = api.fmi3SerializeFMUState(i, state, bytes, sizeof bytes);
         api.fmi3FreeFMUState(i, &state);
         return status;
     },
     "size is 4, but a serialized state has"},
    {"no state handle", true, Stage::running,
     [](const Fmi3Api& api, auto i) { return api.fmi3GetFMUState(i, nullptr); }, "FMUState is null"},
    {"an unknown log category", false, Stage::running,
     [](const Fmi3Api& api, auto i) {
         const fmi3String categories[] = {"logEverything"};
         return api.fmi3SetDebugLogging(i, true, 1, categories);
     },
     "unknown log category \"logEverything\""},
};

TEST(Fmi3ErrorPaths, ErrorWithAMessageAndTheInstanceStaysUsable) {
    // The table relies on this number, so a mismatch stops the test before any row runs.
    ASSERT_EQ(valueReference(3, "R"), vrR);
    const Fmi3Api& api = fmi3Api();
    const auto& categories = importedFmu(3).description.logCategories;
    for (const ErrorCase& c : errorCases) {
        LogCapture log;
        fmi3Instance instance = reach(c.coSimulation, c.stage, log);
        ASSERT_NE(instance, nullptr) << c.name;
        // Reaching the stage must be silent; otherwise a message from the setup could be taken for
        // that of the wrong call.
        ASSERT_TRUE(log.records.empty()) << c.name << ": " << log.all();
        EXPECT_EQ(c.call(api, instance), fmi3Error) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name << ": logged\n" << log.all();
        // Importers filter by category, so a record must carry one that the model description
        // declares. An empty log would pass this loop but has already failed the check above.
        for (const LogRecord& record : log.records) {
            EXPECT_EQ(record.status, fmi3Error) << c.name;
            EXPECT_NE(std::find(categories.begin(), categories.end(), record.category), categories.end())
                << c.name << ": category " << record.category << " is not in the model description";
        }
        // Usable: reset, and a whole run gives the example's V.
        EXPECT_EQ(api.fmi3Reset(instance), fmi3OK) << c.name;
        // No parameter or input is set after the reset, so what the wrong call or its preparation
        // changed must be back at its start value.
        EXPECT_EQ(api.fmi3EnterInitializationMode(instance, false, 0, 0, false, 0), fmi3OK) << c.name;
        EXPECT_EQ(api.fmi3ExitInitializationMode(instance), fmi3OK) << c.name;
        const fmi3ValueReference v = valueReference(3, "V");
        double voltage = 0;
        EXPECT_EQ(api.fmi3GetFloat64(instance, &v, 1, &voltage, 1), fmi3OK) << c.name;
        // Compared exactly, without a tolerance: the FMU is to give the same double as the MEX
        // file for the example's parameters and six zero inputs.
        EXPECT_EQ(voltage, mexVoltage(exampleParameters, Inputs{})) << c.name;
        api.fmi3FreeInstance(instance);
    }
}

// A set of several variables is all or nothing.
TEST(Fmi3ErrorPaths, ARefusedSetLeavesEveryValueOfTheCallAsItWas) {
    LogCapture log;
    fmi3Instance instance = reach(true, Stage::running, log);
    const fmi3ValueReference references[] = {valueReference(3, "R"), valueReference(3, "z"), valueReference(3, "z1")};
    // The bad value comes last on purpose. Were the values stored one by one, R = 7 and z = 1
    // would already be in place when the NaN for z1 is found; instead R must read 2 and both
    // inputs 0.
    const double values[] = {7.0, 1.0, nan};
    EXPECT_EQ(fmi3Api().fmi3SetFloat64(instance, references, 3, values, 3), fmi3Error);
    double now[3];
    EXPECT_EQ(fmi3Api().fmi3GetFloat64(instance, references, 3, now, 3), fmi3OK);
    EXPECT_EQ(now[0], exampleParameters[0]);
    EXPECT_EQ(now[1], 0.0);
    EXPECT_EQ(now[2], 0.0);
    fmi3Api().fmi3FreeInstance(instance);
}

TEST(Fmi3ErrorPaths, WithLoggingOffTheLoggerIsNeverCalled) {
    LogCapture log;
    fmi3Instance instance = reach(false, Stage::initialization, log, false);
    EXPECT_EQ(setAndExit(instance, "K", 0.0), fmi3Error);
    // The failed exit leaves the instance in Initialization Mode, where an infinite input is
    // refused by the set itself.
    EXPECT_EQ(setOne(instance, "z2", inf), fmi3Error);
    EXPECT_TRUE(log.records.empty()) << log.all();
    // Switched on by category, the same mistake is logged.
    const fmi3String categories[] = {"logStatusError"};
    EXPECT_EQ(fmi3Api().fmi3SetDebugLogging(instance, true, 1, categories), fmi3OK);
    // K is still 0 and the mode unchanged after the first refusal, so the exit can be repeated as
    // it is.
    EXPECT_EQ(fmi3Api().fmi3ExitInitializationMode(instance), fmi3Error);
    EXPECT_TRUE(log.contains("and K = 0")) << log.all();
    fmi3Api().fmi3FreeInstance(instance);
    // A wrong token with logging off: no instance, and no call of the logger either.
    EXPECT_EQ(fmi3Api().fmi3InstantiateModelExchange("x", "{wrong}", nullptr, false, false, &log, fmi3CaptureLogger),
              nullptr);
    // The one record is that of the repeated exit; a call of the logger by the refused
    // instantiation would make it two.
    EXPECT_EQ(log.records.size(), 1u);
}

// Whatever makes an instantiation fail, the importer's logger hears why.
TEST(Fmi3ErrorPaths, EveryRefusedInstantiationIsLogged) {
    const Fmi3Api& api = fmi3Api();
    const std::string token = importedFmu(3).description.token();
    // The functions are held in std::function because the lambdas capture the API and the token by
    // reference; both live until the test ends.
    struct Refusal {
        const char* name;
        std::function<fmi3Instance(LogCapture&)> instantiate;
        const char* message;
    };
    const Refusal refusals[] = {
        {"Model Exchange without a name",
         [&](LogCapture& log) {
             return api.fmi3InstantiateModelExchange(nullptr, token.c_str(), nullptr, false, true, &log,
                                                     fmi3CaptureLogger);
         },
         "fmi3Instantiate: instanceName is null"},
        {"Co-Simulation without a name",
         [&](LogCapture& log) {
             return api.fmi3InstantiateCoSimulation(nullptr, token.c_str(), nullptr, false, true, false, false,
                                                    nullptr, 0, &log, fmi3CaptureLogger, nullptr);
         },
         "fmi3Instantiate: instanceName is null"},
        {"a wrong token",
         [&](LogCapture& log) {
             return api.fmi3InstantiateModelExchange("x", "{wrong}", nullptr, false, true, &log, fmi3CaptureLogger);
         },
         "does not match the model description's"},
    };
    for (const Refusal& r : refusals) {
        LogCapture log;
        // A refused instantiation returns null, so there is nothing to free.
        EXPECT_EQ(r.instantiate(log), nullptr) << r.name;
        EXPECT_TRUE(log.contains(r.message)) << r.name << ": logged\n" << log.all();
        for (const LogRecord& record : log.records) EXPECT_EQ(record.status, fmi3Error) << r.name;
    }
}

// Without an instance there is no logger to tell, so a null instance gives just the Error status,
// and freeing null must do nothing. The refused interfaces do get a logger and must use it.
TEST(Fmi3ErrorPaths, NullInstancesAndUnofferedInterfaces) {
    const Fmi3Api& api = fmi3Api();
    EXPECT_EQ(api.fmi3ExitInitializationMode(nullptr), fmi3Error);
    EXPECT_EQ(api.fmi3GetFloat64(nullptr, &vrR, 1, nullptr, 1), fmi3Error);
    api.fmi3FreeInstance(nullptr);
    LogCapture log;
    const std::string token = importedFmu(3).description.token();
    EXPECT_EQ(api.fmi3InstantiateScheduledExecution("x", token.c_str(), nullptr, false, true, &log, fmi3CaptureLogger,
                                                    nullptr, nullptr, nullptr),
              nullptr);
    // The second true asks for event mode, which this FMU does not offer; the name and token are
    // right.
    EXPECT_EQ(api.fmi3InstantiateCoSimulation("x", token.c_str(), nullptr, false, true, true, false, nullptr, 0, &log,
                                              fmi3CaptureLogger, nullptr),
              nullptr);
    EXPECT_EQ(api.fmi3InstantiateModelExchange(nullptr, token.c_str(), nullptr, false, true, &log, fmi3CaptureLogger),
              nullptr);
    EXPECT_TRUE(log.contains("not Scheduled Execution")) << log.all();
    EXPECT_TRUE(log.contains("hasEventMode is false")) << log.all();
}

}  // namespace
}  // namespace fmu_test
