// Work on the indices 0..count-1 spread over threads, each thread with a
// worker of its own made in that thread (a block instance and solver memory
// are not shared). The indices are handed out one at a time from a shared
// counter, so the load balances itself; as long as the work for an index
// depends on the index alone, the results do not depend on the number of
// threads or on their timing. When work fails, no index above the failing
// one is started, every index below it runs to the end, and the failure of
// the lowest failing index is rethrown: the same one for every thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace drive {

// The threads that forEachIndexInParallel runs for `count` indices when
// offered `threads`: never more than there are indices, and at least one.
inline unsigned threadsForIndices(std::size_t count, unsigned threads) {
    return std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1))));
}

// makeWorker() returns a std::unique_ptr to an object with run(index); the
// workers are handed back once every thread has finished.
template <class MakeWorker>
auto forEachIndexInParallel(std::size_t count, unsigned threads, MakeWorker makeWorker) {
    using WorkerPointer = decltype(makeWorker());
    threads = threadsForIndices(count, threads);
    std::vector<WorkerPointer> workers(threads);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> stopAt{std::numeric_limits<std::size_t>::max()};
    std::mutex failureLock;
    std::size_t failedIndex = std::numeric_limits<std::size_t>::max();
    std::exception_ptr failure;

    const auto fail = [&](std::size_t index) {
        const std::lock_guard<std::mutex> lock(failureLock);
        if (index < failedIndex) {
            failedIndex = index;
            failure = std::current_exception();
        }
        std::size_t current = stopAt.load();
        while (index < current && !stopAt.compare_exchange_weak(current, index)) {
        }
    };
    const auto work = [&](unsigned thread) {
        std::size_t index = 0;
        try {
            workers[thread] = makeWorker();
        } catch (...) {
            fail(0);  // a worker that cannot be made fails from the first index on
            return;
        }
        while ((index = next.fetch_add(1)) < count && index < stopAt.load()) {
            try {
                workers[thread]->run(index);
            } catch (...) {
                fail(index);
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned thread = 1; thread < threads; ++thread) pool.emplace_back(work, thread);
        work(0);
    }
    if (failure) std::rethrow_exception(failure);
    return workers;
}

}  // namespace drive
