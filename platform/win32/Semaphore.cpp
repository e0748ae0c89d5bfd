/*
 * Builds one counting semaphore on three backends chosen at compile time: a Win32 semaphore
 * object, an unnamed POSIX semaphore on Linux, and the standard library's elsewhere. Releases add
 * to a count and each successful acquire takes one from it, so a release made before the wait is
 * not lost. A negative timed wait counts as zero.
 */
#include "platform/win32/Semaphore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace win32 {

#if defined(_WIN32)

Semaphore::Semaphore(std::size_t count)
    : handle_(::CreateSemaphoreW(nullptr, static_cast<LONG>(count), LONG_MAX, nullptr)) {
    if (handle_ == nullptr) std::abort();  // no handles left: nothing could ever wake its waiters
}

Semaphore::~Semaphore() { ::CloseHandle(handle_); }

void Semaphore::release(std::size_t n) { ::ReleaseSemaphore(handle_, static_cast<LONG>(n), nullptr); }

void Semaphore::acquire() { ::WaitForSingleObject(handle_, INFINITE); }

bool Semaphore::try_acquire() { return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

bool Semaphore::tryAcquireFor(std::chrono::nanoseconds wait) {
    // Whole milliseconds, rounded up, so that a wait never ends before its time; INFINITE is not a time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, std::chrono::nanoseconds::zero())).count();
    // INFINITE is the largest DWORD, so a wait of about 49.7 days or more is cut to one
    // millisecond less and still ends. 1.5 ms arrives here as 2; 0 only polls.
    const DWORD timeout = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
    return ::WaitForSingleObject(handle_, timeout) == WAIT_OBJECT_0;
}

#elif defined(__linux__)

Semaphore::Semaphore(std::size_t count) {
    if (::sem_init(&sem_, 0, static_cast<unsigned>(count)) != 0) std::abort();  // count over SEM_VALUE_MAX
}

Semaphore::~Semaphore() { ::sem_destroy(&sem_); }

void Semaphore::release(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ::sem_post(&sem_);
}

void Semaphore::acquire() {
    // A signal handler can end the wait with EINTR before a unit was taken; returning then would
    // let the caller run on without a release.
    while (::sem_wait(&sem_) != 0 && errno == EINTR) {
    }
}

bool Semaphore::try_acquire() {
    while (::sem_trywait(&sem_) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Semaphore::tryAcquireFor(std::chrono::nanoseconds wait) {
    // On the monotonic clock, as the engine's own times are: a change of the wall clock moves no wait.
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ns = std::max<long long>(wait.count(), 0);
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    // Both nanosecond parts are below one second, so one carry is enough: 1.7 s added at clock 5.6
    // s gives 6 s and 1,300,000,000 ns, carried to 7.3 s. sem_clockwait rejects a nanosecond field
    // of a full second or more.
    if (deadline.tv_nsec >= 1'000'000'000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1'000'000'000;
    }
    // The deadline is absolute, so starting again after a signal does not lengthen the wait.
    while (::sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;  // ETIMEDOUT
    }
    return true;
}

#else

Semaphore::Semaphore(std::size_t count) : sem_(static_cast<std::ptrdiff_t>(count)) {}
Semaphore::~Semaphore() = default;
void Semaphore::release(std::size_t n) { sem_.release(static_cast<std::ptrdiff_t>(n)); }
void Semaphore::acquire() { sem_.acquire(); }
bool Semaphore::try_acquire() { return sem_.try_acquire(); }
bool Semaphore::tryAcquireFor(std::chrono::nanoseconds wait) { return sem_.try_acquire_for(wait); }

#endif

}  // namespace win32
