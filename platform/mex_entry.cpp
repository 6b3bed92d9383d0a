// The MEX entry call, its error exit, mxCalloc and the arrays that MEX code
// creates: the parts of the stand-in that keep per-thread state.
//
// The hot path (an entry call that neither allocates nor raises) touches
// only a trivially destructible thread_local and does one sigsetjmp, or none
// when it is one of a batch.
#include "mex_entry.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "mx_array_impl.h"

namespace platform {
namespace {

[[noreturn]] __attribute__((format(printf, 1, 2))) void fatal(const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// One entry call in progress on this thread. Trivial on purpose: it lives in
// callEntry's frame across the sigsetjmp, and nothing in it changes between
// the sigsetjmp and a siglongjmp back to it.
struct CallFrame {
    sigjmp_buf exit;
    CallFrame* outer;
    size_t callocMark;  // allocation and array counts when the call began
    size_t arrayMark;
    int nlhs;
    mxArray** plhs;
    bool batch;  // the exit of callEntryBatch, around many calls
    size_t enclosingBatchMark;  // batch only: ThreadState::batchCallMark when it began
};

struct Allocation {
    void* pointer;
    size_t bytes;
};

void ensureThreadCleanup();

// A growable list without constructor or destructor, so that the thread's
// state needs no TLS guard; its buffer is freed at thread exit.
template <class T>
struct TrivialList {
    T* items;
    size_t count;
    size_t capacity;

    void push(T item) noexcept {
        if (count == capacity) {
            grow();
        }
        items[count++] = item;
    }

    void grow() noexcept {
        if (items == nullptr) {
            ensureThreadCleanup();
        }
        const size_t newCapacity = capacity == 0 ? 16 : capacity * 2;
        void* grown = std::realloc(items, newCapacity * sizeof(T));
        if (grown == nullptr) {
            fatal("MEX platform: out of memory");
        }
        items = static_cast<T*>(grown);
        capacity = newCapacity;
    }
};

struct ThreadState {
    CallFrame* frame;  // innermost entry call, null outside any
    TrivialList<Allocation> callocs;
    size_t callocBytes;
    TrivialList<mxArray*> arrays;  // arrays created during entry calls
    // In a batch, where the arrays begin that no batched call has handed
    // over yet: the running call's start, or between calls the last one's
    // end. Kept here rather than in the batch's frame, which must not change
    // between its sigsetjmp and a siglongjmp back to it.
    size_t batchCallMark;
};

// Initial-exec: mexplatform is a dependency of the executable, loaded at
// start, so its TLS is static and an access is one %fs-relative load
// instead of a __tls_get_addr call (the entry call is in the hot path).
__attribute__((tls_model("initial-exec"))) thread_local ThreadState state{};

// The text of the last error raised on this thread; only touched on errors.
std::string& raisedText() {
    thread_local std::string text;
    return text;
}

void freeCallocsFrom(size_t first) noexcept {
    for (size_t i = first; i < state.callocs.count; ++i) {
        state.callocBytes -= state.callocs.items[i].bytes;
        std::free(state.callocs.items[i].pointer);
    }
    state.callocs.count = first;
}

struct ThreadCleanup {
    ThreadCleanup() = default;
    ThreadCleanup(const ThreadCleanup&) = delete;
    ThreadCleanup& operator=(const ThreadCleanup&) = delete;
    ~ThreadCleanup() {
        freeCallocsFrom(0);
        for (size_t i = 0; i < state.arrays.count; ++i) {
            delete state.arrays.items[i];
        }
        std::free(state.callocs.items);
        std::free(state.arrays.items);
        state.callocs = {};
        state.arrays = {};
    }
};

void ensureThreadCleanup() {
    thread_local ThreadCleanup cleanup;
    (void)cleanup;
}

bool isOutput(const CallFrame& frame, const mxArray* array) {
    if (frame.plhs == nullptr) {
        return false;
    }
    const int checked = frame.nlhs < 1 ? 1 : frame.nlhs;
    for (int i = 0; i < checked; ++i) {
        if (frame.plhs[i] == array) {
            return true;
        }
    }
    return false;
}

// Releases what the call that `frame` stands for left behind: its mxCalloc
// memory, and its arrays (outputs handed over unless `raised`).
__attribute__((noinline)) void releaseCallResources(const CallFrame& frame, bool raised) noexcept {
    if (state.callocs.count > frame.callocMark) {
        freeCallocsFrom(frame.callocMark);
    }
    if (state.arrays.count > frame.arrayMark) {
        size_t kept = frame.arrayMark;
        for (size_t i = frame.arrayMark; i < state.arrays.count; ++i) {
            mxArray* array = state.arrays.items[i];
            if (!raised && isOutput(frame, array)) {
                // Handed over; within an outer call it stays a temporary of that call.
                if (frame.outer != nullptr) {
                    state.arrays.items[kept++] = array;
                }
                continue;
            }
            if (raised && frame.plhs != nullptr) {
                const int checked = frame.nlhs < 1 ? 1 : frame.nlhs;
                for (int k = 0; k < checked; ++k) {
                    if (frame.plhs[k] == array) {
                        frame.plhs[k] = nullptr;
                    }
                }
            }
            delete array;
        }
        state.arrays.count = kept;
    }
}

inline void endCall(const CallFrame& frame, bool raised) noexcept {
    state.frame = frame.outer;
    if (state.callocs.count > frame.callocMark || state.arrays.count > frame.arrayMark) {
        releaseCallResources(frame, raised);
    }
}

__attribute__((noinline)) EntryOutcome endRaisedCall(const CallFrame& frame) {
    endCall(frame, true);
    return EntryOutcome{std::move(raisedText())};
}

// The end of a batch. Alone, it releases what its calls left behind: the
// arrays that `calls` made itself and, on a raise, the failing call's.
// Inside an outer call, what the batch's calls handed over stays a
// temporary of that call, as a nested callEntry's outputs do, so a raise
// releases only the arrays from the last hand-over on, and a normal end
// none.
__attribute__((noinline)) void endBatch(const CallFrame& batch, bool raised) noexcept {
    CallFrame released;
    released.outer = batch.outer;
    released.callocMark = batch.callocMark;
    released.arrayMark = batch.outer == nullptr ? batch.arrayMark : raised ? state.batchCallMark : state.arrays.count;
    released.nlhs = 0;
    released.plhs = nullptr;
    released.batch = false;
    state.batchCallMark = batch.enclosingBatchMark;
    endCall(released, raised);
}

__attribute__((noinline)) EntryOutcome endRaisedBatch(const CallFrame& batch) {
    endBatch(batch, true);
    return EntryOutcome{std::move(raisedText())};
}

__attribute__((noinline)) void keepRaisedText(const char* message) {
    raisedText().assign(message != nullptr ? message : "");
}

}  // namespace

namespace detail {

void forgetTrackedArray(const mxArray* array) noexcept {
    for (size_t i = state.arrays.count; i-- > 0;) {
        if (state.arrays.items[i] == array) {
            for (size_t k = i + 1; k < state.arrays.count; ++k) {
                state.arrays.items[k - 1] = state.arrays.items[k];
            }
            --state.arrays.count;
            return;
        }
    }
}

}  // namespace detail

EntryOutcome callEntry(MexFunction entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    CallFrame frame;
    frame.outer = state.frame;
    frame.callocMark = state.callocs.count;
    frame.arrayMark = state.arrays.count;
    frame.nlhs = nlhs;
    frame.plhs = plhs;
    frame.batch = false;
    state.frame = &frame;
    if (sigsetjmp(frame.exit, 0) != 0) {
        return endRaisedCall(frame);
    }
    try {
        entry(nlhs, plhs, nrhs, prhs);
    } catch (...) {
        // An exception (a host callback's bad_alloc, say) ends the call as a
        // raise would, so that the thread is no longer inside it.
        endCall(frame, true);
        throw;
    }
    endCall(frame, false);
    return EntryOutcome{};
}

EntryOutcome callEntryBatch(void (*calls)(void* context), void* context) {
    // The frame's fields stay as set here until the batch ends: each batched
    // call describes itself in a frame of its own (see batchedEntryCall), so
    // nothing that the siglongjmp comes back to has changed meanwhile. Those
    // per-call frames are gone after a raise; what the batch releases then
    // is endBatch's to decide.
    CallFrame frame;
    frame.outer = state.frame;
    frame.callocMark = state.callocs.count;
    frame.arrayMark = state.arrays.count;
    frame.nlhs = 0;
    frame.plhs = nullptr;
    frame.batch = true;
    frame.enclosingBatchMark = state.batchCallMark;
    state.batchCallMark = frame.arrayMark;
    state.frame = &frame;
    if (sigsetjmp(frame.exit, 0) != 0) {
        return endRaisedBatch(frame);
    }
    try {
        calls(context);
    } catch (...) {
        endBatch(frame, true);
        throw;
    }
    endBatch(frame, false);
    return EntryOutcome{};
}

void batchedEntryCall(MexFunction entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const CallFrame* batch = state.frame;
    if (batch == nullptr || !batch->batch) {
        fatal("MEX platform: batchedEntryCall outside callEntryBatch");
    }
    // Marked at this call, not at the batch: inside an outer call the earlier
    // calls' outputs stay tracked above the batch's marks, and they are not
    // this call's to release.
    const size_t callocMark = state.callocs.count;
    const size_t arrayMark = state.arrays.count;
    state.batchCallMark = arrayMark;
    entry(nlhs, plhs, nrhs, prhs);
    if (state.callocs.count > callocMark || state.arrays.count > arrayMark) [[unlikely]] {
        // What this one call left behind, released as callEntry would; its
        // outputs go to the caller unless the batch runs inside an outer call.
        CallFrame call;
        call.outer = batch->outer;
        call.callocMark = callocMark;
        call.arrayMark = arrayMark;
        call.nlhs = nlhs;
        call.plhs = plhs;
        call.batch = false;
        releaseCallResources(call, false);
    }
    state.batchCallMark = state.arrays.count;
}

size_t liveCallocBytes() { return state.callocBytes; }

void releaseCallMemory() { freeCallocsFrom(0); }

}  // namespace platform

// ---- The C operations a MEX file imports -------------------------------

extern "C" {

void* mxCalloc(size_t count, size_t elementSize) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, elementSize, &bytes)) {
        platform::fatal("mxCalloc: %zu elements of %zu bytes exceed the address space (size overflow)",
                        count, elementSize);
    }
    void* memory = std::calloc(count, elementSize);
    if (memory == nullptr) {
        if (bytes == 0) {
            return nullptr;
        }
        platform::fatal("mxCalloc: out of memory allocating %zu bytes", bytes);
    }
    platform::state.callocs.push({memory, bytes});
    platform::state.callocBytes += bytes;
    return memory;
}

mxArray* mxCreateDoubleMatrix_700(size_t rows, size_t columns, mxComplexity complexity) {
    mxArray* array = platform::detail::tryCreateDoubleMatrix(rows, columns, complexity != mxREAL);
    if (array == nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "Out of memory: cannot create a %zu-by-%zu double array.", rows,
                      columns);
        mexErrMsgTxt(text);
    }
    if (platform::state.frame != nullptr) {
        platform::state.arrays.push(array);
    }
    return array;
}

void mexErrMsgTxt(const char* message) {
    platform::CallFrame* frame = platform::state.frame;
    if (frame == nullptr) {
        platform::fatal("mexErrMsgTxt outside a MEX call: %s", message != nullptr ? message : "");
    }
    platform::keepRaisedText(message);
    siglongjmp(frame->exit, 1);
}

}  // extern "C"
