// A million command-line sizes calls through the loaded MEX file: every
// call's mxCalloc memory is back when the call returns, and the process does
// not grow between the hundred-thousandth call and the last. The calls
// rotate through the three ways a sizes call ends (declaring, refusing the
// parameters, raising an argument error), since each frees differently.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "mex_arrays.h"
#include "mex_entry.h"
#include "mex_loader.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELMARO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMARO_ASAN 1
#endif
#endif

#ifdef PELMARO_ASAN
// The quarantine of freed blocks would otherwise grow the resident set for
// the first 256 MiB of frees; a small one still catches use after free in
// the few calls that follow a free.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

using platform::ArrayPtr;

constexpr size_t callCount = 1000000;
constexpr size_t settledAfter = callCount / 10;
// The allocator may round its heap up by a few pages; a leak of even one
// small block per call would exceed this many times over.
constexpr long residentPageSlack = 64;

long residentPages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident;
}

enum class Outcome { declares, refuses, raises };

struct CallKind {
    Outcome outcome;
    std::vector<const mxArray*> prhs;
};

class SizesCallMemory : public ::testing::Test {
protected:
    SizesCallMemory() : module_(MEX_FILE_PATH) {
        const std::array<double, 12> values{2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0};
        for (double value : values) passing_.push_back(keep(platform::makeDoubleScalar(value)));
        const mxArray* empty = keep(platform::makeEmptyDouble());
        const mxArray* flagZero = keep(platform::makeDoubleScalar(0.0));
        const mxArray* flagOne = keep(platform::makeDoubleScalar(1.0));
        const mxArray* notScalar = keep(platform::makeDoubleMatrix(1, 2, {1, 2}));

        std::vector<const mxArray*> declares{empty, empty, empty, flagZero};
        declares.insert(declares.end(), passing_.begin(), passing_.end());
        std::vector<const mxArray*> refuses = declares;
        refuses[4 + 7] = notScalar;
        std::vector<const mxArray*> raises = declares;
        raises[3] = flagOne;
        kinds_ = {{Outcome::declares, declares}, {Outcome::refuses, refuses}, {Outcome::raises, raises}};
    }

    const mxArray* keep(ArrayPtr array) {
        owned_.push_back(std::move(array));
        return owned_.back().get();
    }

    platform::MexModule module_;
    std::vector<ArrayPtr> owned_;
    std::vector<const mxArray*> passing_;
    std::vector<CallKind> kinds_;
};

TEST_F(SizesCallMemory, StaysFlatOverManyCalls) {
    long settledPages = 0;
    size_t leakingCalls = 0;
    size_t wrongOutcomes = 0;
    for (size_t call = 0; call < callCount; ++call) {
        if (call == settledAfter) settledPages = residentPages();
        CallKind& kind = kinds_[call % kinds_.size()];
        mxArray* plhs[1] = {nullptr};
        const platform::EntryOutcome outcome = platform::callEntry(
            module_.entry(), 1, plhs, static_cast<int>(kind.prhs.size()), kind.prhs.data());
        const bool raised = outcome.raisedError.has_value();
        if (raised != (kind.outcome == Outcome::raises) || raised == (plhs[0] != nullptr)) ++wrongOutcomes;
        platform::destroyArray(plhs[0]);
        if (platform::liveCallocBytes() != 0) ++leakingCalls;
    }
    const long finalPages = residentPages();

    EXPECT_EQ(wrongOutcomes, 0u);
    EXPECT_EQ(leakingCalls, 0u) << "calls after which mxCalloc memory was still held";
    EXPECT_LE(finalPages - settledPages, residentPageSlack)
        << "resident pages grew from " << settledPages << " at call " << settledAfter << " to "
        << finalPages << " at call " << callCount;
}

}  // namespace
