#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32/Semaphore.h"

using namespace std::chrono_literals;

// A thread asleep on the semaphore is woken by a release from another thread, at once rather than when
// its wait runs out.
TEST(Semaphore, AReleaseWakesAThreadAsleepOnIt) {
    win32::Semaphore semaphore;
    std::atomic<bool> waiting{false};
    bool woken = false;
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        waiting.store(true);
        const auto start = std::chrono::steady_clock::now();
        woken = semaphore.try_acquire_for(8s);
        slept = std::chrono::steady_clock::now() - start;
    });
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // asleep by now
    semaphore.release();
    sleeper.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(slept, 4s) << "it slept until its wait ran out";
}

// Releases are counted: each is taken once, by a waiting thread or a later one, and a wait with none
// left ends when its time does.
TEST(Semaphore, CountsItsReleases) {
    win32::Semaphore semaphore;
    semaphore.release(2);
    EXPECT_TRUE(semaphore.try_acquire());
    semaphore.acquire();
    EXPECT_FALSE(semaphore.try_acquire());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.try_acquire_for(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    win32::Semaphore many;
    std::atomic<int> taken{0};
    std::thread a([&] { taken += many.try_acquire_for(8s) ? 1 : 0; });
    std::thread b([&] { taken += many.try_acquire_for(8s) ? 1 : 0; });
    many.release(2);
    a.join();
    b.join();
    EXPECT_EQ(taken.load(), 2);
    EXPECT_FALSE(many.try_acquire());
}
