#pragma once
// A group of worker threads that runs one parallel loop at a time. The threads are started once and
// reused by every loop, so a reader with several passes (or many files) pays for starting them once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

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

private:
    struct Worker {
        std::thread thread;
        std::binary_semaphore go{0};
    };
    void workerLoop(Worker& worker);
    void work();

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stop_{false};

    // The loop being run: written before the workers are released, read by them after.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};

    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t busy_ = 0;
    std::exception_ptr error_;
};

}  // namespace dmusic::engine::smf
