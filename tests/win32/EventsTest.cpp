/*
 * Checks how the win32 layer's events behave: a manual-reset event keeps its signal through waits
 * until it is reset, calls on a closed handle fail, and a blocked wait ends when another thread
 * closes or signals the handle. The tests share nothing; each makes its own event, unsignalled at
 * first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win32/Win32.h"

using namespace win32;

TEST(Events, ManualResetStaysSignalledUntilReset) {
    HANDLE e = CreateEvent(true, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // A second wait succeeds too, because waiting on a manual-reset event does not use up its
    // signal.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
}

TEST(Events, WaitOnClosedHandleFails) {
    HANDLE e = CreateEvent(true, false);
    ASSERT_TRUE(CloseHandle(e));
    EXPECT_EQ(WaitForSingleObject(e, 50), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(ResetEvent(e));
    EXPECT_FALSE(CloseHandle(e));
}

TEST(Events, WaitInProgressFailsWhenHandleIsClosed) {
    HANDLE e = CreateEvent(true, false);
    DWORD result = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { result = WaitForSingleObject(e, INFINITE); });
    // Lets the waiter block first; otherwise this would only repeat the wait on a handle already
    // closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseHandle(e);
    waiter.join();
    EXPECT_EQ(result, WAIT_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Events, SignalWakesWaiterOnOtherThread) {
    HANDLE e = CreateEvent(true, false);
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForSingleObject(e, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetEvent(e);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(e);
}
