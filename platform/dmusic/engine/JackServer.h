#pragma once
// A look at a running JACK server, taken without starting one: its rate, and where its current process
// cycle began, read from the server's own filtered cycle timing (no jitter of thread wake-ups in it).
// The client also hears the server's own signals: its shutdown, and (once asked) the cycles it could not
// finish. A client that plays into the server (the engine's JACK MIDI ports) is one of these with ports
// and a process callback of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"

typedef struct _jack_client jack_client_t;

namespace dmusic::engine {

class JackServerClock {
public:
    using Process = int (*)(std::uint32_t frames, void* arg);

    // Null when no JACK server is running. The server may give the client another name when that one is
    // taken.
    [[nodiscard]] static std::unique_ptr<JackServerClock> Open(const char* clientName = "Quorvane-clock");
    ~JackServerClock();
    JackServerClock(const JackServerClock&) = delete;
    JackServerClock& operator=(const JackServerClock&) = delete;

    [[nodiscard]] win32::DWORD rate() const;
    // [any] Microseconds from the start of the server's current cycle to now, or -1 when not known.
    [[nodiscard]] std::int64_t sinceCycleStart() const;

    // [any] Whether the server has shut down (or dropped this client), and why in the server's words.
    [[nodiscard]] bool serverGone() const { return gone_.load(std::memory_order_acquire); }
    [[nodiscard]] std::string shutdownReason() const;
    // [main, watch] Whether a port of that full name ("client:port") is on the server now.
    [[nodiscard]] bool hasPort(const std::string& name) const;
    // [main, watch] The full names of the server's MIDI ports that take MIDI in (inputs) or give it out, in
    // the server's order.
    [[nodiscard]] std::vector<std::string> midiPorts(bool inputs) const;
    // [main] From now on the cycles the server could not finish are counted (the client becomes active).
    bool countXruns();
    // [main] The same, with a process callback of the client's own run in every cycle; before any other
    // activation.
    bool activate(Process process, void* arg);
    // The client itself, for registering ports before activation; its name as the server gave it.
    [[nodiscard]] jack_client_t* client() const { return client_; }
    [[nodiscard]] std::string name() const;
    // [any] Cycles the server could not finish in time since countXruns.
    [[nodiscard]] std::uint32_t xruns() const { return xruns_.load(std::memory_order_relaxed); }

private:
    explicit JackServerClock(jack_client_t* client) : client_(client) {}
    static void OnShutdown(int code, const char* reason, void* self);  // code: a jack_status_t
    static int OnXrun(void* self);

    jack_client_t* client_;
    std::atomic<bool> gone_{false};
    std::array<char, 128> reason_{};  // written once, before gone_
    std::atomic<std::uint32_t> xruns_{0};
    bool active_ = false;
};

}  // namespace dmusic::engine
