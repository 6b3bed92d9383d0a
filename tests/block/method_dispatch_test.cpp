/*
 * Drives dispatchMethodCall with flag numbers and checks which method runs, with which arguments,
 * and which error text is left. The host's methods are replaced by spies that append to a shared
 * list, which SetUp empties before each test. The record's slots start empty, and a test fills
 * them when it needs a method to be called. Errors are followed in two places: the text in the
 * root record and one status bit in the root's host info.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hand_record.h"
#include "method_dispatch.h"

namespace {

constexpr const char* invalidFlag = "Invalid flag encountered in simulink";

// What the host's methods saw, so a test can tell which one ran with what.
struct Call {
    // The spy's kind and number, such as portInt3. Arguments that a kind of method does not
    // receive keep the defaults below.
    std::string method;
    int32_t port = 0;
    int32_t value = 0;
    void* pointer = nullptr;
    double sampleTime = 0;
    double offsetTime = 0;
};
// Global because the slots hold plain function pointers, which have nowhere to carry a pointer to
// the test.
std::vector<Call> calls;

// The number makes each instance a separate function, so two slots mixed up by the dispatcher give
// different names in the list.
template <int Id>
void plain(SFunctionRecord*) { calls.push_back({"plain" + std::to_string(Id)}); }
template <int Id>
void portInt(SFunctionRecord*, int32_t port, int32_t value) {
    calls.push_back({"portInt" + std::to_string(Id), port, value});
}
template <int Id>
void portDims(SFunctionRecord*, int32_t port, void* dims) {
    calls.push_back({"portDims" + std::to_string(Id), port, 0, dims});
}
template <int Id>
void portSampleTime(SFunctionRecord*, int32_t port, double sampleTime, double offsetTime) {
    calls.push_back({"portSampleTime" + std::to_string(Id), port, 0, nullptr, sampleTime, offsetTime});
}
void portAlone(SFunctionRecord*, int32_t port) { calls.push_back({"portAlone", port}); }
// Put into the outputs slot to show that it is not called; the tests expect no entry from it.
void outputsSpy(SFunctionRecord*, int32_t) { calls.push_back({"outputsSpy"}); }

// Stores a method in a slot declared with another function type. The conversion keeps the pointer,
// but calling it is defined just after it has been cast back to its real type, which is what the
// dispatcher has to do in dimension mode.
template <class To, class From>
To storedAs(From method) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(method));
}

// Its address is all that matters: a test checks that the same pointer arrives.
int dummyDims;

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // The port number goes in a size slot and the other arguments in the host info. All the
        // values differ, so a swapped pair, such as sample time and offset, would be noticed.
        slot(&r.record, SizesSlot::callIntArg) = 3;
        r.hostInfo.portIntArg = 17;
        r.hostInfo.portDimsArg = &dummyDims;
        r.hostInfo.portSampleTimeArg = 0.25;
        r.hostInfo.portOffsetTimeArg = 0.125;
    }
    // Fills the slots for the ordinary mode, where the two width slots hold methods taking an
    // integer. The numbers given here are the ones the table of expected calls refers to.
    void fillEverySlot() {
        SFunctionRecord& s = r.record;
        s.mdlSetInputPortWidth = portInt<1>;
        s.mdlSetOutputPortWidth = portInt<2>;
        s.mdlSetInputPortDataType = portInt<3>;
        s.mdlSetOutputPortDataType = portInt<4>;
        s.mdlSetInputPortSampleTime = portSampleTime<1>;
        s.mdlSetOutputPortSampleTime = portSampleTime<2>;
        s.mdlSetWorkWidths = plain<1>;
        s.mdlCheckParameters = plain<2>;
        s.mdlSetInputPortComplexSignal = portInt<5>;
        s.mdlSetOutputPortComplexSignal = portInt<6>;
        s.mdlDerivatives = plain<3>;
        s.mdlOutputs = outputsSpy;
        r.portMethods.mdlSetInputPortFrameData = portInt<7>;
        r.portMethods.mdlSetDefaultPortDimensionInfo = plain<4>;
        r.portMethods.mdlSetDefaultPortDataTypes = plain<5>;
        r.portMethods.mdlSetDefaultPortComplexSignals = plain<6>;
        r.portMethods.mdlInitializePropagationPass = portAlone;
    }
    // Switches the record to dimension mode, where the same two width slots hold methods that take
    // a pointer. Call it after fillEverySlot, which would put the integer methods back.
    void dimsMode() {
        slot(&r.record, SizesSlot::declFlags) |= declFlagPortDimsInfo;
        r.record.mdlSetInputPortWidth = storedAs<SFunctionPortIntMethod>(portDims<1>);
        r.record.mdlSetOutputPortWidth = storedAs<SFunctionPortIntMethod>(portDims<2>);
    }
    // Gives a readable word for a null text, from which a std::string must not be built.
    std::string status() const { return r.record.errorStatus ? r.record.errorStatus : "<none>"; }

    HandRecord r;
};

// A null text means that the flag is handled without an error.
struct FlagText {
    int32_t flag;
    const char* text;
};

// Every flag of the range, and its neighbours, against a record whose slots
// are all empty, in either mode of the width slots: an empty slot sets the
// same text as the wrong mode.
TEST_F(Dispatch, EveryFlagWithEmptySlots) {
    // Covers 100 to 146 without a gap, plus 0 and both ends of the integer range. The three flags
    // with a null text, 101, 104 and 107, need no slot to be filled.
    const FlagText table[] = {
        {std::numeric_limits<int32_t>::min(), invalidFlag},
        {0, invalidFlag},
        {100, invalidFlag},
        {101, nullptr},
        {102, invalidFlag},
        {103, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine"},
        {104, nullptr},
        {105, invalidFlag},
        {106, "Unexpected call to mdlDerivatives"},
        {107, nullptr},
        {108, "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine"},
        {109, invalidFlag},
        {110, invalidFlag},
        {111, "Unexpected call to mdlSetWorkWidths"},
        {112, "Unexpected call to mdlCheckParameters"},
        {113, "Unexpected call to mdlSetInputPortDataType"},
        {114, "Unexpected call to mdlSetOutputPortDataType"},
        {115, "Unexpected call to mdlSetInputPortWidth"},
        {116, "Unexpected call to mdlSetOutputPortWidth"},
        {117, invalidFlag},
        {118, invalidFlag},
        {119, invalidFlag},
        {120, "Unexpected call to mdlSetInputPortComplexSignal"},
        {121, "Unexpected call to mdlSetOutputPortComplexSignal"},
        {122, "Unexpected call to mdlSetInputPortSampleTime"},
        {123, "Unexpected call to mdlSetOutputPortSampleTime"},
        {124, invalidFlag},
        {125, invalidFlag},
        {126, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, "Unexpected call to mdlSetOutputPortDimensionInfo"},
        {128, "Unexpected call to mdlSetInputPortFrameData"},
        {129, invalidFlag},
        {130, invalidFlag},
        {131, "Unexpected call to mdlSetDefaultPortDimensionInfo"},
        {132, "Unexpected call to mdlSetDefaultPortDataTypes"},
        {133, "Unexpected call to mdlSetDefaultPortComplexSignals"},
        {134, invalidFlag}, {135, invalidFlag}, {136, invalidFlag}, {137, invalidFlag},
        {138, invalidFlag}, {139, invalidFlag}, {140, invalidFlag}, {141, invalidFlag},
        {142, "Unexpected call to mdlInitializePropagationPass"},
        {143, invalidFlag},
        {144, "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)"},
        {145, "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)"},
        {146, invalidFlag},
        {std::numeric_limits<int32_t>::max(), invalidFlag},
    };
    for (const int32_t declFlags : {0, declFlagPortDimsInfo}) {
        slot(&r.record, SizesSlot::declFlags) = declFlags;
        for (const FlagText& row : table) {
            // Both are reset for each flag, as an error text and a cleared bit would otherwise
            // carry over and let the next row pass or fail wrongly.
            r.record.errorStatus = nullptr;
            r.hostInfo.statusFlags = 0xffffffffu;
            dispatchMethodCall(&r.record, row.flag);
            if (row.text == nullptr) {
                EXPECT_EQ(r.record.errorStatus, nullptr) << "flag " << row.flag << ", declFlags " << declFlags;
                EXPECT_EQ(r.hostInfo.statusFlags, 0xffffffffu) << "flag " << row.flag << ", declFlags " << declFlags;
            } else {
                EXPECT_EQ(status(), row.text) << "flag " << row.flag << ", declFlags " << declFlags;
                // An error clears the bit 0x1000 and leaves the rest: 0xffffffff becomes
                // 0xffffefff.
                EXPECT_EQ(r.hostInfo.statusFlags, 0xffffefffu) << "flag " << row.flag << ", declFlags " << declFlags;
            }
        }
    }
    // With empty slots there was nothing to call, in either mode.
    EXPECT_TRUE(calls.empty());
}

// What a flag should lead to: the spy's name and the integer it receives, which is 17 for the
// portInt kind and 0 where none is passed.
struct FlagCall {
    int32_t flag;
    const char* method;
    int32_t value;
    bool passesDims;
    bool passesSampleTimes;
};

TEST_F(Dispatch, SlotFlagsCallTheHostsMethodWithItsArguments) {
    fillEverySlot();
    const FlagCall table[] = {
        {111, "plain1", 0, false, false},    {112, "plain2", 0, false, false},
        {113, "portInt3", 17, false, false}, {114, "portInt4", 17, false, false},
        {115, "portInt1", 17, false, false}, {116, "portInt2", 17, false, false},
        {120, "portInt5", 17, false, false}, {121, "portInt6", 17, false, false},
        {122, "portSampleTime1", 0, false, true}, {123, "portSampleTime2", 0, false, true},
        {128, "portInt7", 17, false, false}, {131, "plain4", 0, false, false},
        {132, "plain5", 0, false, false},    {133, "plain6", 0, false, false},
        {142, "portAlone", 0, false, false},
    };
    for (const FlagCall& row : table) {
        // Each row starts from an empty list, so the single entry checked below belongs to this
        // flag.
        calls.clear();
        dispatchMethodCall(&r.record, row.flag);
        // An assertion that ends the test, because the lines after it read calls[0].
        ASSERT_EQ(calls.size(), 1u) << "flag " << row.flag;
        EXPECT_EQ(calls[0].method, row.method) << "flag " << row.flag;
        // The plain kind receives no port, so its entry keeps 0; the other kinds must have been
        // given the 3 from SetUp.
        const bool plainForm = calls[0].method.rfind("plain", 0) == 0;
        EXPECT_EQ(calls[0].port, plainForm ? 0 : 3) << "flag " << row.flag;
        EXPECT_EQ(calls[0].value, row.value) << "flag " << row.flag;
        if (row.passesSampleTimes) {
            EXPECT_EQ(calls[0].sampleTime, 0.25);
            EXPECT_EQ(calls[0].offsetTime, 0.125);
        }
    }
    EXPECT_EQ(r.record.errorStatus, nullptr);
}

TEST_F(Dispatch, DimensionInfoModeDecidesWhichWidthFlagsAreLegal) {
    // Each width flag in the mode that forbids it, with its slot filled by a
    // method of the kind that mode holds: nothing is called and the flag's
    // text is set.
    const struct {
        int32_t flag;
        bool dimsInfo;
        const char* text;
    } wrongMode[] = {
        {126, false, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, false, "Unexpected call to mdlSetOutputPortDimensionInfo"},
        {115, true, "Unexpected call to mdlSetInputPortWidth"},
        {116, true, "Unexpected call to mdlSetOutputPortWidth"},
    };
    for (const auto& row : wrongMode) {
        // Refilled each round, since dimsMode leaves its own methods in the width slots. The flags
        // are cleared next because dimsMode adds its bit and does not take it away.
        fillEverySlot();
        slot(&r.record, SizesSlot::declFlags) = 0;
        if (row.dimsInfo) dimsMode();
        r.record.errorStatus = nullptr;
        dispatchMethodCall(&r.record, row.flag);
        EXPECT_EQ(status(), row.text) << "flag " << row.flag;
        EXPECT_TRUE(calls.empty()) << "flag " << row.flag;
    }

    // The last row of the table left the record in dimension mode with its methods in place, so
    // the two flags that were refused at first are now accepted.
    dispatchMethodCall(&r.record, 126);
    dispatchMethodCall(&r.record, 127);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "portDims1");
    EXPECT_EQ(calls[1].method, "portDims2");
    // The pointer passed on is the one from the host info, not a copy of what it points to.
    EXPECT_EQ(calls[0].pointer, &dummyDims);
    EXPECT_EQ(calls[1].port, 3);
}

TEST_F(Dispatch, DerivativesAndOutputsRunTheBlocksOwnMethods) {
    // Whatever a non-empty slot holds, the block's own method runs.
    r.record.mdlDerivatives = plain<9>;
    r.record.mdlOutputs = outputsSpy;
    r.setInputs({1, 2, 3, 4, 5, 6});
    dispatchMethodCall(&r.record, 106);
    // The voltage for the example parameters and inputs 1 to 6, the same figure as in the
    // formula's own test. The derivative call keeps it in the work vector.
    EXPECT_EQ(r.realWork, 233.375);
    // Compared by bits, so that -0.0 would fail; it started at 1.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(r.stateDerivative), 0u);
    EXPECT_EQ(r.outputValue, 0.0);  // only the output call shows V

    // With zero inputs the formula would give -16, so still reading 233.375 below shows that the
    // output call uses the stored voltage and does not work it out again.
    r.setInputs({0, 0, 0, 0, 0, 0});
    // The task number makes no difference to the output, negative ones included.
    for (int32_t task : {-2, -1, 0, 3}) {
        slot(&r.record, SizesSlot::callIntArg) = task;
        // Cleared so that each task has to write the output itself.
        r.outputValue = 0.0;
        dispatchMethodCall(&r.record, 104);
        EXPECT_EQ(r.outputValue, 233.375) << "task " << task;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(r.record.errorStatus, nullptr);

    // An empty slot makes the same flag an error, and the marker 7.0 shows that the block's method
    // did not run before the error was set.
    r.record.mdlDerivatives = nullptr;
    r.realWork = 7.0;
    dispatchMethodCall(&r.record, 106);
    EXPECT_EQ(status(), "Unexpected call to mdlDerivatives");
    EXPECT_EQ(r.realWork, 7.0);
}

TEST_F(Dispatch, SampleTimesAndTheCallsThatDoNothing) {
    // Both times start at -1, so the zeros come from this call.
    dispatchMethodCall(&r.record, 101);
    EXPECT_EQ(r.sampleTime, 0.0);
    EXPECT_EQ(r.offsetTime, 0.0);

    // A text set beforehand shows that a call which does nothing does not clear it either.
    r.record.errorStatus = "earlier";
    unsigned char before[sizeof(SFunctionRecord)];
    // The record and the host info are compared separately, because the record holds just a
    // pointer to the latter.
    std::memcpy(before, &r.record, sizeof before);
    const HostInfo hostBefore = r.hostInfo;
    dispatchMethodCall(&r.record, 107);
    EXPECT_EQ(std::memcmp(before, &r.record, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&hostBefore, &r.hostInfo, sizeof hostBefore), 0);

    // A successful call leaves an earlier error standing.
    dispatchMethodCall(&r.record, 101);
    EXPECT_EQ(status(), "earlier");
}

TEST_F(Dispatch, ErrorsLandInTheRootRecord) {
    // A second full record plays the root, with its own host info and error text, so a write to
    // the wrong one can be seen.
    HandRecord rootHolder;
    // The flags start at 0x1234. After the error they are 0x0234, so one bit is cleared and the
    // others are kept.
    rootHolder.hostInfo.statusFlags = 0x0234u | 0x1000u;
    r.record.root = &rootHolder.record;
    // Flag 0 is not a valid one. The record that was called stays as it was, and both the text and
    // the status bit change in the root.
    dispatchMethodCall(&r.record, 0);
    EXPECT_EQ(r.record.errorStatus, nullptr);
    EXPECT_EQ(r.hostInfo.statusFlags, 0xffffffffu);
    EXPECT_STREQ(rootHolder.record.errorStatus, invalidFlag);
    EXPECT_EQ(rootHolder.hostInfo.statusFlags, 0x0234u);

    // A second report replaces the text; the other status bits stay.
    dispatchMethodCall(&r.record, 144);
    EXPECT_STREQ(rootHolder.record.errorStatus,
                 "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)");
    EXPECT_EQ(rootHolder.hostInfo.statusFlags, 0x0234u);
}

}  // namespace
