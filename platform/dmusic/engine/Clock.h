#pragma once
// The performance's master clock, in reference time (100 ns units). Injected: the real clock for playback,
// a virtual clock that tests and offline rendering advance by hand.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual REFERENCE_TIME Now() const = 0;  // [any]
    [[nodiscard]] virtual bool IsVirtual() const = 0;      // [any]
};

// Time moves only when Advance is called. A performance on a virtual clock has no scheduler thread:
// Advance delivers, on the calling thread and before it returns, every message that became due, in order,
// with the clock reading each message's due time while it is delivered.
class VirtualClock final : public Clock {
public:
    using Listener = std::function<void(REFERENCE_TIME upTo)>;

    [[nodiscard]] REFERENCE_TIME Now() const override;
    [[nodiscard]] bool IsVirtual() const override { return true; }
    void Advance(REFERENCE_TIME delta);  // [any, one thread at a time] a negative delta counts as 0

    // For the engine: a performance subscribes to be driven by Advance.
    int Subscribe(Listener listener);
    void Unsubscribe(int id);
    void SetNowForDelivery(REFERENCE_TIME t);  // the engine sets the reading while it delivers

private:
    std::mutex mutex_;                       // guards the listeners; held while they run
    std::atomic<REFERENCE_TIME> now_{0};     // read without the lock: listeners read the clock
    REFERENCE_TIME target_ = 0;              // where the last Advance ended
    int nextId_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
};

[[nodiscard]] std::shared_ptr<Clock> MakeRealClock();

}  // namespace dmusic::engine
