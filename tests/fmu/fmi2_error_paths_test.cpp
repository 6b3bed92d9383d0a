// The FMI 2.0 error paths: bad parameters and inputs, calls out of order,
// bad arguments. Each gives Error and a message through the importer's
// logger, and the instance stays usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

// Makes wrong calls on FMI 2.0 instances and checks the status, the logged text and what the
// instance can do afterwards. Each row of errorCases gets a fresh Session, which walks the
// instance to the Stage the row names; the row's call then has to fail, and a reset with a plain
// initialization has to give the V of the start values. Refused instantiations have no instance to
// reset and are tested apart, partly with scarceAllocate, which counts down the shared blocksLeft
// to make memory run out at a chosen block.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// How far Session takes an instance before the call under test. After running, a Model Exchange
// instance is in Event Mode and a Co-Simulation instance is ready to step; continuousTime is used
// with Model Exchange only.
enum class Stage { instantiated, initialization, running, continuousTime, terminated };

// Walks the states in order and returns as soon as the wanted one is reached. The checks are
// EXPECT and not ASSERT because an ASSERT returns from the function it stands in, which a
// constructor does not allow. log is declared before callbacks, which is built from it, and both
// outlive the instance freed in the destructor.
struct Session {
    Session(fmi2Type type, Stage stage, bool loggingOn = true) : callbacks(fmi2Callbacks(log)) {
        const Fmi2Api& api = fmi2Api();
        const std::string guid = importedFmu(2).description.token();
        component = api.fmi2Instantiate("errors", type, guid.c_str(), nullptr, &callbacks, fmi2False, loggingOn);
        if (stage == Stage::instantiated) return;
        EXPECT_EQ(api.fmi2EnterInitializationMode(component), fmi2OK);
        if (stage == Stage::initialization) return;
        EXPECT_EQ(api.fmi2ExitInitializationMode(component), fmi2OK);
        // Both of these stages go on from the state after initialization, and at most one of the
        // two branches runs.
        if (stage == Stage::continuousTime) {
            EXPECT_EQ(api.fmi2EnterContinuousTimeMode(component), fmi2OK);
        }
        if (stage == Stage::terminated) {
            EXPECT_EQ(api.fmi2Terminate(component), fmi2OK);
        }
    }
    ~Session() { fmi2Api().fmi2FreeInstance(component); }
    LogCapture log;
    fmi2CallbackFunctions callbacks;
    fmi2Component component = nullptr;
};

fmi2Status setOne(fmi2Component component, const char* name, double value) {
    const fmi2ValueReference reference = valueReference(2, name);
    return fmi2Api().fmi2SetReal(component, &reference, 1, &value);
}

// For a parameter whose value is refused only on leaving Initialization Mode: the set itself has
// to succeed, and the status returned is that of the exit.
fmi2Status setAndExit(fmi2Component component, const char* name, double value) {
    EXPECT_EQ(setOne(component, name, value), fmi2OK);
    return fmi2Api().fmi2ExitInitializationMode(component);
}

// One wrong call: the instance type and stage it needs, the call itself, and a piece of the text
// that has to be logged. The message may leave out the function name at the front, as the row for
// cgear does.
struct ErrorCase {
    const char* name;
    fmi2Type type;
    Stage stage;
    std::function<fmi2Status(const Fmi2Api&, fmi2Component)> call;
    const char* message;
};

