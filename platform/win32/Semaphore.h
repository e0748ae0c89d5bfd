#pragma once
// A counting semaphore for waking sleeping threads. std::counting_semaphore is built on the runtime's
// futex-like waits, and some runtimes lose its wake-ups (with mingw-w64's winpthreads a thread blocked in
// acquire() was never woken by release()); a mutex with a condition variable works on every one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace win32 {

class Semaphore {
public:
    explicit Semaphore(std::size_t count = 0) : count_(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void release(std::size_t n = 1);  // [any]
    void acquire();                   // [any]
    [[nodiscard]] bool try_acquire();  // [any]

    // False when the time passed with nothing released.
    template <class Rep, class Period>
    [[nodiscard]] bool try_acquire_for(const std::chrono::duration<Rep, Period>& wait) {  // [any]
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::nanoseconds>(wait);
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return count_ > 0; })) return false;
        --count_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_;
};

}  // namespace win32
