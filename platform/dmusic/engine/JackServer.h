#pragma once
// A look at a running JACK server, taken without starting one: its rate, and where its current process
// cycle began, read from the server's own filtered cycle timing (no jitter of thread wake-ups in it).

#include <cstdint>
#include <memory>

#include "platform/win32/Win32.h"

typedef struct _jack_client jack_client_t;

namespace dmusic::engine {

class JackServerClock {
public:
    // Null when no JACK server is running.
    [[nodiscard]] static std::unique_ptr<JackServerClock> Open();
    ~JackServerClock();
    JackServerClock(const JackServerClock&) = delete;
    JackServerClock& operator=(const JackServerClock&) = delete;

    [[nodiscard]] win32::DWORD rate() const;
    // [any] Microseconds from the start of the server's current cycle to now, or -1 when not known.
    [[nodiscard]] std::int64_t sinceCycleStart() const;

private:
    explicit JackServerClock(jack_client_t* client) : client_(client) {}
    jack_client_t* client_;
};

}  // namespace dmusic::engine
