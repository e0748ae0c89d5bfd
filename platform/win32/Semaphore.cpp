#include "platform/win32/Semaphore.h"

namespace win32 {

void Semaphore::release(std::size_t n) {
    // Notified under the lock: a woken thread may destroy the semaphore as soon as it has its count.
    std::lock_guard lock(mutex_);
    count_ += n;
    if (n == 1) {
        changed_.notify_one();
    } else {
        changed_.notify_all();
    }
}

void Semaphore::acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
}

}  // namespace win32
