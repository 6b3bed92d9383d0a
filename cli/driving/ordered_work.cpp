/*
 * The calling thread fills slots, queues them for the workers and waits for each in turn before
 * committing it, so fill and commit never run at the same time. Slots form a ring and come round
 * again only after their commit. The queue, the posted tasks and each slot's finished mark and
 * error are shared under one mutex, which is let go while work runs.
 */
#include "driving/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace drive {
namespace {

class WorkerThreads final : public OrderedWorkLater {
public:
    WorkerThreads(unsigned workers, std::size_t slots, const OrderedWorkSteps& steps)
        : steps_(steps), finished_(slots, 0), errors_(slots) {
        threads_.reserve(workers);
        // The destructor does not run for an object whose constructor throws, and destroying a
        // thread that was not joined ends the program, so the threads are stopped here.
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
            // The mark is still 1 from the slot's previous item; left so, awaitFinished would
            // return before the new work was done.
            finished_[slot] = 0;
            errors_[slot] = nullptr;
            queue_.push_back(slot);
        }
        workAvailable_.notify_one();
    }

    void post(std::size_t slot, std::function<void(unsigned worker)> task) override {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back({slot, std::move(task)});
        }
        workAvailable_.notify_one();
        // The committing thread may be waiting for that very item.
        workFinished_.notify_one();
    }

    void finish(std::size_t slot, std::exception_ptr error) override {
        {
            const std::lock_guard lock(mutex_);
            finished_[slot] = 1;
            errors_[slot] = error;
        }
        // Only the committing thread waits for finished work.
        workFinished_.notify_one();
    }

    // Waits for the slot's work, running the task that finishes it if no
    // worker has taken it yet (any other would delay the commit); rethrows
    // what the work threw.
    void awaitFinished(std::size_t slot) {
        std::exception_ptr error;
        std::unique_lock lock(mutex_);
        const auto posted = [&] {
            return std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& task) { return task.slot == slot; });
        };
        while (true) {
            workFinished_.wait(lock, [&] { return finished_[slot] != 0 || posted() != tasks_.end(); });
            if (finished_[slot] != 0) break;
            const auto found = posted();
            // Taken out before the lock is let go, since workers may change the deque meanwhile;
            // the task must run unlocked, as finish takes the same mutex.
            std::function<void(unsigned)> task = std::move(found->run);
            tasks_.erase(found);
            lock.unlock();
            // With 4 workers this index is 4, so whatever a task picks by worker needs 5 places.
            task(static_cast<unsigned>(threads_.size()));
            lock.lock();
        }
        error = errors_[slot];
        lock.unlock();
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
            std::function<void(unsigned)> task;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || !tasks_.empty() || !queue_.empty(); });
                // Tested before the queues, so items and tasks not yet begun are dropped when the
                // threads are stopped.
                if (stopping_) return;
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front().run);
                    tasks_.pop_front();
                } else {
                    slot = queue_.front();
                    queue_.pop_front();
                }
            }
            // Run outside the try below: a task reports its own error through finish, and an
            // exception out of it would end the program.
            if (task) {
                task(worker);
                continue;
            }
            try {
                if (steps_.workLater) {
                    steps_.workLater(worker, slot, *this);
                    // No finish here, since the item may still have posted tasks to run.
                    continue;
                }
                steps_.work(worker, slot);
            } catch (...) {
                finish(slot, std::current_exception());
                continue;
            }
            finish(slot, nullptr);
        }
    }

    const OrderedWorkSteps& steps_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workFinished_;
    std::deque<std::size_t> queue_;
    struct Task {
        std::size_t slot = 0;  // the item it finishes
        std::function<void(unsigned)> run;
    };
    std::deque<Task> tasks_;  // ahead of the queue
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
    while (true) {
        // With 3 slots, item 5 (from 0) goes to slot 2 and is filled only once 3 items are
        // committed, among them item 2, which held that slot.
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
}

}  // namespace drive
