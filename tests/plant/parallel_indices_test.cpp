// Work spread over threads fails as one thread would: with the failure of
// the lowest failing index, however the threads' timing falls, and with
// every index below it done.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel_indices.h"

namespace {

using namespace std::chrono_literals;

// Index 3 fails late, index 30 at once: on several threads 30 fails first
// in time, and still 3 is the failure reported.
class SlowLowFailure {
public:
    explicit SlowLowFailure(std::vector<std::atomic<bool>>& done) : done_(done) {}
    void run(std::size_t index) {
        if (index == 3) {
            std::this_thread::sleep_for(150ms);
            throw std::runtime_error("index 3");
        }
        if (index == 30) throw std::runtime_error("index 30");
        std::this_thread::sleep_for(1ms);
        done_[index] = true;
    }

private:
    std::vector<std::atomic<bool>>& done_;
};

TEST(ParallelIndices, TheLowestFailingIndexIsReportedWhateverFailsFirst) {
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::vector<std::atomic<bool>> done(40);
        std::string message;
        try {
            drive::forEachIndexInParallel(done.size(), threads, [&] { return std::make_unique<SlowLowFailure>(done); });
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "index 3") << threads << " threads";
        for (std::size_t index = 0; index < 3; ++index) EXPECT_TRUE(done[index]) << index << ", " << threads;
    }
}

}  // namespace
