#pragma once
// Where an audio stream's frames fall on the reference clock, worked out from the times its callbacks
// come: frame f is played no earlier than origin() + f / rate.
//
// Each callback gives the time its first frame began: the callback's own time (PulseAudio, ALSA), or the
// start of the server's cycle by the server's own filtered clock (JACK), which has no wake-up jitter in
// it. origin is the earliest (that time less the time of the frames before it) seen. It follows an
// earlier callback at once (or messages would come too late); it rises only to the earliest of the last
// eight seconds, at most 0.2 ms a second, so that neither the jitter of callbacks nor a callback that ran
// late, into the next cycle, moves notes while an audio clock slower than ours is followed; or at once
// after a dropout (the stream went on more than 50 ms later).

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

class StreamClock {
public:
    // [audio, or before the stream starts] Forgets what was seen.
    void reset();
    // [audio] A callback whose first frame began at `start`, after `framesBefore` frames at `rate`.
    void observe(REFERENCE_TIME start, std::uint64_t framesBefore, DWORD rate);
    [[nodiscard]] REFERENCE_TIME origin() const { return origin_; }
    [[nodiscard]] bool started() const { return started_; }

private:
    bool started_ = false;
    REFERENCE_TIME origin_ = 0;
    std::array<REFERENCE_TIME, 8> secondMins_{};  // the earliest of each of the last seconds
    std::size_t secondIndex_ = 0;
    std::uint64_t secondStart_ = 0;
};

}  // namespace dmusic::engine
