/*
 * Holds a JACK client used only to ask for the sample rate and cycle times; no process callback is
 * set on it. The client lives from a successful Open to the destructor.
 */
#include "platform/dmusic/engine/JackServer.h"

#include <jack/jack.h>

#include "platform/dmusic/engine/SystemQuiet.h"

namespace dmusic::engine {

std::unique_ptr<JackServerClock> JackServerClock::Open() {
    QuietSystemAudio();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Quorvane-clock", JackNoStartServer, &status);
    if (client == nullptr) return nullptr;
    // An instance is made only with a client, so the other methods need no null check.
    return std::unique_ptr<JackServerClock>(new JackServerClock(client));
}

JackServerClock::~JackServerClock() { jack_client_close(client_); }

win32::DWORD JackServerClock::rate() const { return static_cast<win32::DWORD>(jack_get_sample_rate(client_)); }

std::int64_t JackServerClock::sinceCycleStart() const {
    jack_nframes_t frames = 0;
    jack_time_t start = 0;
    jack_time_t next = 0;
    float period = 0;
    if (jack_get_cycle_times(client_, &frames, &start, &next, &period) != 0) return -1;
    const jack_time_t now = jack_get_time();
    // The times are unsigned: with start 1000 and now 990, the subtraction would wrap to a huge
    // value, so 0 is returned.
    return now >= start ? static_cast<std::int64_t>(now - start) : 0;
}

}  // namespace dmusic::engine
