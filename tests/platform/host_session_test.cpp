// The host session against a stand-in block written here (not the real one):
// six inputs (the last three wide), one output that is the sum of the inputs'
// first elements, two real work elements, one sample time.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>
#include <stdexcept>
#include <string>

#include "host_session.h"

namespace {

using platform::HostSession;

// Starts at a value the session is not expected to give, so the 0 checked later shows that declare
// ran and stored what registering -1 ports returned. The block's functions are plain functions, so
// what they observe goes into these globals.
int32_t negativeRegistration = -99;
double signatureVersion = 0;
bool terminated = false;

// Takes element 0 of each port through its pointer list, so a wide port adds only its first
// element: inputs 1 to 6 give 21.
void fakeOutputs(SFunctionRecord* record, int32_t) {
    double sum = 0;
    for (int port = 0; port < 6; ++port) {
        sum += *record->inputPorts[port].signalPtrs[0];
    }
    record->outputPorts[0].signal[0] = sum;
}

// Writes into the work vector as well as the flag, so a test can read -1 from the record after the
// call. Index 1 is valid only because declare asks for two elements.
void fakeTerminate(SFunctionRecord* record) {
    terminated = true;
    record->realWork[1] = -1;
}

// Plays the block's part in the sizes call. The order matters: the port arrays are indexed right
// after the registration calls, so each registration has to come before the widths of its ports
// are written.
void declare(SFunctionRecord* record) {
    negativeRegistration = record->registerInputPorts(record->registerInputPortsArg, -1);
    record->registerInputPorts(record->registerInputPortsArg, 6);
    for (int port = 0; port < 6; ++port) {
        // Ports 0 to 2 are scalar and ports 3 to 5 have three elements, so a test can look at
        // signalPtrs[2] of port 5.
        record->inputPorts[port].width = port < 3 ? 1 : 3;
        record->inputPorts[port].directFeedthrough = 1;
    }
    record->registerOutputPorts(record->registerOutputPortsArg, 1);
    record->outputPorts[0].width = 1;
    slot(record, SizesSlot::realWorkCount) = 2;
    slot(record, SizesSlot::sampleTimeCount) = 1;
    // Takes over the number of parameters passed, so any list given to the session matches the
    // declaration.
    slot(record, SizesSlot::paramCount) = record->dialogParamCount;
    record->mdlOutputs = &fakeOutputs;
    record->mdlTerminate = &fakeTerminate;
}

void returnSizes(mxArray* plhs[], const int32_t* sizes) {
    plhs[0] = mxCreateDoubleMatrix_700(SFUNCTION_SIZES_SLOT_COUNT, 1, mxREAL);
    for (int i = 0; i < SFUNCTION_SIZES_SLOT_COUNT; ++i) {
        mxGetPr(plhs[0])[i] = sizes[i];
    }
}

// Tells three kinds of call apart. An nlhs of -1 is a method call, whose plhs[1] is really the
// record and not an array; a prhs[1] of three elements is the sizes call with a host signature;
// the rest is the command line. The flag is read from prhs[3] before the branching, so every kind
// of call has to pass at least four arguments.
void fakeBlock(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const double flag = mxGetScalar(prhs[3]);
    if (nlhs == -1) {
        SFunctionRecord* record = reinterpret_cast<SFunctionRecord*>(plhs[1]);
        if (flag == 104) {
            record->mdlOutputs(record, 0);
        } else if (flag == 106) {
            // Derivatives: a negative first input raises, a NaN one reports.
            const double first = *record->inputPorts[0].signalPtrs[0];
            if (first < 0) mexErrMsgTxt("fake: negative input");
            // NaN is the one value that differs from itself, and it also fails the test for a
            // negative input above, so it gets this far. Setting the status raises nothing: the
            // call returns normally and the caller has to look at errorStatus.
            if (first != first) record->root->errorStatus = "fake: NaN input";
        } else if (flag == 42) {
            // Clears a single bit and leaves the others. The session starts with exactly 0x1000,
            // so the test sees whether the block's write reaches the session's own flags.
            record->root->hostInfo->statusFlags &= ~0x1000u;
            record->root->errorStatus = "fake: reported";
        } else {
            mexErrMsgTxt("fake: unknown flag");
        }
        return;
    }
    if (mxGetNumberOfElements(prhs[1]) == 3) {  // the host signature
        const double* signature = mxGetPr(prhs[1]);
        // Each half of the record's address arrives as a double holding a signed 32-bit number.
        // Going through int32_t and then uint32_t keeps the bits: a low half of 0xFFFFFFF0 arrives
        // as -16 and becomes 0xFFFFFFF0 again. Widened while still signed, it would fill the upper
        // 32 bits with ones and spoil the OR with the high half.
        const auto low = static_cast<uint32_t>(static_cast<int32_t>(signature[0]));
        const auto high = static_cast<uint32_t>(static_cast<int32_t>(signature[1]));
        signatureVersion = signature[2];
        auto* record = reinterpret_cast<SFunctionRecord*>((static_cast<uintptr_t>(high) << 32) | low);
        // Checked before declare, so a refused parameter leaves the record's method slots unset;
        // the terminate call in SizesCallErrorsComeBackAsText depends on that.
        if (record->dialogParamCount > 0 && mxGetScalar(record->dialogParams[0]) < 0) {
            mexErrMsgTxt("fake: negative parameter");
        }
        declare(record);
        returnSizes(plhs, record->sizes);
        return;
    }
    // The command line: no record; the parameters follow the flag.
    if (nrhs > 4 && mxGetScalar(prhs[4]) < 0) {
        mexErrMsgTxt("fake: negative parameter");
    }
    int32_t sizes[SFUNCTION_SIZES_SLOT_COUNT] = {};
    // Four arguments come before the parameters, so a call with two parameters has nrhs 6 and
    // reports 2.
    sizes[static_cast<int>(SizesSlot::paramCount)] = nrhs - 4;
    returnSizes(plhs, sizes);
}

// Returns without an error and without setting plhs[0], which leaves the sizes call nothing to
// read.
void noResult(int, mxArray*[], int, const mxArray*[]) {}

// The first parameter is the one fakeBlock checks for its sign; the second only brings the count
// to two.
std::vector<platform::ArrayPtr> params(double first) {
    std::vector<platform::ArrayPtr> list;
    list.push_back(platform::makeDoubleScalar(first));
    list.push_back(platform::makeCharRow("x"));
    return list;
}

// Checks the state after construction alone, before any call into the block.
TEST(HostSession, RecordIsSetUpAsThePlatformDoes) {
    HostSession session(&fakeBlock, "Fake", params(1));
    SFunctionRecord& record = session.record();
    EXPECT_STREQ(record.modelName, "Fake");
    EXPECT_STREQ(record.path, "Fake");
    // The record is its own root, so an error status that the block writes through root shows up
    // in this same record.
    EXPECT_EQ(record.root, &record);
    EXPECT_EQ(record.errorStatus, nullptr);
    EXPECT_EQ(record.hostInfo, &session.hostInfo());
    EXPECT_EQ(session.statusFlags(), 0x1000u);
    EXPECT_EQ(session.hostInfo().callMode, 0);
    EXPECT_EQ(record.portMethods, &session.portMethods());
    EXPECT_EQ(session.portMethods().mdlInitializePropagationPass, nullptr);
    EXPECT_EQ(record.hostExtension, nullptr);
    ASSERT_EQ(record.dialogParamCount, 2);
    EXPECT_EQ(mxGetScalar(record.dialogParams[0]), 1.0);
    EXPECT_EQ(record.registerInputPortsArg, &session);
}

// Takes one session through its whole life: sizes call, outputs, a raised error, a reported error
// and terminate. Each step works on the state left by the one before.
TEST(HostSession, SizesCallDeclaresAndTheSessionProvides) {
    HostSession session(&fakeBlock, "Fake", params(1));
    platform::SizesCallResult result = session.initializeSizes();
    // The text is dereferenced only when the assertion fails, which is exactly when raisedError
    // holds one.
    ASSERT_FALSE(result.raisedError) << *result.raisedError;
    ASSERT_TRUE(result.sizes);
    EXPECT_EQ((*result.sizes)[static_cast<int>(SizesSlot::inputPortCount)], 6);
    EXPECT_EQ((*result.sizes)[static_cast<int>(SizesSlot::outputPortCount)], 1);
    EXPECT_EQ((*result.sizes)[static_cast<int>(SizesSlot::paramCount)], 2);
    EXPECT_EQ(signatureVersion, 8480229.0);
    EXPECT_EQ(negativeRegistration, 0);

    SFunctionRecord& record = session.record();
    ASSERT_NE(record.inputPorts, nullptr);
    // Different addresses for neighbouring elements show that the width declared by the block
    // reached the session's storage.
    EXPECT_NE(record.inputPorts[5].signalPtrs[2], record.inputPorts[5].signalPtrs[1]);
    EXPECT_NE(record.stateDerivatives, nullptr);  // at least one element though none declared
    EXPECT_NE(record.realWork, nullptr);
    EXPECT_NE(record.sampleTimes, nullptr);
    EXPECT_NE(record.offsetTimes, nullptr);

    session.setInputs({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(session.outputs(), std::nullopt);
    EXPECT_EQ(session.output(), 21.0);

    // No branch of fakeBlock takes flag 7, so it raises, and the text comes back as the return
    // value. A reported error, as with flag 42 below, returns nullopt and is found in errorStatus
    // instead.
    EXPECT_EQ(session.methodCall(7), "fake: unknown flag");
    session.setInputs({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(session.methodCall(104), std::nullopt);  // calls go on after an error
    EXPECT_EQ(session.output(), 6.0);

    EXPECT_EQ(session.methodCall(42), std::nullopt);
    EXPECT_STREQ(session.errorStatus(), "fake: reported");
    EXPECT_EQ(session.statusFlags() & 0x1000u, 0u);

    // The flag is shared by the whole file, so it is cleared here to show that this terminate call
    // set it.
    terminated = false;
    EXPECT_EQ(session.terminate(), std::nullopt);
    EXPECT_TRUE(terminated);
    EXPECT_EQ(record.realWork[1], -1.0);
}

TEST(HostSession, SamplesInOneBatchStopAtTheFirstError) {
    HostSession session(&fakeBlock, "Fake", params(1));
    ASSERT_TRUE(session.initializeSizes().sizes);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two samples sum to 21 and 1, the third raises, the fourth reports, and the fifth
    // is good but must not be reached once the status stands.
    const std::vector<std::array<double, 6>> inputs = {
        {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 1}, {-1, 0, 0, 0, 0, 0}, {nan, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}};
    // No sample here sums to -7, so a -7 left in place means that nothing was written for that
    // sample.
    std::vector<double> outputs(inputs.size(), -7);

    platform::SampleEvaluation done = session.evaluateSamples(inputs.data(), outputs.data(), 2);
    EXPECT_EQ(done.evaluated, 2u);
    EXPECT_FALSE(done.raisedError);
    EXPECT_EQ(outputs[0], 21.0);
    EXPECT_EQ(outputs[1], 1.0);

    // The third sample raises: the batch ends there, and the session goes on.
    done = session.evaluateSamples(inputs.data(), outputs.data(), inputs.size());
    EXPECT_EQ(done.evaluated, 2u);
    EXPECT_EQ(done.raisedError, "fake: negative input");
    EXPECT_EQ(outputs[2], -7.0);

    // The fourth leaves an error status; it stands, so the next batch stops
    // at its first sample.
    done = session.evaluateSamples(inputs.data() + 3, outputs.data() + 3, 2);
    EXPECT_EQ(done.evaluated, 0u);
    EXPECT_FALSE(done.raisedError);
    EXPECT_STREQ(session.errorStatus(), "fake: NaN input");
    EXPECT_EQ(session.evaluateSamples(inputs.data() + 4, outputs.data() + 4, 1).evaluated, 0u);
    EXPECT_EQ(outputs[4], -7.0);

    // Without a sizes call no ports are declared, so evaluation is refused with an exception and
    // not through the returned result.
    HostSession undeclared(&fakeBlock, "Fake", params(1));
    EXPECT_THROW(undeclared.evaluateSamples(inputs.data(), outputs.data(), 1), std::logic_error);
}

// Sessions driven on several threads at once write these at every sample: a
// cache line shared with anything else would go back and forth between the
// cores (the sessions' small heap chunks lie side by side).
TEST(HostSession, WhatEverySampleWritesHasCacheLinesOfItsOwn) {
    HostSession first(&fakeBlock, "Fake", params(1));
    HostSession second(&fakeBlock, "Fake", params(1));
    ASSERT_TRUE(first.initializeSizes().sizes);
    ASSERT_TRUE(second.initializeSizes().sizes);
    // Numbers the 64-byte line an address lies in: addresses 128 and 184 both give 2, and 192
    // gives 3.
    const auto line = [](const void* address) { return reinterpret_cast<std::uintptr_t>(address) / 64; };
    std::vector<const double*> written;
    std::vector<std::uintptr_t> readLines;
    for (HostSession* session : {&first, &second}) {
        const SFunctionRecord& record = session->record();
        for (int port = 0; port < 6; ++port) written.push_back(record.inputPorts[port].signalPtrs[0]);
        // Together with the six inputs this makes nine written blocks a session, eighteen in all.
        written.insert(written.end(), {record.outputPorts[0].signal, record.realWork, record.stateDerivatives});
        for (const void* read : {static_cast<const void*>(&record), static_cast<const void*>(record.inputPorts),
                                 static_cast<const void*>(record.inputPorts[0].signalPtrs),
                                 static_cast<const void*>(mxGetPr(record.dialogParams[0])),
                                 static_cast<const void*>(record.dialogParams[0])}) {
            readLines.push_back(line(read));
        }
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
        // Starting on a line boundary keeps a block's first elements from sharing a line with
        // whatever lies before it. The loops below then compare each pair of written blocks once,
        // across both sessions, and each written block with all the addresses that are only read.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(written[k]) % 64, 0u) << k;
        for (std::size_t other = 0; other < k; ++other) EXPECT_NE(line(written[k]), line(written[other])) << k;
        for (std::uintptr_t read : readLines) EXPECT_NE(line(written[k]), read) << k;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The lines are padded, but the padding holds no element.
TEST(HostSessionDeathTest, AReadPastAPortsLastElementIsStillAnError) {
    HostSession session(&fakeBlock, "Fake", params(1));
    ASSERT_TRUE(session.initializeSizes().sizes);
    // Port 0 has width 1, so index 1 is already past its end although it is still within the same
    // 64-byte line. The volatile variable below keeps the compiler from dropping the read.
    const double* onlyElement = session.record().inputPorts[0].signalPtrs[0];
    EXPECT_DEATH(
        {
            volatile double past = onlyElement[1];
            (void)past;
        },
        "use-after-poison");
}
#endif

TEST(HostSession, SizesCallErrorsComeBackAsText) {
    HostSession session(&fakeBlock, "Fake", params(-1));
    platform::SizesCallResult result = session.initializeSizes();
    EXPECT_FALSE(result.sizes);
    EXPECT_EQ(result.raisedError, "fake: negative parameter");
    EXPECT_EQ(session.terminate(), std::nullopt);  // no slot set, nothing to call

    // A block that returns no sizes is reported by an exception, unlike a raised error, which
    // comes back in the result.
    HostSession silent(&noResult, "Silent", {});
    EXPECT_THROW(silent.initializeSizes(), std::runtime_error);
}

TEST(HostSession, CommandLineSizes) {
    // The call gets bare pointers, so this vector has to keep the arrays alive until it returns.
    std::vector<platform::ArrayPtr> owned = params(1);
    platform::SizesCallResult result = platform::commandLineSizes(&fakeBlock, {owned[0].get(), owned[1].get()});
    ASSERT_TRUE(result.sizes);
    EXPECT_EQ((*result.sizes)[static_cast<int>(SizesSlot::paramCount)], 2);

    owned = params(-1);
    result = platform::commandLineSizes(&fakeBlock, {owned[0].get()});
    EXPECT_FALSE(result.sizes);
    EXPECT_EQ(result.raisedError, "fake: negative parameter");
}

}  // namespace
