// The ordered work of the chunked runs: items committed in their order
// whatever order the workers finish in, no more in flight than there are
// slots, and the first failure in order stops the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "driving/ordered_work.h"

namespace {

using drive::OrderedWorkLater;
using drive::runOrderedWork;

struct Slot {
    int item = -1;
    int result = 0;
};

// Work that takes longer for earlier items, so that later ones finish first.
void slowFirst(Slot& slot) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 * ((slot.item % 4) == 0 ? 3 : 0)));
    slot.result = slot.item * slot.item;
}

TEST(OrderedWork, CommitsInOrderWithBoundedSlots) {
    for (const unsigned workers : {1u, 3u, 8u}) {
        std::vector<Slot> slots(5);
        int next = 0;
        int inFlight = 0;
        int mostInFlight = 0;
        std::vector<int> committed;
        std::atomic<int> usedWorkers{0};
        runOrderedWork(workers, slots.size(),
                       {[&](std::size_t slot) {
                            if (next == 100) return false;
                            slots[slot].item = next++;
                            mostInFlight = std::max(mostInFlight, ++inFlight);
                            return true;
                        },
                        [&](unsigned worker, std::size_t slot) {
                            if (worker >= workers) usedWorkers = -1000;
                            ++usedWorkers;
                            slowFirst(slots[slot]);
                        },
                        [&](std::size_t slot) {
                            --inFlight;
                            committed.push_back(slots[slot].result);
                        },
                        {}});
        ASSERT_EQ(committed.size(), 100u) << workers;
        for (int k = 0; k < 100; ++k) EXPECT_EQ(committed[static_cast<std::size_t>(k)], k * k) << workers;
        EXPECT_LE(mostInFlight, 5);
        EXPECT_EQ(usedWorkers.load(), 100);
    }
}

TEST(OrderedWork, FirstFailureInOrderWinsAndStopsTheRest) {
    std::vector<Slot> slots(6);
    int next = 0;
    int committed = 0;
    const auto run = [&](int failingCommit, int failingWork) {
        next = 0;
        committed = 0;
        runOrderedWork(4, slots.size(),
                       {[&](std::size_t slot) {
                            if (next == 1000) return false;
                            slots[slot].item = next++;
                            return true;
                        },
                        [&](unsigned, std::size_t slot) {
                            // The failing item takes its time: the items
                            // after it are done first.
                            if (slots[slot].item == failingWork) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                throw std::runtime_error("work " + std::to_string(slots[slot].item));
                            }
                            if (slots[slot].item > failingWork) throw std::runtime_error("a later item's failure");
                        },
                        [&](std::size_t slot) {
                            if (slots[slot].item == failingCommit) throw std::runtime_error("commit");
                            ++committed;
                        },
                        {}});
    };
    try {
        run(1000, 40);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "work 40");
    }
    EXPECT_EQ(committed, 40);
    EXPECT_LE(next, 40 + 6);  // nothing filled beyond the slots in flight

    EXPECT_THROW(run(17, 1000), std::runtime_error);
    EXPECT_EQ(committed, 17);
    EXPECT_LE(next, 17 + 6);
}

// Work finished later by tasks it posts: the tasks come before new items,
// the items are committed in order all the same, and a task's error comes
// at its item's turn.
TEST(OrderedWork, WorkFinishedLaterByItsTasks) {
    std::vector<Slot> slots(4);
    int next = 0;
    std::vector<int> committed;
    const auto run = [&](int failing) {
        next = 0;
        committed.clear();
        runOrderedWork(3, slots.size(),
                       {[&](std::size_t slot) {
                            if (next == 50) return false;
                            slots[slot].item = next++;
                            return true;
                        },
                        {},
                        [&](std::size_t slot) { committed.push_back(slots[slot].result); },
                        [&](unsigned, std::size_t slot, OrderedWorkLater& later) {
                            later.post(slot, [&, slot](unsigned) {
                                std::exception_ptr error;
                                if (slots[slot].item == failing) {
                                    error = std::make_exception_ptr(std::runtime_error("task " + std::to_string(failing)));
                                }
                                slots[slot].result = 2 * slots[slot].item;
                                later.finish(slot, error);
                            });
                        }});
    };
    run(-1);
    ASSERT_EQ(committed.size(), 50u);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(committed[static_cast<std::size_t>(k)], 2 * k);
    try {
        run(20);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 20");
    }
    EXPECT_EQ(committed.size(), 20u);
}

// The one worker holds its item until the item's task has run: only the
// committing thread, waiting for that item, can run it, as the worker
// after the last. Without that the run would never end.
TEST(OrderedWork, CommittingThreadRunsTasksWhileItWaits) {
    std::vector<Slot> slots(2);
    int next = 0;
    std::vector<unsigned> taskWorkers;
    runOrderedWork(1, slots.size(),
                   {[&](std::size_t slot) {
                        if (next == 3) return false;
                        slots[slot].item = next++;
                        return true;
                    },
                    {},
                    [](std::size_t) {},
                    [&](unsigned, std::size_t slot, OrderedWorkLater& later) {
                        std::atomic<bool> ran = false;
                        later.post(slot, [&](unsigned worker) {
                            taskWorkers.push_back(worker);
                            ran = true;
                        });
                        while (!ran) std::this_thread::yield();
                        later.finish(slot);
                    }});
    EXPECT_EQ(taskWorkers, (std::vector<unsigned>{1, 1, 1}));
}

}  // namespace