// The same kind of bad parameter is caught at different places. In Initialization Mode the set
// passes and the exit fails, since other parameters may still change; once running, the set itself
// fails, as K = 0 does with a message from fmi2SetReal. Rows that expect a state error pass
// otherwise ordinary arguments, so that the state is what gets refused.
const ErrorCase errorCases[] = {
    {"cbreak infinite", fmi2ModelExchange, Stage::initialization,
     [](auto&, auto c) { return setAndExit(c, "cbreak", inf); },
     "fmi2ExitInitializationMode: V is not finite for any input: the parameter cbreak = inf is not finite"},
    {"cgear zero", fmi2CoSimulation, Stage::initialization, [](auto&, auto c) { return setAndExit(c, "cgear", 0.0); },
     "the formula divides by (i*cgear)*K, and cgear = 0"},
    {"K zero at an event", fmi2ModelExchange, Stage::running, [](auto&, auto c) { return setOne(c, "K", 0.0); },
     "fmi2SetReal: V is not finite for any input: the formula divides by (i*cgear)*K, and K = 0"},
    {"J not a number between steps", fmi2CoSimulation, Stage::running,
     [](auto&, auto c) { return setOne(c, "J", nan); }, "the parameter J = nan is not finite"},
    {"z4 infinite", fmi2CoSimulation, Stage::running, [](auto&, auto c) { return setOne(c, "z4", inf); },
     "input z4 = inf is not finite"},
    {"tunable parameter in continuous time", fmi2ModelExchange, Stage::continuousTime,
     [](auto&, auto c) { return setOne(c, "m", 2.0); }, "parameter \"m\" is tunable in Event Mode only"},
    {"a step in Model Exchange", fmi2ModelExchange, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2DoStep(c, 0, 0.1, fmi2True); }, "a Co-Simulation function"},
    {"a step before initialization", fmi2CoSimulation, Stage::instantiated,
     [](const Fmi2Api& api, auto c) { return api.fmi2DoStep(c, 0, 0.1, fmi2True); },
     "fmi2DoStep: not allowed in the instantiated state"},
    {"time in Co-Simulation", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2SetTime(c, 1.0); }, "a Model Exchange function"},
    {"setup after initialization", fmi2CoSimulation, Stage::initialization,
     [](const Fmi2Api& api, auto c) { return api.fmi2SetupExperiment(c, 0, 0, 0, 0, 0); },
     "fmi2SetupExperiment: not allowed in Initialization Mode"},
    {"a set after termination", fmi2ModelExchange, Stage::terminated, [](auto&, auto c) { return setOne(c, "z", 1); },
     "not allowed in the terminated state"},
    {"a get before initialization", fmi2CoSimulation, Stage::instantiated,
     [](const Fmi2Api& api, auto c) {
         const fmi2ValueReference v = 1;
         // Left without a value because the call is refused and nothing reads it.
         double value;
         return api.fmi2GetReal(c, &v, 1, &value);
     },
     "fmi2GetReal: not allowed in the instantiated state"},
    {"unknown value reference", fmi2ModelExchange, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // A number that no variable of the FMU has; the message has to quote it.
         const fmi2ValueReference unknown = 19;
         double value;
         return api.fmi2GetReal(c, &unknown, 1, &value);
     },
     "unknown value reference 19"},
    {"no value array", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) {
         const fmi2ValueReference v = 1;
         // The count says one value while the array is null. An empty call would not need the
         // array.
         return api.fmi2SetReal(c, &v, 1, nullptr);
     },
     "value is null"},
    {"an integer", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // The reference itself is a known one, so the refusal can only come from the type of the
         // getter.
         const fmi2ValueReference v = valueReference(2, "V");
         fmi2Integer value;
         return api.fmi2GetInteger(c, &v, 1, &value);
     },
     "\"V\" is a Real variable, not Integer"},
    {"a backward step", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2DoStep(c, 1.0, -0.5, fmi2True); }, "not a finite step forward"},
    {"cancelling a step", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2CancelStep(c); }, "no step is pending"},
    {"input derivatives", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2SetRealInputDerivatives(c, nullptr, 0, nullptr, nullptr); },
     "canInterpolateInputs is false"},
    {"states that are not there", fmi2ModelExchange, Stage::continuousTime,
     [](const Fmi2Api& api, auto c) {
         // One derivative is asked for where the FMU has no states. The call sequence test makes
         // the same call with a null array and a count of 0, and that one succeeds.
         double dx[1];
         return api.fmi2GetDerivatives(c, dx, 1);
     },
     "nx is 1, but the FMU has none"},
    {"no event info", fmi2ModelExchange, Stage::running,
     [](const Fmi2Api& api, auto c) { return api.fmi2NewDiscreteStates(c, nullptr); }, "fmi2eventInfo is null"},
    {"a derivative of an input", fmi2ModelExchange, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // z is passed both as the unknown and as the known. It is an input, so it is the place of
         // the unknown that is refused.
         const fmi2ValueReference z = valueReference(2, "z");
         const double seed = 1;
         double out;
         return api.fmi2GetDirectionalDerivative(c, &z, 1, &z, 1, &seed, &out);
     },
     "\"z\" is no unknown"},
    {"a derivative beyond a double", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // Both values are finite, so each set succeeds and only the derivative made from them
         // leaves the range. For scale, 1e300 times 1e300 would be 1e600, while the largest double
         // is about 1.8e308.
         EXPECT_EQ(setOne(c, "R", 1e300), fmi2OK);
         EXPECT_EQ(setOne(c, "cgear", -1e300), fmi2OK);
         const fmi2ValueReference v = valueReference(2, "V"), z = valueReference(2, "z");
         const double seed = 1;
         double out;
         return api.fmi2GetDirectionalDerivative(c, &v, 1, &z, 1, &seed, &out);
     },
     "fmi2GetDirectionalDerivative: V's derivative is not finite (inf)"},
    {"a foreign state", fmi2CoSimulation, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // The first byte is 'x' and the remaining 159 are zero, so the buffer has a length but
         // not the content of a saved state.
         const fmi2Byte bytes[160] = {'x'};
         fmi2FMUstate state = nullptr;
         return api.fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state);
     },
     "not a serialized state of this FMU"},
    // The importer's logger formats the message as printf does: what the
    // FMU passes shows as it was written.
    {"a category with format marks", fmi2ModelExchange, Stage::running,
     [](const Fmi2Api& api, auto c) {
         // Taken as a format, %s would ask for an argument that nobody passed, so the expected
         // message holds the marks exactly as they stand here.
         const fmi2String categories[] = {"100%s #1#"};
         return api.fmi2SetDebugLogging(c, fmi2True, 1, categories);
     },
     "unknown log category \"100%s #1#\""},
};

