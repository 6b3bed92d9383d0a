// What an instance holds is given back when the instance is freed: the FMU
// states it made, whether the importer freed some of them or none, go with
// it. FMI 2.0 allocates through the importer's memory functions, which count
// here; FMI 3.0 uses the C library, whose memory in use is watched instead.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmu_runs.h"

namespace fmu_test {
namespace {

std::atomic<long> liveBlocks{0};

void* countedAllocate(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block != nullptr) ++liveBlocks;
    return block;
}

void countedFree(void* block) {
    if (block != nullptr) --liveBlocks;
    std::free(block);
}

// How the importer leaves the states when it frees the instance.
struct FreeingCase {
    const char* name;
    bool freeFirstState;  // freed by the importer before the instance
    bool freeLastState;
};

const FreeingCase freeingCases[] = {
    {"no state freed", false, false},
    {"the first state freed", true, false},
    {"the last state freed", false, true},
    {"every state freed", true, true},
};

// Three states: one taken, one taken again, one from the bytes of the first;
// the second is always freed, so that a state is taken out of the middle.
constexpr int statesMade = 3;

// One instance's life in FMI 3.0, with no allocation of the test's own.
void fmi3Life(Way way, const std::string& token, const FreeingCase& c) {
    const Fmi3Api& api = fmi3Api();
    fmi3Instance instance =
        way == Way::fmi3CoSimulation
            ? api.fmi3InstantiateCoSimulation("freeing", token.c_str(), nullptr, false, false, false, false, nullptr, 0,
                                              nullptr, nullptr, nullptr)
            : api.fmi3InstantiateModelExchange("freeing", token.c_str(), nullptr, false, false, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(api.fmi3EnterInitializationMode(instance, false, 0, 0, false, 0), fmi3OK);
    fmi3FMUState states[statesMade] = {};
    ASSERT_EQ(api.fmi3GetFMUState(instance, &states[0]), fmi3OK);
    ASSERT_EQ(api.fmi3GetFMUState(instance, &states[1]), fmi3OK);
    fmi3Byte bytes[160];
    size_t size = 0;
    ASSERT_EQ(api.fmi3SerializedFMUStateSize(instance, states[0], &size), fmi3OK);
    ASSERT_EQ(size, sizeof bytes);
    ASSERT_EQ(api.fmi3SerializeFMUState(instance, states[0], bytes, size), fmi3OK);
    ASSERT_EQ(api.fmi3DeserializeFMUState(instance, bytes, size, &states[2]), fmi3OK);
    ASSERT_EQ(api.fmi3FreeFMUState(instance, &states[1]), fmi3OK);
    if (c.freeFirstState) {
        ASSERT_EQ(api.fmi3FreeFMUState(instance, &states[0]), fmi3OK);
    }
    if (c.freeLastState) {
        ASSERT_EQ(api.fmi3FreeFMUState(instance, &states[2]), fmi3OK);
    }
    // The states left are still the instance's to use.
    for (fmi3FMUState state : states) {
        if (state != nullptr) {
            ASSERT_EQ(api.fmi3SetFMUState(instance, state), fmi3OK);
        }
    }
    api.fmi3FreeInstance(instance);
}

TEST(FmuFreeing, Fmi3FreeInstanceFreesTheStatesLeft) {
    const std::string token = importedFmu(3).description.token();
    for (const Way way : {Way::fmi3ModelExchange, Way::fmi3CoSimulation}) {
        for (const FreeingCase& c : freeingCases) {
            SCOPED_TRACE(wayName(way) + ", " + c.name);
            fmi3Life(way, token, c);  // the C library's own first-time allocations
            const size_t before = mallinfo2().uordblks;
            constexpr int lives = 2000;
            for (int k = 0; k < lives; ++k) fmi3Life(way, token, c);
            const size_t after = mallinfo2().uordblks;
            // A state left behind would hold at least its 160 bytes of values each time.
            EXPECT_LT(after, before + lives * 16) << "in use before " << before << ", after " << after;
        }
    }
}

TEST(FmuFreeing, Fmi2FreeInstanceFreesTheStatesLeft) {
    const Fmi2Api& api = fmi2Api();
    const std::string guid = importedFmu(2).description.token();
    LogCapture log;
    const fmi2CallbackFunctions callbacks{fmi2CaptureLogger, countedAllocate, countedFree, nullptr, &log};
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        for (const FreeingCase& c : freeingCases) {
            SCOPED_TRACE(std::string(type == fmi2CoSimulation ? "Co-Simulation" : "Model Exchange") + ", " + c.name);
            liveBlocks = 0;
            fmi2Component component = api.fmi2Instantiate("freeing", type, guid.c_str(), nullptr, &callbacks, 0, 1);
            ASSERT_NE(component, nullptr);
            const long ofTheInstance = liveBlocks;
            ASSERT_EQ(api.fmi2EnterInitializationMode(component), fmi2OK);
            fmi2FMUstate states[statesMade] = {};
            ASSERT_EQ(api.fmi2GetFMUstate(component, &states[0]), fmi2OK);
            ASSERT_EQ(api.fmi2GetFMUstate(component, &states[1]), fmi2OK);
            size_t size = 0;
            ASSERT_EQ(api.fmi2SerializedFMUstateSize(component, states[0], &size), fmi2OK);
            std::vector<fmi2Byte> bytes(size);
            ASSERT_EQ(api.fmi2SerializeFMUstate(component, states[0], bytes.data(), size), fmi2OK);
            ASSERT_EQ(api.fmi2DeSerializeFMUstate(component, bytes.data(), size, &states[2]), fmi2OK);
            EXPECT_EQ(liveBlocks, ofTheInstance + statesMade);
            ASSERT_EQ(api.fmi2FreeFMUstate(component, &states[1]), fmi2OK);
            if (c.freeFirstState) {
                ASSERT_EQ(api.fmi2FreeFMUstate(component, &states[0]), fmi2OK);
            }
            if (c.freeLastState) {
                ASSERT_EQ(api.fmi2FreeFMUstate(component, &states[2]), fmi2OK);
            }
            EXPECT_EQ(liveBlocks, ofTheInstance + (states[0] != nullptr) + (states[2] != nullptr));
            for (fmi2FMUstate state : states) {
                if (state != nullptr) {
                    ASSERT_EQ(api.fmi2SetFMUstate(component, state), fmi2OK);
                }
            }
            api.fmi2FreeInstance(component);
            EXPECT_EQ(liveBlocks, 0) << "blocks of the importer's memory not given back";
        }
    }
    EXPECT_TRUE(log.records.empty()) << log.all();
}

// The variable that receives a deserialized state may hold anything on
// entry: a state the importer keeps (each case below), or nothing it has set.
// The state read from the bytes is a new one, and the kept one still holds
// its own values, so the importer can free the two one after the other.
struct KeptState {
    double keptR;      // R in the state the variable holds
    double restoredR;  // R in the bytes that are deserialized into it
};
const KeptState keptStates[] = {{5, 7}, {7, 5}};

TEST(FmuFreeing, Fmi3DeserializingIntoAVariableThatHoldsAStateMakesANewOne) {
    const Fmi3Api& api = fmi3Api();
    const std::string token = importedFmu(3).description.token();
    const fmi3ValueReference R = valueReference(3, "R");
    for (const KeptState& c : keptStates) {
        SCOPED_TRACE("R kept " + std::to_string(c.keptR));
        fmi3Instance instance =
            api.fmi3InstantiateModelExchange("kept", token.c_str(), nullptr, false, false, nullptr, nullptr);
        ASSERT_NE(instance, nullptr);
        fmi3FMUState kept = nullptr;
        fmi3FMUState other = nullptr;
        ASSERT_EQ(api.fmi3SetFloat64(instance, &R, 1, &c.restoredR, 1), fmi3OK);
        ASSERT_EQ(api.fmi3GetFMUState(instance, &other), fmi3OK);
        fmi3Byte bytes[160];
        ASSERT_EQ(api.fmi3SerializeFMUState(instance, other, bytes, sizeof bytes), fmi3OK);
        ASSERT_EQ(api.fmi3FreeFMUState(instance, &other), fmi3OK);
        ASSERT_EQ(api.fmi3SetFloat64(instance, &R, 1, &c.keptR, 1), fmi3OK);
        ASSERT_EQ(api.fmi3GetFMUState(instance, &kept), fmi3OK);

        fmi3FMUState restored = kept;
        ASSERT_EQ(api.fmi3DeserializeFMUState(instance, bytes, sizeof bytes, &restored), fmi3OK);
        ASSERT_NE(restored, kept);  // else freeing both would free one state twice
        double r = 0;
        ASSERT_EQ(api.fmi3EnterInitializationMode(instance, false, 0, 0, false, 0), fmi3OK);
        for (const auto& [state, expected] : {std::pair{kept, c.keptR}, std::pair{restored, c.restoredR}}) {
            ASSERT_EQ(api.fmi3SetFMUState(instance, state), fmi3OK);
            ASSERT_EQ(api.fmi3GetFloat64(instance, &R, 1, &r, 1), fmi3OK);
            EXPECT_EQ(r, expected);
        }
        EXPECT_EQ(api.fmi3FreeFMUState(instance, &kept), fmi3OK);
        EXPECT_EQ(api.fmi3FreeFMUState(instance, &restored), fmi3OK);
        api.fmi3FreeInstance(instance);
    }
}

TEST(FmuFreeing, Fmi2DeserializingIntoAVariableThatHoldsAStateMakesANewOne) {
    const Fmi2Api& api = fmi2Api();
    const std::string guid = importedFmu(2).description.token();
    const fmi2ValueReference R = valueReference(2, "R");
    LogCapture log;
    const fmi2CallbackFunctions callbacks{fmi2CaptureLogger, countedAllocate, countedFree, nullptr, &log};
    for (const KeptState& c : keptStates) {
        SCOPED_TRACE("R kept " + std::to_string(c.keptR));
        liveBlocks = 0;
        fmi2Component component = api.fmi2Instantiate("kept", fmi2ModelExchange, guid.c_str(), nullptr, &callbacks, 0, 1);
        ASSERT_NE(component, nullptr);
        fmi2FMUstate kept = nullptr;
        fmi2FMUstate other = nullptr;
        ASSERT_EQ(api.fmi2SetReal(component, &R, 1, &c.restoredR), fmi2OK);
        ASSERT_EQ(api.fmi2GetFMUstate(component, &other), fmi2OK);
        fmi2Byte bytes[160];
        ASSERT_EQ(api.fmi2SerializeFMUstate(component, other, bytes, sizeof bytes), fmi2OK);
        ASSERT_EQ(api.fmi2FreeFMUstate(component, &other), fmi2OK);
        ASSERT_EQ(api.fmi2SetReal(component, &R, 1, &c.keptR), fmi2OK);
        ASSERT_EQ(api.fmi2GetFMUstate(component, &kept), fmi2OK);

        fmi2FMUstate restored = kept;
        ASSERT_EQ(api.fmi2DeSerializeFMUstate(component, bytes, sizeof bytes, &restored), fmi2OK);
        ASSERT_NE(restored, kept);
        double r = 0;
        ASSERT_EQ(api.fmi2EnterInitializationMode(component), fmi2OK);
        for (const auto& [state, expected] : {std::pair{kept, c.keptR}, std::pair{restored, c.restoredR}}) {
            ASSERT_EQ(api.fmi2SetFMUstate(component, state), fmi2OK);
            ASSERT_EQ(api.fmi2GetReal(component, &R, 1, &r), fmi2OK);
            EXPECT_EQ(r, expected);
        }
        EXPECT_EQ(api.fmi2FreeFMUstate(component, &kept), fmi2OK);
        EXPECT_EQ(api.fmi2FreeFMUstate(component, &restored), fmi2OK);
        api.fmi2FreeInstance(component);
        EXPECT_EQ(liveBlocks, 0) << "blocks of the importer's memory not given back";
    }
    EXPECT_TRUE(log.records.empty()) << log.all();
}

}  // namespace
}  // namespace fmu_test
