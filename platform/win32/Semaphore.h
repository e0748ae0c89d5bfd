#pragma once
// A counting semaphore for waking sleeping threads, on the system's own semaphore: posting takes no lock,
// so a thread of ordinary priority that wakes the real-time scheduler never holds something it then
// waits for. std::counting_semaphore is not used: some runtimes lose its wake-ups (with mingw-w64's
// winpthreads a thread blocked in acquire() was never woken by release()).

#include <chrono>
#include <cstddef>

#if defined(_WIN32)
// The semaphore object's handle is held as a plain pointer: this header includes no Windows header.
#elif defined(__linux__)
#include <semaphore.h>
#else
#include <semaphore>
#endif

namespace win32 {

class Semaphore {
public:
    explicit Semaphore(std::size_t count = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void release(std::size_t n = 1);   // [any]
    void acquire();                    // [any]
    [[nodiscard]] bool try_acquire();  // [any]

    // False when the time passed with nothing released.
    template <class Rep, class Period>
    [[nodiscard]] bool try_acquire_for(const std::chrono::duration<Rep, Period>& wait) {  // [any]
        return tryAcquireFor(std::chrono::ceil<std::chrono::nanoseconds>(wait));
    }

private:
    [[nodiscard]] bool tryAcquireFor(std::chrono::nanoseconds wait);

#if defined(_WIN32)
    void* handle_;
#elif defined(__linux__)
    sem_t sem_;
#else
    std::counting_semaphore<> sem_;
#endif
};

}  // namespace win32
