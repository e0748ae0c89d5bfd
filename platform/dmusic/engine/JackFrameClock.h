#pragma once
// Where a JACK server's frames fall on the reference clock, for MIDI written at frames: frame f is at
// origin() + f / rate.
//
// Each cycle gives the time its first frame began by the server's filtered cycle timing, which wanders
// by some tens of microseconds from cycle to cycle (one frame is 21 us at 48 kHz), and the server's
// frames may run a little slower or faster than the reference clock. The origin in use stays where it
// is while a long average of those times stays within a quarter of a millisecond of it, so that notes
// keep their grid in frames exactly; beyond that it follows the average at 1 ms a second (an inaudible
// change of tempo), and at once after a jump of more than 10 ms (a dropout, a restarted cycle count).

#include <cstdint>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

class JackFrameClock {
public:
    // [JACK process, or before the client is active] Forgets what was seen.
    void reset() { started_ = false; }
    // [JACK process] A cycle of `frames` frames whose first frame, `framesBefore` frames after the first
    // cycle seen, began at `start` on the reference clock.
    void observe(REFERENCE_TIME start, std::uint64_t framesBefore, std::uint32_t frames, std::uint32_t rate);
    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] REFERENCE_TIME origin() const { return origin_; }
    // The frame (counted as framesBefore is) that plays at reference time t; 0 for a time before it.
    [[nodiscard]] std::uint64_t frameAt(REFERENCE_TIME t, std::uint32_t rate) const;

private:
    bool started_ = false;
    REFERENCE_TIME origin_ = 0;  // in use
    double average_ = 0;         // the long average of the cycles' origins
};

}  // namespace dmusic::engine