TEST(Fmi2ErrorPaths, ErrorWithAMessageAndTheInstanceStaysUsable) {
    const Fmi2Api& api = fmi2Api();
    const auto& categories = importedFmu(2).description.logCategories;
    for (const ErrorCase& c : errorCases) {
        // A new instance for each row, so no row sees parameters or log records left by another.
        Session session(c.type, c.stage);
        ASSERT_NE(session.component, nullptr) << c.name;
        // Reaching the stage has to be silent; only then does each record checked below belong to
        // the wrong call.
        ASSERT_TRUE(session.log.records.empty()) << c.name << ": " << session.log.all();
        EXPECT_EQ(c.call(api, session.component), fmi2Error) << c.name;
        EXPECT_TRUE(session.log.contains(c.message)) << c.name << ": logged\n" << session.log.all();
        for (const LogRecord& record : session.log.records) {
            EXPECT_EQ(record.status, fmi2Error);
            // A category counts only if the model description declares it, since an importer can
            // switch on no others.
            EXPECT_NE(std::find(categories.begin(), categories.end(), record.category), categories.end());
        }
        // Reset has to work from whatever stage the row ended in, also from terminated and from a
        // failed exit of Initialization Mode.
        EXPECT_EQ(api.fmi2Reset(session.component), fmi2OK) << c.name;
        EXPECT_EQ(api.fmi2EnterInitializationMode(session.component), fmi2OK) << c.name;
        EXPECT_EQ(api.fmi2ExitInitializationMode(session.component), fmi2OK) << c.name;
        const fmi2ValueReference v = valueReference(2, "V");
        double voltage = 0;
        EXPECT_EQ(api.fmi2GetReal(session.component, &v, 1, &voltage), fmi2OK) << c.name;
        // Some rows have changed parameters, R to 1e300 for one, so this V also shows that the
        // reset brought the start values back. The inputs are all zero.
        EXPECT_EQ(voltage, mexVoltage(exampleParameters, Inputs{})) << c.name;
    }
}

// The importer's memory that runs out after this many blocks; below zero, never.
int blocksLeft = -1;

// Stands in for the importer's allocator. With blocksLeft = 1 the first call lowers it to 0 and
// gets memory, and the second gets null; with -1 neither test applies and the count never moves.
// calloc hands out zeroed memory, as FMI 2.0 asks of allocateMemory.
void* scarceAllocate(size_t count, size_t size) {
    if (blocksLeft == 0) return nullptr;
    if (blocksLeft > 0) --blocksLeft;
    return std::calloc(count, size);
}

