#include "platform/dmusic/loader/ParallelRunner.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace dmusic::engine::smf {
namespace {

// How long a thread keeps polling before it sleeps: longer than the serial steps between two passes.
constexpr std::chrono::microseconds kPollFor{200};

// Polls done() until it holds or kPollFor has passed; true when it holds.
template <class Done>
bool PollBriefly(Done done) {
    const auto until = std::chrono::steady_clock::now() + kPollFor;
    for (unsigned i = 0;; ++i) {
        if (done()) return true;
        if ((i & 63u) == 63u && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

}  // namespace

ParallelRunner::ParallelRunner(unsigned threads) {
    threads = std::min(threads, 1u << kHelperBits);
    for (unsigned i = 1; i < threads; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->index = workers_.size();
        try {
            worker->thread = std::thread([this, w = worker.get()] { workerLoop(*w); });
        } catch (const std::system_error&) {
            break;  // run with the threads that did start
        }
        workers_.push_back(std::move(worker));
    }
}

ParallelRunner::~ParallelRunner() {
    stop_.store(true);
    loop_.store(((loop_.load() >> kHelperBits) + 1) << kHelperBits);
    for (auto& w : workers_) w->wake.release();
    for (auto& w : workers_) w->thread.join();
}

void ParallelRunner::forEach(std::size_t count, const std::function<void(std::size_t)>& body, unsigned use) {
    forEachOnSlots(count, [&body](std::size_t i, unsigned) { body(i); }, use);
}

void ParallelRunner::forEachOnSlots(std::size_t count, const std::function<void(std::size_t, unsigned)>& body, unsigned use) {
    if (count == 0) return;
    const std::size_t helpers = std::min({workers_.size(), count - 1, static_cast<std::size_t>(std::max(use, 1u) - 1)});
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i) body(i, 0);
        return;
    }
    body_ = &body;
    count_ = count;
    error_ = nullptr;
    next_.store(0);
    busy_.store(helpers);
    loop_.store(((loop_.load() >> kHelperBits) + 1) << kHelperBits | helpers);  // publishes the loop
    for (std::size_t i = 0; i < helpers; ++i) {
        if (workers_[i]->sleeping.exchange(false)) workers_[i]->wake.release();
    }
    work(0);
    if (!PollBriefly([this] { return busy_.load() == 0; })) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_.load() == 0; });
    }
    body_ = nullptr;
    if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

void ParallelRunner::workerLoop(Worker& worker) {
    std::uint64_t seen = 0;
    for (;;) {
        // Wait for the next loop: poll for a moment, then sleep. A wake-up that finds no new loop (the
        // caller saw this thread about to sleep just as it published one) goes back to waiting.
        if (!PollBriefly([&] { return loop_.load() != seen; })) {
            while (loop_.load() == seen) {
                worker.sleeping.store(true);
                if (loop_.load() != seen) {
                    worker.sleeping.store(false);
                    break;
                }
                worker.wake.acquire();
                worker.sleeping.store(false);
            }
        }
        seen = loop_.load();
        if (stop_.load()) return;
        if (worker.index >= (seen & ((std::uint64_t{1} << kHelperBits) - 1))) continue;  // not needed this time
        work(static_cast<unsigned>(worker.index) + 1);
        if (busy_.fetch_sub(1) == 1) {
            std::lock_guard lock(mutex_);  // the caller may be about to wait
            done_.notify_one();
        }
    }
}

void ParallelRunner::work(unsigned slot) {
    for (;;) {
        const std::size_t i = next_.fetch_add(1);
        if (i >= count_) return;
        try {
            (*body_)(i, slot);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            next_.store(count_);
        }
    }
}

}  // namespace dmusic::engine::smf
