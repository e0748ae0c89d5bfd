/*
 * Waitable events, each a mutex and a condition variable reached through a numeric handle.
 * Setting, resetting and waiting find the event in a process-wide table, release the table's lock
 * and only then lock the event, so the two locks are never held together. The shared pointer from
 * the lookup keeps the event alive during a wait; closing removes the table entry first, then
 * marks the event closed and wakes its waiters.
 */
#include "Win32.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <unordered_map>

namespace win32 {
namespace {

struct EventObject {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool closed = false;
    bool manualReset = true;
};

// Handles are numbers, never pointers to freed memory: a closed or unknown handle is simply not found.
class EventTable {
public:
    HANDLE add(std::shared_ptr<EventObject> event) {
        std::lock_guard lock(mutex_);
        // The first handle is 0x1001, and removal never turns the counter back, so a stale handle
        // does not reach a newer event.
        const auto id = ++lastId_;
        events_.emplace(id, std::move(event));
        return reinterpret_cast<HANDLE>(id);
    }
    std::shared_ptr<EventObject> find(HANDLE handle) {
        std::lock_guard lock(mutex_);
        const auto it = events_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == events_.end() ? nullptr : it->second;
    }
    std::shared_ptr<EventObject> remove(HANDLE handle) {
        std::lock_guard lock(mutex_);
        const auto it = events_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == events_.end()) return nullptr;
        auto event = std::move(it->second);
        events_.erase(it);
        return event;
    }
private:
    std::mutex mutex_;
    std::uintptr_t lastId_ = 0x1000;
    std::unordered_map<std::uintptr_t, std::shared_ptr<EventObject>> events_;
};

EventTable& table() {
    static EventTable instance;
    return instance;
}

}  // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
    auto event = std::make_shared<EventObject>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    return table().add(std::move(event));
}

bool SetEvent(HANDLE handle) {
    const auto event = table().find(handle);
    if (!event) return false;
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its test and
        // its sleep.
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    event->changed.notify_all();
    return true;
}

bool ResetEvent(HANDLE handle) {
    const auto event = table().find(handle);
    if (!event) return false;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto event = table().find(handle);
    if (!event) return WAIT_FAILED;
    std::unique_lock lock(event->mutex);
    const auto ready = [&] { return event->signalled || event->closed; };
    // INFINITE is handled apart because as a number it would end after about 49.7 days. A timeout
    // of 0 only polls.
    if (milliseconds == INFINITE) {
        event->changed.wait(lock, ready);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    if (event->closed) return WAIT_FAILED;
    // The signal is consumed under the lock that saw it, so one SetEvent releases one waiter; the
    // others woken with it find the flag false and wait on.
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
}

bool CloseHandle(HANDLE handle) {
    const auto event = table().remove(handle);
    if (!event) return false;
    {
        std::lock_guard lock(event->mutex);
        event->closed = true;
    }
    event->changed.notify_all();
    return true;
}

}  // namespace win32
