#include "driving/ordered_work.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace drive {
namespace {

class WorkerThreads {
public:
    WorkerThreads(unsigned workers, std::size_t slots, const OrderedWorkSteps& steps)
        : steps_(steps), finished_(slots, 0), errors_(slots) {
        threads_.reserve(workers);
        try {
            for (unsigned worker = 0; worker < workers; ++worker) {
                threads_.emplace_back([this, worker] { serve(worker); });
            }
        } catch (...) {
            stop();  // the system refused a thread: end those already running
            throw;
        }
    }
    ~WorkerThreads() { stop(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void hand(std::size_t slot) {
        {
            const std::lock_guard lock(mutex_);
            finished_[slot] = 0;
            errors_[slot] = nullptr;
            queue_.push_back(slot);
        }
        workAvailable_.notify_one();
    }

    // Waits for the slot's work; rethrows what the work threw.
    void awaitFinished(std::size_t slot) {
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            workFinished_.wait(lock, [&] { return finished_[slot] != 0; });
            error = errors_[slot];
        }
        if (error) std::rethrow_exception(error);
    }

private:
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    void serve(unsigned worker) {
        while (true) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                slot = queue_.front();
                queue_.pop_front();
            }
            std::exception_ptr error;
            try {
                steps_.work(worker, slot);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                finished_[slot] = 1;
                errors_[slot] = error;
            }
            // Only the committing thread waits for finished work.
            workFinished_.notify_one();
        }
    }

    const OrderedWorkSteps& steps_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workFinished_;
    std::deque<std::size_t> queue_;
    std::vector<char> finished_;
    std::vector<std::exception_ptr> errors_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last: started once the rest is in place
};

}  // namespace

void runOrderedWork(unsigned workers, std::size_t slots, const OrderedWorkSteps& steps) {
    WorkerThreads threads(workers, slots, steps);
    std::size_t filled = 0;
    std::size_t committed = 0;
    bool exhausted = false;
    try {
        while (true) {
            while (!exhausted && filled - committed < slots) {
                const std::size_t slot = filled % slots;
                if (!steps.fill(slot)) {
                    exhausted = true;
                    break;
                }
                threads.hand(slot);
                ++filled;
            }
            if (committed == filled) return;
            const std::size_t slot = committed % slots;
            threads.awaitFinished(slot);
            steps.commit(slot);
            ++committed;
        }
    } catch (...) {
        if (steps.abandon) steps.abandon();
        throw;
    }
}

}  // namespace drive
