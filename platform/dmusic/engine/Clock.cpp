/*
 * Supplies time in 100 ns units, from the system's steady clock or from a virtual clock moved by
 * its callers. Advance publishes the new time, then calls the listeners in order of subscription
 * on the calling thread.
 */
#include "platform/dmusic/engine/Clock.h"

#include <algorithm>
#include <chrono>

namespace dmusic::engine {
namespace {

// The system's monotonic clock in 100 ns units.
class RealClock final : public Clock {
public:
    [[nodiscard]] REFERENCE_TIME Now() const override {
        const auto t = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>>(t).count();
    }
    [[nodiscard]] bool IsVirtual() const override { return false; }
};

}  // namespace

REFERENCE_TIME VirtualClock::Now() const { return now_.load(std::memory_order_acquire); }

void VirtualClock::Advance(REFERENCE_TIME delta) {
    std::lock_guard lock(mutex_);
    // A negative delta counts as 0, so the target never moves back; the listeners are called all
    // the same.
    target_ += std::max<REFERENCE_TIME>(delta, 0);
    now_.store(target_, std::memory_order_release);
    for (auto& [id, listener] : listeners_) {
        listener(target_);
        // A listener may have changed the time through SetNowForDelivery, so the target is
        // restored before the next one runs.
        now_.store(target_, std::memory_order_release);
    }
}

int VirtualClock::Subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void VirtualClock::Unsubscribe(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void VirtualClock::SetNowForDelivery(REFERENCE_TIME t) { now_.store(t, std::memory_order_release); }

std::shared_ptr<Clock> MakeRealClock() { return std::make_shared<RealClock>(); }

}  // namespace dmusic::engine
