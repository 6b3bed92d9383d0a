// Entry calls: the error exit, mxCalloc bookkeeping, temporaries and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "mex_arrays.h"
#include "mex_entry.h"

namespace {

using platform::callEntry;
using platform::liveCallocBytes;

// Test entries are plain functions, as MEX code is: nothing with a
// destructor lives in their frames when they raise an error.
size_t bytesSeenInside = 0;
bool ranPastError = false;

void allocateAndReturn(int, mxArray* plhs[], int, const mxArray*[]) {
    double* scratch = static_cast<double*>(mxCalloc(100, sizeof(double)));
    scratch[99] = 4.0;
    bytesSeenInside = liveCallocBytes();
    mxCreateDoubleMatrix_700(3, 3, mxREAL);  // a temporary, destroyed when the call ends
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = scratch[99];
}

void allocateAndRaise(int, mxArray* plhs[], int, const mxArray*[]) {
    mxCalloc(10, 8);
    plhs[0] = mxCreateDoubleMatrix_700(2, 2, mxREAL);
    mexErrMsgTxt("allocation, then an error");
    ranPastError = true;
}

void raiseAlpha(int, mxArray*[], int, const mxArray*[]) {
    mxCalloc(3, 8);
    mexErrMsgTxt("alpha");
}

void raiseBeta(int, mxArray*[], int, const mxArray*[]) {
    mxCalloc(5, 8);
    mexErrMsgTxt("beta");
}

TEST(EntryCall, CallocMemoryAndTemporariesAreReleasedWhenTheCallReturns) {
    ASSERT_EQ(liveCallocBytes(), 0u);
    mxArray* plhs[1] = {nullptr};
    platform::EntryOutcome outcome = callEntry(&allocateAndReturn, 1, plhs, 0, nullptr);
    EXPECT_FALSE(outcome.raisedError);
    EXPECT_EQ(bytesSeenInside, 800u);
    EXPECT_EQ(liveCallocBytes(), 0u);
    ASSERT_NE(plhs[0], nullptr);  // the result passes to the caller
    EXPECT_EQ(mxGetScalar(plhs[0]), 4.0);
    platform::destroyArray(plhs[0]);
}

TEST(EntryCall, ErrorExitReturnsTheTextAndReleasesEverything) {
    mxArray* plhs[1] = {nullptr};
    ranPastError = false;
    platform::EntryOutcome failed = callEntry(&allocateAndRaise, 1, plhs, 0, nullptr);
    ASSERT_TRUE(failed.raisedError);
    EXPECT_EQ(*failed.raisedError, "allocation, then an error");
    EXPECT_FALSE(ranPastError);
    EXPECT_EQ(liveCallocBytes(), 0u);
    EXPECT_EQ(plhs[0], nullptr);  // the failed call's result was destroyed

    // The next call on the same thread works normally.
    platform::EntryOutcome next = callEntry(&allocateAndReturn, 1, plhs, 0, nullptr);
    EXPECT_FALSE(next.raisedError);
    ASSERT_NE(plhs[0], nullptr);
    platform::destroyArray(plhs[0]);
}

void outerEntry(int, mxArray* plhs[], int, const mxArray*[]) {
    // Host-side code inside a call may itself make an entry call.
    mxCalloc(2, 8);
    platform::EntryOutcome inner = callEntry(&raiseAlpha, 0, nullptr, 0, nullptr);
    bytesSeenInside = liveCallocBytes();  // the inner call's 24 bytes are gone, ours remain
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = inner.raisedError && *inner.raisedError == "alpha" ? 1.0 : 0.0;
}

TEST(EntryCall, NestedCallsEachHaveTheirOwnErrorExit) {
    mxArray* plhs[1] = {nullptr};
    platform::EntryOutcome outcome = callEntry(&outerEntry, 1, plhs, 0, nullptr);
    EXPECT_FALSE(outcome.raisedError);
    EXPECT_EQ(bytesSeenInside, 16u);
    EXPECT_EQ(liveCallocBytes(), 0u);
    ASSERT_NE(plhs[0], nullptr);
    EXPECT_EQ(mxGetScalar(plhs[0]), 1.0);
    platform::destroyArray(plhs[0]);
}

// A batch as a host's step loop makes it: plain values only, progress in
// the context, each call's leftovers checked between the calls.
struct Batch {
    platform::MexFunction entries[3];
    int made;
    size_t bytesBetweenCalls;
    double results[3];
};

void runBatch(void* context) {
    Batch& batch = *static_cast<Batch*>(context);
    for (; batch.made < 3; ++batch.made) {
        mxArray* plhs[1] = {nullptr};
        platform::batchedEntryCall(batch.entries[batch.made], 1, plhs, 0, nullptr);
        batch.bytesBetweenCalls += liveCallocBytes();
        batch.results[batch.made] = mxGetScalar(plhs[0]);
        platform::destroyArray(plhs[0]);
    }
}

TEST(EntryCall, BatchOfCallsUnderOneExit) {
    Batch batch{{&allocateAndReturn, &allocateAndReturn, &allocateAndReturn}, 0, 0, {}};
    platform::EntryOutcome outcome = platform::callEntryBatch(&runBatch, &batch);
    EXPECT_FALSE(outcome.raisedError);
    EXPECT_EQ(batch.made, 3);
    EXPECT_EQ(batch.bytesBetweenCalls, 0u);  // each call's memory went when it returned
    EXPECT_EQ(batch.results[2], 4.0);        // and its result passed to the caller

    // An error in the second call ends the batch there, with everything the
    // calls made released; the thread's next batch starts afresh.
    Batch failing{{&allocateAndReturn, &allocateAndRaise, &allocateAndReturn}, 0, 0, {}};
    ranPastError = false;
    outcome = platform::callEntryBatch(&runBatch, &failing);
    ASSERT_TRUE(outcome.raisedError);
    EXPECT_EQ(*outcome.raisedError, "allocation, then an error");
    EXPECT_FALSE(ranPastError);
    EXPECT_EQ(failing.made, 1);
    EXPECT_EQ(liveCallocBytes(), 0u);
    batch.made = 0;
    EXPECT_FALSE(platform::callEntryBatch(&runBatch, &batch).raisedError);
    EXPECT_EQ(batch.made, 3);
}

// A batch made inside an entry call that reads every call's result only once
// it has made them all: within the outer call those results stay tracked,
// and a later call of the batch must release only what it left itself.
void runBatchKeepingResults(void* context) {
    mxArray* results[3] = {};
    for (mxArray*& result : results) {
        mxArray* plhs[1] = {nullptr};
        platform::batchedEntryCall(&allocateAndReturn, 1, plhs, 0, nullptr);
        result = plhs[0];
    }
    double& sum = *static_cast<double*>(context);
    for (mxArray* result : results) sum += mxGetScalar(result);
}

void entryRunningABatch(int, mxArray* plhs[], int, const mxArray*[]) {
    double sum = 0.0;
    const bool raised = platform::callEntryBatch(&runBatchKeepingResults, &sum).raisedError.has_value();
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = raised ? -1.0 : sum;
}

TEST(EntryCall, BatchInsideACallKeepsEveryCallsResult) {
    mxArray* plhs[1] = {nullptr};
    platform::EntryOutcome outcome = callEntry(&entryRunningABatch, 1, plhs, 0, nullptr);
    ASSERT_FALSE(outcome.raisedError);
    ASSERT_NE(plhs[0], nullptr);
    EXPECT_EQ(mxGetScalar(plhs[0]), 12.0);
    EXPECT_EQ(liveCallocBytes(), 0u);
    platform::destroyArray(plhs[0]);
}

// A batch inside an entry call whose calls' results that call reads only
// after the batch has ended, normally or by a raise: they were handed over,
// so they stay its temporaries until it ends, as a nested callEntry's do.
struct LaterBatch {
    int raisingCall;  // of three; 3: none
    mxArray* results[3];
    int made;
};

void runLaterBatch(void* context) {
    LaterBatch& batch = *static_cast<LaterBatch*>(context);
    for (; batch.made < 3; ++batch.made) {
        mxArray* plhs[1] = {nullptr};
        platform::batchedEntryCall(batch.made == batch.raisingCall ? &allocateAndRaise : &allocateAndReturn, 1,
                                   plhs, 0, nullptr);
        batch.results[batch.made] = plhs[0];
    }
}

int raisingCall = 3;

void entryReadingABatchAfterwards(int, mxArray* plhs[], int, const mxArray*[]) {
    LaterBatch batch{raisingCall, {}, 0};
    const bool raised = platform::callEntryBatch(&runLaterBatch, &batch).raisedError.has_value();
    double sum = 0.0;
    for (int k = 0; k < batch.made; ++k) sum += mxGetPr(batch.results[k])[0];
    plhs[0] = mxCreateDoubleMatrix_700(1, 2, mxREAL);
    mxGetPr(plhs[0])[0] = raised ? 1.0 : 0.0;
    mxGetPr(plhs[0])[1] = sum;
}

TEST(EntryCall, BatchInsideACallHandsItsResultsToThatCall) {
    struct Case {
        int raisingCall;
        bool raised;
        double sum;  // of the results that the calls before the raising one handed over
    };
    for (const Case& c : {Case{3, false, 12.0}, Case{2, true, 8.0}, Case{1, true, 4.0}, Case{0, true, 0.0}}) {
        raisingCall = c.raisingCall;
        mxArray* plhs[1] = {nullptr};
        platform::EntryOutcome outcome = callEntry(&entryReadingABatchAfterwards, 1, plhs, 0, nullptr);
        ASSERT_FALSE(outcome.raisedError) << c.raisingCall;
        ASSERT_NE(plhs[0], nullptr) << c.raisingCall;
        EXPECT_EQ(mxGetPr(plhs[0])[0], c.raised ? 1.0 : 0.0) << c.raisingCall;
        EXPECT_EQ(mxGetPr(plhs[0])[1], c.sum) << c.raisingCall;
        EXPECT_EQ(liveCallocBytes(), 0u) << c.raisingCall;
        platform::destroyArray(plhs[0]);
    }
}

// An exception through an entry call, as a host callback's bad_alloc would
// pass through MEX code: the call ends as a raise ends it, and the thread is
// outside any call again.
void allocateAndThrow(int, mxArray* plhs[], int, const mxArray*[]) {
    mxCalloc(10, 8);
    plhs[0] = mxCreateDoubleMatrix_700(2, 2, mxREAL);
    throw std::runtime_error("thrown through the entry");
}

void runThrowingBatch(void* context) {
    mxArray** plhs = static_cast<mxArray**>(context);
    platform::batchedEntryCall(&allocateAndReturn, 1, plhs, 0, nullptr);
    platform::destroyArray(plhs[0]);
    plhs[0] = nullptr;
    platform::batchedEntryCall(&allocateAndThrow, 1, plhs, 0, nullptr);
}

TEST(EntryCallDeathTest, AnExceptionEndsTheCallItLeaves) {
    const std::function<void(mxArray**)> calls[] = {
        [](mxArray** plhs) { callEntry(&allocateAndThrow, 1, plhs, 0, nullptr); },
        [](mxArray** plhs) { platform::callEntryBatch(&runThrowingBatch, plhs); },
    };
    for (size_t k = 0; k < std::size(calls); ++k) {
        mxArray* plhs[1] = {nullptr};
        EXPECT_THROW(calls[k](plhs), std::runtime_error) << k;
        EXPECT_EQ(liveCallocBytes(), 0u) << k;
        if (k == 0) {
            EXPECT_EQ(plhs[0], nullptr);  // destroyed with the call, as after a raise
        }
        EXPECT_DEATH(mexErrMsgTxt("after the exception"), "mexErrMsgTxt outside a MEX call: after the exception")
            << k;
    }
}

TEST(EntryCallDeathTest, BatchedCallOutsideABatch) {
    mxArray* plhs[1] = {nullptr};
    EXPECT_DEATH(platform::batchedEntryCall(&allocateAndReturn, 1, plhs, 0, nullptr),
                 "batchedEntryCall outside callEntryBatch");
}

TEST(EntryCall, CallocOutsideACallLastsUntilReleased) {
    void* memory = mxCalloc(4, 8);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(liveCallocBytes(), 32u);
    mxArray* plhs[1] = {nullptr};
    callEntry(&allocateAndReturn, 1, plhs, 0, nullptr);
    platform::destroyArray(plhs[0]);
    EXPECT_EQ(liveCallocBytes(), 32u);  // a call releases only its own memory
    platform::releaseCallMemory();
    EXPECT_EQ(liveCallocBytes(), 0u);
}

TEST(EntryCallDeathTest, FatalOutsideACall) {
    EXPECT_DEATH(mexErrMsgTxt("no call to end"), "mexErrMsgTxt outside a MEX call: no call to end");
    EXPECT_DEATH(mxCalloc(SIZE_MAX / 2, 4), "mxCalloc: .*overflow");
}

TEST(EntryCall, ThreadsRaisingAtTheSameTimeGetTheirOwnText) {
    constexpr int rounds = 2000;
    std::barrier start(2);
    std::atomic<int> wrongTexts{0};
    std::atomic<int> leftoverBytes{0};
    auto run = [&](platform::MexFunction entry, const char* expected) {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) {
            platform::EntryOutcome outcome = callEntry(entry, 0, nullptr, 0, nullptr);
            if (!outcome.raisedError || *outcome.raisedError != expected) {
                ++wrongTexts;
            }
            if (liveCallocBytes() != 0) {
                ++leftoverBytes;
            }
        }
    };
    std::thread alpha(run, &raiseAlpha, "alpha");
    std::thread beta(run, &raiseBeta, "beta");
    alpha.join();
    beta.join();
    EXPECT_EQ(wrongTexts.load(), 0);
    EXPECT_EQ(leftoverBytes.load(), 0);
}

}  // namespace
