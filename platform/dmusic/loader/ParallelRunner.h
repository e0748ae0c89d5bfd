#pragma once
// A group of worker threads that runs one parallel loop at a time. The threads are started once and
// reused by every loop, so a reader with several passes (or many files) pays for starting them once.
// Between two loops close together the workers keep polling for a moment instead of sleeping at once:
// waking a sleeping thread can cost a good part of a millisecond (on virtual machines in particular),
// which would be paid on every pass.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/Semaphore.h"

namespace dmusic::engine::smf {

class ParallelRunner {
public:
    // threads: the calling thread included. If the system refuses to start threads, fewer are used.
    explicit ParallelRunner(unsigned threads);
    ~ParallelRunner();
    ParallelRunner(const ParallelRunner&) = delete;
    ParallelRunner& operator=(const ParallelRunner&) = delete;

    [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls body(i) for every i in [0, count), spread over at most `use` threads (the caller's among
    // them); returns when all are done. The first exception thrown by a body is rethrown here, after
    // the others have finished; the items not yet started are skipped. One loop at a time.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& body, unsigned use = ~0u);
    // The same, with body(i, slot): slot tells which thread runs the item, 0 for the caller's, each below
    // slots(use), so that each thread can have scratch space of its own from the caller (thread_local
    // objects are not destroyed safely by every runtime when threads end).
    void forEachOnSlots(std::size_t count, const std::function<void(std::size_t, unsigned)>& body, unsigned use = ~0u);
    [[nodiscard]] unsigned slots(unsigned use) const { return std::max(1u, std::min(threads(), use)); }

private:
    struct Worker {
        std::size_t index = 0;
        std::thread thread;
        win32::Semaphore wake;
        std::atomic<bool> sleeping{false};
    };
    void workerLoop(Worker& worker);
    void work(unsigned slot);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stop_{false};
    // The loop's number (one more for each loop, and for stopping) and, in its low bits, how many
    // workers take part: one value, so that a worker decides on the loop it has seen.
    static constexpr unsigned kHelperBits = 20;
    std::atomic<std::uint64_t> loop_{0};

    // The loop being run: written before loop_ moves on, read by the workers taking part after.
    const std::function<void(std::size_t, unsigned)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> busy_{0};

    std::mutex mutex_;
    std::condition_variable done_;
    std::exception_ptr error_;
};

}  // namespace dmusic::engine::smf
