#pragma once
// Where an audio stream's frames fall on the reference clock, worked out from the times its callbacks
// come: frame f is played no earlier than origin() + f / rate.
//
// From the callbacks' own times (PulseAudio, ALSA): origin is the earliest (time of a callback less the
// time of the frames before it) seen. It follows an earlier callback at once (or messages would come
// too late); it rises only to the earliest of the last eight seconds, at most 0.2 ms a second, so that
// the jitter of callbacks does not move notes while an audio clock slower than ours is followed; or at
// once after a dropout (the stream restarted more than 50 ms later).
//
// From a server's cycle start (JACK), which the server's own clock filters: origin is the earliest of the
// last sixteen callbacks, so a callback that runs late, into the next cycle, is ignored and cycles the
// server skipped for this client move it within sixteen callbacks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

class StreamClock {
public:
    enum class Source { CallbackTime, ServerCycle };

    // [audio, or before the stream starts] Forgets what was seen.
    void reset(Source source);
    // [audio] A callback whose first frame began at `start`, after `framesBefore` frames at `rate`.
    void observe(REFERENCE_TIME start, std::uint64_t framesBefore, DWORD rate);
    [[nodiscard]] REFERENCE_TIME origin() const { return origin_; }
    [[nodiscard]] bool started() const { return started_; }

private:
    void observeCallbackTime(REFERENCE_TIME measured, std::uint64_t framesBefore, DWORD rate);

    Source source_ = Source::CallbackTime;
    bool started_ = false;
    REFERENCE_TIME origin_ = 0;
    std::array<REFERENCE_TIME, 8> secondMins_{};  // the earliest of each of the last seconds
    std::size_t secondIndex_ = 0;
    std::uint64_t secondStart_ = 0;
    std::array<REFERENCE_TIME, 16> recent_{};     // the server's last cycles
    std::size_t recentIndex_ = 0;
};

}  // namespace dmusic::engine
