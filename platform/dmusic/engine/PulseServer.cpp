/*
 * Connects to the PulseAudio server and records when that connection fails or ends. Open() hands
 * out a watch only once its context is ready; otherwise the half-built object is destroyed and
 * null returned. Afterwards the mainloop thread writes the atomics in OnState, and serverGone()
 * and why() read them without the mainloop lock.
 */
#include "platform/dmusic/engine/PulseServer.h"

#if defined(QUORVANE_HAVE_PULSE)
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#endif

#include <atomic>

namespace dmusic::engine {

#if defined(QUORVANE_HAVE_PULSE)
namespace {

class Watch final : public PulseServerWatch {
public:
    ~Watch() override {
        // The thread stops first, so the context is taken down with no callback running beside it.
        // Disconnecting can itself call OnState, which signals loop_, so the loop is freed last.
        if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    }

    bool start() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quorvane watch");
        if (context_ == nullptr) return false;
        pa_context_set_state_callback(context_, &Watch::OnState, this);
        // The server the synthesizer's driver uses: PULSE_SERVER or the user's own; never one started for us.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        // Callbacks run with this lock held and the wait releases it, so a state change between
        // the test and the wait cannot be missed.
        pa_threaded_mainloop_lock(loop_);
        while (!ready_.load() && !gone_.load()) pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
        return ready_.load() && !gone_.load();
    }

    bool serverGone() const override { return gone_.load(std::memory_order_acquire); }
    std::string why() const override { return "the PulseAudio server closed the connection (" + std::string(pa_strerror(error_.load())) + ")"; }

private:
    static void OnState(pa_context* context, void* self) {
        auto* watch = static_cast<Watch*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: watch->ready_.store(true); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            watch->error_.store(pa_context_errno(context));
            // Stored after error_, with release order: a reader that sees true from serverGone()
            // also sees the reason.
            watch->gone_.store(true, std::memory_order_release);
            break;
        default: break;
        }
        pa_threaded_mainloop_signal(watch->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<bool> gone_{false};
    std::atomic<int> error_{0};
};

}  // namespace

std::unique_ptr<PulseServerWatch> PulseServerWatch::Open() {
    auto watch = std::make_unique<Watch>();
    if (!watch->start()) return nullptr;
    return watch;
}
#else
std::unique_ptr<PulseServerWatch> PulseServerWatch::Open() { return nullptr; }
#endif

}  // namespace dmusic::engine
