/*
 * Opens a client on a JACK server that is already running and reads its rate, MIDI ports and cycle
 * timing through it. The shutdown callback is set on opening, while activate adds the xrun
 * callback and an optional process callback before the client goes live. JACK's callbacks hand
 * over what they learn through atomics, which the query methods read from other threads.
 */
#include "platform/dmusic/engine/JackServer.h"

#include <jack/jack.h>

#include <cstring>

#include "platform/dmusic/engine/SystemQuiet.h"

namespace dmusic::engine {

std::unique_ptr<JackServerClock> JackServerClock::Open(const char* clientName) {
    QuietSystemAudio();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName, JackNoStartServer, &status);
    if (client == nullptr) return nullptr;
    std::unique_ptr<JackServerClock> clock(new JackServerClock(client));
    // The callback keeps the object's heap address, which stays the same as the unique_ptr is
    // moved to the caller.
    jack_on_info_shutdown(
        client, [](jack_status_t code, const char* reason, void* self) { OnShutdown(static_cast<int>(code), reason, self); },
        clock.get());
    return clock;
}

JackServerClock::~JackServerClock() {
    if (active_) jack_deactivate(client_);
    jack_client_close(client_);
}

bool JackServerClock::countXruns() {
    // The server tells only active clients of the cycles it could not finish.
    return activate(nullptr, nullptr);
}

bool JackServerClock::activate(Process process, void* arg) {
    // JACK takes no new callbacks on an active client, so a repeated countXruns succeeds but a
    // late process callback is refused.
    if (active_) return process == nullptr;
    if (jack_set_xrun_callback(client_, &JackServerClock::OnXrun, this) != 0) return false;
    if (process != nullptr && jack_set_process_callback(client_, process, arg) != 0) return false;
    if (jack_activate(client_) != 0) return false;
    active_ = true;
    return true;
}

std::string JackServerClock::name() const { return jack_get_client_name(client_); }

std::vector<std::string> JackServerClock::midiPorts(bool inputs) const {
    std::vector<std::string> names;
    if (serverGone()) return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, inputs ? JackPortIsInput : JackPortIsOutput);
    if (ports == nullptr) return names;
    for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
    // The names were copied above, so JACK's array can go back to it here.
    jack_free(static_cast<void*>(ports));
    return names;
}

void JackServerClock::OnShutdown(int, const char* reason, void* self) {
    auto* clock = static_cast<JackServerClock*>(self);
    // At most 127 bytes are copied into the zeroed array, so its last byte still ends the string.
    if (reason != nullptr) std::strncpy(clock->reason_.data(), reason, clock->reason_.size() - 1);
    clock->gone_.store(true, std::memory_order_release);
}

int JackServerClock::OnXrun(void* self) {
    static_cast<JackServerClock*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

std::string JackServerClock::shutdownReason() const {
    if (!serverGone()) return {};
    return reason_[0] != '\0' ? std::string(reason_.data()) : std::string("the server shut down");
}

bool JackServerClock::hasPort(const std::string& name) const {
    return !serverGone() && jack_port_by_name(client_, name.c_str()) != nullptr;
}

win32::DWORD JackServerClock::rate() const { return static_cast<win32::DWORD>(jack_get_sample_rate(client_)); }

std::int64_t JackServerClock::sinceCycleStart() const {
    if (serverGone()) return -1;
    jack_nframes_t frames = 0;
    jack_time_t start = 0;
    jack_time_t next = 0;
    float period = 0;
    if (jack_get_cycle_times(client_, &frames, &start, &next, &period) != 0) return -1;
    const jack_time_t now = jack_get_time();
    // A start later than the reading gives 0, keeping -1 for an unknown time: with start 5000, now
    // 5300 gives 300 and now 4990 gives 0.
    return now >= start ? static_cast<std::int64_t>(now - start) : 0;
}

}  // namespace dmusic::engine