// Whatever makes an instantiation fail, the importer's logger hears why.
TEST(Fmi2ErrorPaths, EveryRefusedInstantiationIsLogged) {
    const Fmi2Api& api = fmi2Api();
    const std::string guid = importedFmu(2).description.token();
    // One instantiation that has to return null, with the text the logger has to receive.
    struct Refusal {
        const char* name;
        const char* instanceName;
        int blocks;  // of memory before it runs out, or -1
        const char* message;
    };
    // The two memory rows expect the same message: with 0 blocks the first allocation fails, with
    // 1 the first succeeds and the next one fails.
    const Refusal refusals[] = {
        {"no name", nullptr, -1, "fmi2Instantiate: instanceName is null"},
        {"no memory for the instance", "x", 0, "fmi2Instantiate: no memory for an instance"},
        {"no memory for its name", "x", 1, "fmi2Instantiate: no memory for an instance"},
    };
    for (const Refusal& r : refusals) {
        LogCapture log;
        // std::free matches the calloc in scarceAllocate. The null is the callback for finished
        // steps, and &log is what the logger gets back as its environment.
        const fmi2CallbackFunctions callbacks{fmi2CaptureLogger, scarceAllocate, std::free, nullptr, &log};
        blocksLeft = r.blocks;
        EXPECT_EQ(api.fmi2Instantiate(r.instanceName, fmi2CoSimulation, guid.c_str(), nullptr, &callbacks, 0, 1),
                  nullptr)
            << r.name;
        // blocksLeft is shared by the whole file, so it goes back to unlimited before anything
        // else can allocate through it.
        blocksLeft = -1;
        EXPECT_TRUE(log.contains(r.message)) << r.name << ": logged\n" << log.all();
        for (const LogRecord& record : log.records) EXPECT_EQ(record.status, fmi2Error) << r.name;
    }
}

TEST(Fmi2ErrorPaths, InstantiationRefusals) {
    const Fmi2Api& api = fmi2Api();
    LogCapture log;
    const fmi2CallbackFunctions callbacks = fmi2Callbacks(log);
    const std::string guid = importedFmu(2).description.token();
    // The cast makes a value that is neither of the two enumerators, as a C importer could pass
    // it.
    EXPECT_EQ(api.fmi2Instantiate("x", static_cast<fmi2Type>(7), guid.c_str(), nullptr, &callbacks, 0, 1), nullptr);
    EXPECT_TRUE(log.contains("fmuType 7 is neither")) << log.all();
    EXPECT_EQ(api.fmi2Instantiate("x", fmi2CoSimulation, nullptr, nullptr, &callbacks, 0, 1), nullptr);
    // Without callbacks there is no logger to tell, so the null result is the only thing to check.
    EXPECT_EQ(api.fmi2Instantiate("x", fmi2CoSimulation, guid.c_str(), nullptr, nullptr, 0, 1), nullptr);
    EXPECT_EQ(api.fmi2Instantiate(nullptr, fmi2CoSimulation, guid.c_str(), nullptr, &callbacks, 0, 1), nullptr);
    // Without memory functions the C library's serve.
    const fmi2CallbackFunctions loggerOnly{fmi2CaptureLogger, nullptr, nullptr, nullptr, &log};
    fmi2Component component = api.fmi2Instantiate("x", fmi2ModelExchange, guid.c_str(), nullptr, &loggerOnly, 0, 0);
    ASSERT_NE(component, nullptr);
    // With logging off, nothing reaches the logger.
    const size_t before = log.records.size();
    EXPECT_EQ(api.fmi2EnterInitializationMode(component), fmi2OK);
    // i is a factor of the divisor (i*cgear)*K, so 0 makes the exit fail. The error status still
    // comes back although logging is off.
    EXPECT_EQ(setAndExit(component, "i", 0.0), fmi2Error);
    // The refusals above have already filled the log, so the count is compared and not whether it
    // is empty.
    EXPECT_EQ(log.records.size(), before);
    api.fmi2FreeInstance(component);
    EXPECT_EQ(api.fmi2GetReal(nullptr, nullptr, 0, nullptr), fmi2Error);
    // Freeing null has to do nothing; the check is that the call returns.
    api.fmi2FreeInstance(nullptr);
}

}  // namespace
}  // namespace fmu_test
