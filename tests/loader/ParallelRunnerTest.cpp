// The reader's worker threads: every item once per loop, loops back to back and after a pause (when the
// workers have gone to sleep), fewer threads than the group has, and a failing item.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dmusic/loader/ParallelRunner.h"

namespace dmusic::engine::smf {
namespace {

struct LoopCase {
    const char* name;
    unsigned threads;
    unsigned use;
    std::size_t count;
};

class RunnerLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(RunnerLoop, CallsEveryItemOnce) {
    const auto& c = GetParam();
    ParallelRunner runner(c.threads);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> calls(c.count);
        runner.forEach(c.count, [&](std::size_t i) { calls[i].fetch_add(1); }, c.use);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(calls[i].load(), 1) << "round " << round << " item " << i;
        // Now and then a pause long enough for the workers to fall asleep.
        if (round % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, RunnerLoop, ::testing::Values(
    LoopCase{"OneThread", 1, ~0u, 100},
    LoopCase{"AllThreads", 4, ~0u, 1000},
    LoopCase{"FewerThanTheGroup", 6, 2, 333},
    LoopCase{"FewerItemsThanThreads", 8, ~0u, 3},
    LoopCase{"SingleItem", 4, ~0u, 1},
    LoopCase{"NoItems", 4, ~0u, 0}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(Runner, ItemsRunOnSeveralThreads) {
    ParallelRunner runner(4);
    ASSERT_GT(runner.threads(), 1u);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    runner.forEach(64, [&](std::size_t) {
        const int now = inside.fetch_add(1) + 1;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside.fetch_sub(1);
    });
    EXPECT_GT(most.load(), 1);
}

// Each slot is one thread's: below slots(use), never in two threads at once, and always the same thread.
TEST_P(RunnerLoop, EachSlotIsOneThreadsAlone) {
    const auto& c = GetParam();
    ParallelRunner runner(c.threads);
    const unsigned slots = runner.slots(c.use);
    std::vector<std::atomic<int>> inside(slots);
    std::vector<std::thread::id> owner(slots);
    std::atomic<int> wrong{0};
    for (int round = 0; round < 20; ++round) {
        runner.forEachOnSlots(c.count, [&](std::size_t, unsigned slot) {
            if (slot >= slots) {
                wrong.fetch_add(1);
                return;
            }
            if (inside[slot].fetch_add(1) != 0) wrong.fetch_add(1);
            if (owner[slot] == std::thread::id()) owner[slot] = std::this_thread::get_id();
            if (owner[slot] != std::this_thread::get_id()) wrong.fetch_add(1);
            std::this_thread::yield();
            inside[slot].fetch_sub(1);
        }, c.use);
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Runner, FailingItemIsRethrownAndTheRunnerStaysUsable) {
    ParallelRunner runner(4);
    std::atomic<int> calls{0};
    EXPECT_THROW(runner.forEach(200, [&](std::size_t i) {
        calls.fetch_add(1);
        if (i == 7) throw std::runtime_error("item 7");
    }), std::runtime_error);
    EXPECT_LE(calls.load(), 200);
    std::atomic<int> after{0};
    runner.forEach(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

}  // namespace
}  // namespace dmusic::engine::smf
