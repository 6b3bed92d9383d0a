/*
 * Checks what the block declares to its host, by calling mdlInitializeSizes,
 * mdlInitializeSampleTimes and mdlTerminate on a record filled by hand. Before a call the size
 * slots and port fields hold a marker value, so the tests can tell a slot that was written from
 * one that was left alone. The host's side of port registration is played by two callbacks that
 * can be told to refuse. The cases that stop early show the order of the declaration: parameter
 * count, states, input ports, output ports, then the rest.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "declaration.h"
#include "hand_record.h"

namespace {

// A host's port registration that can refuse, and that provides its own
// port records only when it accepts.
struct Registration {
    // Cleared by a test to make the host refuse that kind of port.
    bool acceptInputs = true;
    bool acceptOutputs = true;
    // These stand in for the host's port records; the block can reach them through the record once
    // the callback has accepted.
    std::array<InputPortRecord, 6> inputs{};
    std::array<OutputPortRecord, 1> outputs{};
    SFunctionRecord* record = nullptr;

    // The host passes its own pointer back as arg, which is how a static function finds its
    // Registration. A refusal returns 0 before anything is written, so the count slot keeps its
    // marker.
    static int32_t registerInputs(void* arg, int32_t count) {
        auto* self = static_cast<Registration*>(arg);
        if (!self->acceptInputs || count != 6) return 0;
        slot(self->record, SizesSlot::inputPortCount) = count;
        self->record->inputPorts = self->inputs.data();
        return 1;
    }
    static int32_t registerOutputs(void* arg, int32_t count) {
        auto* self = static_cast<Registration*>(arg);
        if (!self->acceptOutputs || count != 1) return 0;
        slot(self->record, SizesSlot::outputPortCount) = count;
        self->record->outputPorts = self->outputs.data();
        return 1;
    }
};

// Differs from each value the tests expect to be declared (0, 1, 2, 6 and 12), so a slot that
// still holds it was not written.
constexpr int32_t untouched = 0x55555555;

class Declaration : public ::testing::Test {
protected:
    // Also called from within tests to start a second round. It does not reset errorStatus, the
    // dialog parameter count or the parameter pointers, so a test that changes those has to see to
    // them itself.
    void SetUp() override {
        for (int32_t& s : r.record.sizes) s = untouched;
        // HandRecord points these at its own ports; clearing them makes the registration callbacks
        // the source of the port records.
        r.record.inputPorts = nullptr;
        r.record.outputPorts = nullptr;
        registration = Registration{};
        // The assignment above has cleared this pointer, and the callbacks write through it.
        registration.record = &r.record;
        for (InputPortRecord& port : registration.inputs) port = {untouched, untouched, nullptr};
        registration.outputs[0].width = untouched;
        r.record.registerInputPorts = Registration::registerInputs;
        r.record.registerInputPortsArg = &registration;
        r.record.registerOutputPorts = Registration::registerOutputs;
        r.record.registerOutputPortsArg = &registration;
    }
    int32_t at(SizesSlot s) { return slot(&r.record, s); }

    HandRecord r;
    Registration registration;
};

TEST_F(Declaration, TwelveValidParametersDeclareTheWholeBlock) {
    mdlInitializeSizes(&r.record);
    EXPECT_EQ(r.record.errorStatus, nullptr);
    const std::pair<SizesSlot, int32_t> declared[] = {
        {SizesSlot::paramCount, 12},   {SizesSlot::contStateCount, 1},  {SizesSlot::discStateCount, 0},
        {SizesSlot::inputPortCount, 6}, {SizesSlot::outputPortCount, 1}, {SizesSlot::sampleTimeCount, 1},
        {SizesSlot::intWorkCount, 0},  {SizesSlot::realWorkCount, 1},   {SizesSlot::ptrWorkCount, 0},
        {SizesSlot::modeCount, 0},     {SizesSlot::nonsampledZcCount, 0}, {SizesSlot::options, 2},
    };
    for (auto [which, value] : declared) {
        EXPECT_EQ(at(which), value) << static_cast<int>(which);
    }
    int writtenSlots = 0;
    // Counting the changed slots catches a write to a slot that the table above does not name.
    for (int32_t s : r.record.sizes) writtenSlots += s != untouched;
    EXPECT_EQ(writtenSlots, 12);  // every other slot left alone
    for (const InputPortRecord& port : registration.inputs) {
        EXPECT_EQ(port.width, 1);
        EXPECT_EQ(port.directFeedthrough, 0);
    }
    EXPECT_EQ(registration.outputs[0].width, 1);
}

TEST_F(Declaration, WrongParameterCountDeclaresOnlyTheExpectedCount) {
    // Too few, one too few and one too many: in each case the expected 12 is declared, and the
    // call ends before the states without setting an error.
    for (int32_t count : {0, 11, 13}) {
        SetUp();
        r.record.dialogParamCount = count;  // 13 reads no further than 12 anyway
        mdlInitializeSizes(&r.record);
        EXPECT_EQ(at(SizesSlot::paramCount), 12);
        EXPECT_EQ(at(SizesSlot::contStateCount), untouched);
        EXPECT_EQ(r.record.errorStatus, nullptr);
    }
}

TEST_F(Declaration, AStandingErrorStopsBeforeTheStates) {
    {
        auto pair = platform::makeDoubleMatrix(1, 2, {0, 0});
        // The record's dialogParams points at the storage of params, so replacing an element is
        // enough for the block to see it. Two elements are given where one is wanted.
        r.params[11] = pair.get();
        mdlInitializeSizes(&r.record);
        EXPECT_STREQ(r.record.errorStatus,
                     "Initial values have to be a  real \"xic\" vector with 1 elements.");
        EXPECT_EQ(at(SizesSlot::contStateCount), untouched);
    }
    SetUp();
    // The pair is gone with its scope, so the slot must point at the original array again before
    // the next call.
    r.params[11] = r.owned[11].get();
    // With valid parameters again, this text is what stops the declaration: an error counts
    // whoever set it.
    r.record.errorStatus = "set by someone else";
    mdlInitializeSizes(&r.record);
    EXPECT_EQ(at(SizesSlot::contStateCount), untouched);
}

// A refusal is not reported as an error by the block; it just declares nothing further. What was
// declared before the refused step stays.
TEST_F(Declaration, RefusedRegistrationStopsQuietly) {
    registration.acceptInputs = false;
    mdlInitializeSizes(&r.record);
    // The states come before the ports, so they are already declared when the inputs are refused.
    EXPECT_EQ(at(SizesSlot::contStateCount), 1);
    EXPECT_EQ(at(SizesSlot::discStateCount), 0);
    EXPECT_EQ(registration.inputs[0].width, untouched);
    EXPECT_EQ(at(SizesSlot::sampleTimeCount), untouched);
    EXPECT_EQ(r.record.errorStatus, nullptr);

    SetUp();
    registration.acceptOutputs = false;
    mdlInitializeSizes(&r.record);
    // The inputs were accepted before the outputs were refused, so their ports are fully set up.
    for (const InputPortRecord& port : registration.inputs) {
        EXPECT_EQ(port.width, 1);
        EXPECT_EQ(port.directFeedthrough, 0);
    }
    EXPECT_EQ(registration.outputs[0].width, untouched);
    EXPECT_EQ(at(SizesSlot::sampleTimeCount), untouched);
    EXPECT_EQ(at(SizesSlot::options), untouched);
    EXPECT_EQ(r.record.errorStatus, nullptr);
}

TEST_F(Declaration, OptionsAreAssignedNotCombined) {
    // Replaces the marker with other bits: combining would give 0x7ff2, assigning gives 2.
    slot(&r.record, SizesSlot::options) = 0x7ff0;
    mdlInitializeSizes(&r.record);
    EXPECT_EQ(at(SizesSlot::options), 2);
}

TEST(SampleTimes, OnlyTheFirstElementsChangeAndTerminateDoesNothing) {
    HandRecord r;
    // The second element is a guard: one sample time is declared, so a write beyond the first
    // would be an overrun.
    double sampleTimes[2] = {-1, -1};
    double offsetTimes[2] = {-1, -1};
    r.record.sampleTimes = sampleTimes;
    r.record.offsetTimes = offsetTimes;
    mdlInitializeSampleTimes(&r.record);
    EXPECT_EQ(sampleTimes[0], 0.0);
    EXPECT_EQ(offsetTimes[0], 0.0);
    EXPECT_EQ(sampleTimes[1], -1.0);
    EXPECT_EQ(offsetTimes[1], -1.0);

    unsigned char before[sizeof(SFunctionRecord)];
    // Compares the record's own bytes, padding included; what its pointers lead to is not covered.
    std::memcpy(before, &r.record, sizeof before);
    mdlTerminate(&r.record);
    EXPECT_EQ(std::memcmp(before, &r.record, sizeof before), 0);
}

}  // namespace
