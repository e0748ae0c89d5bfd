#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <time.h>
#endif

#include "platform/win32/Win32.h"

using namespace std::chrono_literals;

namespace {

// A second thread enters only after the owner has left as often as it entered.
TEST(CriticalSection, OneThreadEntersAgainAndHoldsUntilTheLastLeave) {
    win32::CRITICAL_SECTION cs;
    win32::InitializeCriticalSection(&cs);
    win32::EnterCriticalSection(&cs);
    win32::EnterCriticalSection(&cs);  // a plain mutex would deadlock here
    std::atomic<bool> entered{false};
    std::thread other([&] {
        win32::CriticalSectionLock hold(cs);
        entered.store(true);
    });
    win32::LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load()) << "the first leave of two let another thread in";
    win32::LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(entered.load());
    win32::DeleteCriticalSection(&cs);
}

#if defined(__linux__)

// The classic inversion, on one processor: a low real-time thread holds the lock, a middle one spins,
// a high one waits for the lock. Without inheritance the holder never runs until the spinner ends;
// with it, the holder runs at the waiter's priority, finishes its hold and the waiter gets the lock
// while the spinner still spins.
struct InversionRun {
    win32::CRITICAL_SECTION cs;
    int cpu = 0;
    std::atomic<bool> held{false};
    std::atomic<bool> spinning{false};
    std::atomic<bool> spinEnded{false};
    std::atomic<bool> waiterIn{false};
    std::atomic<std::int64_t> waiterAsksAt{0};  // steady clock, nanoseconds; 0 until the waiter runs
    std::atomic<bool> spinEndedBeforeWaiterIn{true};
};

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void* Holder(void* arg) {
    auto& run = *static_cast<InversionRun*>(arg);
    win32::CriticalSectionLock hold(run.cs);
    run.held.store(true);
    // 20 ms of this thread's own processor time inside the hold, however often it is preempted.
    const double until = ThreadCpuMs() + 20.0;
    while (ThreadCpuMs() < until) {
    }
    return nullptr;
}

void* Spinner(void* arg) {
    auto& run = *static_cast<InversionRun*>(arg);
    run.spinning.store(true);
    // 600 ms from the moment the waiter asks for the lock: on a busy machine the thread that starts the
    // waiter may itself wait long for a processor. Ten seconds at most in all.
    const auto start = std::chrono::steady_clock::now();
    while (!run.waiterIn.load()) {
        const auto now = std::chrono::steady_clock::now();
        const std::int64_t asked = run.waiterAsksAt.load();
        if (asked != 0 && now.time_since_epoch() - std::chrono::nanoseconds(asked) > 600ms) break;
        if (now - start > 10s) break;
    }
    run.spinEnded.store(true);
    return nullptr;
}

void* Waiter(void* arg) {
    auto& run = *static_cast<InversionRun*>(arg);
    run.waiterAsksAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count());
    win32::CriticalSectionLock hold(run.cs);
    run.spinEndedBeforeWaiterIn.store(run.spinEnded.load());
    run.waiterIn.store(true);
    return nullptr;
}

// A thread at a real-time priority on the run's processor; 0 when the system refuses one.
int StartRealTime(pthread_t& thread, int priority, int cpu, void* (*body)(void*), InversionRun& run) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param param{};
    param.sched_priority = priority;
    pthread_attr_setschedparam(&attr, &param);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_attr_setaffinity_np(&attr, sizeof(set), &set);
    const int rc = pthread_create(&thread, &attr, body, &run);
    pthread_attr_destroy(&attr);
    return rc;
}

template <class Condition>
void WaitUntil(Condition done) {
    while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(CriticalSection, AHolderRunsAtItsRealTimeWaitersPriority) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
    InversionRun run;
    while (run.cpu < CPU_SETSIZE && !CPU_ISSET(run.cpu, &usable)) ++run.cpu;

    pthread_t holder{};
    pthread_t spinner{};
    pthread_t waiter{};
    if (StartRealTime(holder, 1, run.cpu, Holder, run) != 0) {
        GTEST_SKIP() << "this system gives the test no real-time threads (SCHED_FIFO), without which a lock's "
                        "priority inheritance cannot be seen";
    }
    WaitUntil([&] { return run.held.load(); });
    // A limit on real-time priorities (RLIMIT_RTPRIO) may allow the lowest and refuse the others.
    if (StartRealTime(spinner, 2, run.cpu, Spinner, run) != 0) {
        pthread_join(holder, nullptr);
        GTEST_SKIP() << "this system refuses a second real-time priority";
    }
    WaitUntil([&] { return run.spinning.load(); });
    if (StartRealTime(waiter, 3, run.cpu, Waiter, run) != 0) {
        pthread_join(spinner, nullptr);
        pthread_join(holder, nullptr);
        GTEST_SKIP() << "this system refuses a third real-time priority";
    }
    pthread_join(waiter, nullptr);
    pthread_join(spinner, nullptr);
    pthread_join(holder, nullptr);
    EXPECT_FALSE(run.spinEndedBeforeWaiterIn.load())
        << "the waiter got the lock only after a thread of lower priority stopped spinning: the holder did not "
           "inherit the waiter's priority";
}

#endif

}  // namespace
