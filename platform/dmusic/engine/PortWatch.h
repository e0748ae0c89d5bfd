#pragma once
// A port's watch: a thread of its own that runs a step every interval while the port is open, for what
// the port's library does not tell by itself (a device gone from the list, a server that shut down, a
// stream that stalled). A step that returns true ends the watch (the port failed); a later start() joins
// the ended thread and watches anew.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace dmusic::engine {

class PortWatch {
public:
    explicit PortWatch(std::chrono::milliseconds interval) : interval_(interval) {}
    ~PortWatch() { stop(); }
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // [main] Nothing while a watch runs. The step runs on the watch's thread, first one interval from now.
    template <class Step>
    void start(Step step) {
        if (thread_.joinable()) {
            if (!ended_.load(std::memory_order_acquire)) return;
            thread_.join();
        }
        ended_.store(false, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            quit_ = false;
        }
        thread_ = std::thread([this, step = std::move(step)]() mutable {
            std::unique_lock wait(mutex_);
            while (!quit_) {
                wake_.wait_for(wait, interval_);
                if (quit_) break;
                wait.unlock();
                const bool failed = step();
                wait.lock();
                if (failed) {
                    ended_.store(true, std::memory_order_release);
                    break;
                }
            }
        });
    }

    // [main] Ends the watch; a step under way finishes first.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    const std::chrono::milliseconds interval_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> ended_{false};
};

}  // namespace dmusic::engine
