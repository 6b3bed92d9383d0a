// Instances in threads of their own, each with its own record, all started
// together: every thread's outputs equal, bit for bit, those of the same
// instance run alone.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "instance_run.h"

namespace {

constexpr int threadCount = 8;
constexpr int steps = 4000;

TEST(ThreadedInstances, EachThreadMatchesItsInstanceAlone) {
    const auto& table = instances::configs();
    std::vector<std::vector<uint64_t>> references;
    for (const auto& config : table) references.push_back(instances::aloneOutputs(config, steps));

    std::vector<std::vector<uint64_t>> results(threadCount);
    std::vector<int> started(threadCount, 0);  // one element per thread, no shared bits
    std::latch ready(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                instances::InstanceRun run(table[t % table.size()]);
                ready.arrive_and_wait();  // the calls of all threads overlap from the start
                started[t] = run.start();
                for (int k = 0; started[t] && k < steps; ++k) run.step();
                results[t] = run.outputBits();
            });
        }
    }
    for (int t = 0; t < threadCount; ++t) {
        ASSERT_TRUE(started[t]) << "thread " << t;
        EXPECT_EQ(results[t], references[t % table.size()]) << "thread " << t;
    }
}

}  // namespace
