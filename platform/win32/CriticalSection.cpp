#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/win32/Win32.h"

#if defined(_WIN32)
#define QUORVANE_CS_STD_MUTEX 1
#else
#include <pthread.h>
#include <unistd.h>
#if !defined(_POSIX_THREAD_PRIO_INHERIT) || _POSIX_THREAD_PRIO_INHERIT < 0
#define QUORVANE_CS_STD_MUTEX 1
#endif
#endif

namespace win32 {

#if defined(QUORVANE_CS_STD_MUTEX)

// No priority-inheriting lock here: an ordinary recursive one.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION) && alignof(std::recursive_mutex) <= 16);

CRITICAL_SECTION::CRITICAL_SECTION() { new (native_) std::recursive_mutex; }
CRITICAL_SECTION::~CRITICAL_SECTION() { std::launder(reinterpret_cast<std::recursive_mutex*>(native_))->~recursive_mutex(); }
void CRITICAL_SECTION::enter() { std::launder(reinterpret_cast<std::recursive_mutex*>(native_))->lock(); }
void CRITICAL_SECTION::leave() { std::launder(reinterpret_cast<std::recursive_mutex*>(native_))->unlock(); }

#else

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION) && alignof(pthread_mutex_t) <= 16);

pthread_mutex_t* Native(unsigned char* storage) { return std::launder(reinterpret_cast<pthread_mutex_t*>(storage)); }

// A recursive mutex, priority-inheriting when the system accepts it (a kernel without PI futexes refuses).
bool InitRecursive(pthread_mutex_t* mutex, bool inherit) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
    if (ok && inherit) ok = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    if (ok) ok = pthread_mutex_init(mutex, &attr) == 0;
    (void)pthread_mutexattr_destroy(&attr);
    return ok;
}

}  // namespace

CRITICAL_SECTION::CRITICAL_SECTION() {
    pthread_mutex_t* mutex = new (native_) pthread_mutex_t;
    if (InitRecursive(mutex, true) || InitRecursive(mutex, false)) return;
    // As Win32's InitializeCriticalSection, this cannot report a failure; a recursive mutex without
    // attributes beyond its type needs no resources, so this is not reached.
    std::fputs("quorvane: cannot make a recursive mutex\n", stderr);
    std::abort();
}

CRITICAL_SECTION::~CRITICAL_SECTION() { (void)pthread_mutex_destroy(Native(native_)); }

void CRITICAL_SECTION::enter() {
    // Fails only for a lock this thread holds too often (the count is large) or a broken lock.
    if (pthread_mutex_lock(Native(native_)) != 0) std::abort();
}

void CRITICAL_SECTION::leave() { (void)pthread_mutex_unlock(Native(native_)); }

#endif

}  // namespace win32
