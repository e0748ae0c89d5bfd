#include "platform/dmusic/loader/ParallelRunner.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace dmusic::engine::smf {

ParallelRunner::ParallelRunner(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) {
        auto worker = std::make_unique<Worker>();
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
    for (auto& w : workers_) w->go.release();
    for (auto& w : workers_) w->thread.join();
}

void ParallelRunner::forEach(std::size_t count, const std::function<void(std::size_t)>& body, unsigned use) {
    if (count == 0) return;
    const std::size_t helpers = std::min({workers_.size(), count - 1, static_cast<std::size_t>(std::max(use, 1u) - 1)});
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        count_ = count;
        next_.store(0);
        error_ = nullptr;
        busy_ = helpers;
    }
    for (std::size_t i = 0; i < helpers; ++i) workers_[i]->go.release();
    work();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        body_ = nullptr;
        error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void ParallelRunner::workerLoop(Worker& worker) {
    for (;;) {
        worker.go.acquire();
        if (stop_.load()) return;
        work();
        std::lock_guard lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

void ParallelRunner::work() {
    for (;;) {
        const std::size_t i = next_.fetch_add(1);
        if (i >= count_) return;
        try {
            (*body_)(i);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            next_.store(count_);
        }
    }
}

}  // namespace dmusic::engine::smf
