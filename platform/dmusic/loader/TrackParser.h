#pragma once
// The one parser of a track chunk's events. Every pass of the reader (counting, placing) runs this same
// code with a different sink, so the passes agree on every event, every time and where the track ends.

#include <cstdint>
#include <numeric>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/loader/ByteReader.h"

namespace dmusic::engine::smf {

// The latest music time a song may use. Half the type's range leaves room for a performance that adds
// the song's times to its own start time.
inline constexpr MUSIC_TIME kMaxMusicTime = 0x3FFFFFFF;

// File ticks to music time: round(tick * num / den), exact for every absolute tick, so no error builds
// up however long the track. Written as floor(a / 2den) with a = 2 tick num + den, and kept as quotient
// and remainder that a delta time moves forward; short deltas (nearly all) step through a table instead
// of dividing.
class TickConverter {
public:
    struct Position {
        std::uint64_t tick = 0;
        std::uint64_t quotient = 0;   // the music time
        std::uint64_t remainder = 0;  // of a, below 2den
    };

    TickConverter() : TickConverter(1, 1) {}
    TickConverter(std::uint64_t num, std::uint64_t den) {
        const std::uint64_t g = std::gcd(num, den);
        num_ = num / g;
        den_ = den / g;
        // The largest tick whose music time is at most kMaxMusicTime.
        maxTick_ = ((static_cast<std::uint64_t>(kMaxMusicTime) + 1) * 2 * den_ - den_ - 1) / (2 * num_);
        for (std::uint32_t d = 0; d < kSteps; ++d) {
            const std::uint64_t add = 2 * std::uint64_t{d} * num_;
            steps_[d] = Step{static_cast<std::uint32_t>(add / (2 * den_)), static_cast<std::uint32_t>(add % (2 * den_))};
        }
    }
    [[nodiscard]] std::uint64_t maxTick() const { return maxTick_; }
    [[nodiscard]] Position at(std::uint64_t tick) const {
        const std::uint64_t a = 2 * tick * num_ + den_;
        return Position{tick, a / (2 * den_), a % (2 * den_)};
    }
    // Moves p forward by delta ticks; p.tick + delta must not pass maxTick().
    void advance(Position& p, std::uint32_t delta) const {
        p.tick += delta;
        if (delta < kSteps) {
            p.quotient += steps_[delta].quotient;
            p.remainder += steps_[delta].remainder;
        } else {
            const std::uint64_t add = 2 * std::uint64_t{delta} * num_;
            p.quotient += add / (2 * den_);
            p.remainder += add % (2 * den_);
        }
        if (p.remainder >= 2 * den_) {
            p.remainder -= 2 * den_;
            ++p.quotient;
        }
    }

private:
    static constexpr std::uint32_t kSteps = 128;  // every one-byte delta time
    struct Step {
        std::uint32_t quotient;
        std::uint32_t remainder;
    };
    std::uint64_t num_ = 1;
    std::uint64_t den_ = 1;
    std::uint64_t maxTick_ = 0;
    Step steps_[kSteps] = {};
};

struct TrackSetup {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t tickOffset = 0;   // where the track starts (format 2: after the tracks before it)
    const TickConverter* ticks = nullptr;
    bool ignoreTempo = false;       // SMPTE time: the file's tempo events do not change the speed
    std::uint32_t startTempo = 0;   // a tempo event put at the track's start (0: none)
};

struct TrackEnd {
    std::uint64_t tick = 0;     // of the last event read, End of Track included
    MUSIC_TIME time = 0;        // the same in music time
    std::uint64_t notes = 0;    // note-ons with a velocity above 0
};

// Reads the events of one track and hands them to the sink, in file order:
//   note(time, status, key, velocity)     a note-on with a velocity above 0
//   noteOff(time, channel, key)           a note-off, or a note-on with velocity 0
//   channel(time, status, data1, data2)   every other channel message
//   sysex(time, form, body, length)       F0 or F7 event with a body of at least one byte
//   tempo(time, tick, microsecondsPerQuarter)
// Stops at End of Track, at the end of the chunk, or at the first event that cannot be read (a delta
// time longer than four bytes, a length past the end, a data byte with no status to run on): what was
// read before stays.
template <class Sink>
TrackEnd ParseTrack(const TrackSetup& setup, Sink& sink) {
    ByteReader in(setup.begin, setup.end);
    const TickConverter& ticks = *setup.ticks;
    TrackEnd end;
    if (setup.tickOffset > ticks.maxTick()) {
        end.tick = setup.tickOffset;
        end.time = kMaxMusicTime;
        return end;
    }
    TickConverter::Position at = ticks.at(setup.tickOffset);
    auto time = static_cast<MUSIC_TIME>(at.quotient);
    end.tick = at.tick;
    end.time = time;
    if (setup.startTempo != 0) sink.tempo(time, at.tick, setup.startTempo);

    std::uint64_t notes = 0;
    std::uint8_t running = 0;
    const auto advanceBy = [&](std::uint32_t delta) {
        if (delta != 0) {
            ticks.advance(at, delta);
            time = static_cast<MUSIC_TIME>(at.quotient);
        }
        end.tick = at.tick;
        end.time = time;
    };
    const auto isOneByte = [](std::uint8_t status) { return (status & 0xE0u) == 0xC0u; };  // program, pressure

    for (;;) {
        std::uint32_t delta = 0;
        std::uint8_t status = 0;
        std::uint8_t d1 = 0;
        std::uint8_t d2 = 0;
        // Nearly every event is a channel message after a one-byte delta time, most with running status:
        // one bounds check covers the whole of it.
        const std::uint8_t* p = in.window(4);
        if (p != nullptr && p[0] < 0x80u && p[0] <= ticks.maxTick() - at.tick &&
            ((p[1] < 0x80u && running != 0) || (p[1] >= 0x80u && p[1] < 0xF0u))) {
            delta = p[0];
            const bool explicitStatus = p[1] >= 0x80u;
            if (explicitStatus) running = p[1];
            status = running;
            d1 = p[explicitStatus ? 2 : 1];
            const bool one = isOneByte(status);
            d2 = one ? 0 : p[explicitStatus ? 3 : 2];
            (void)in.skip((explicitStatus ? 3u : 2u) + (one ? 0u : 1u));
        } else {
            if (in.readVlq(delta) != VlqResult::Ok) break;
            if (delta > ticks.maxTick() - at.tick) break;
            if (!in.peek(status)) break;
            if (status & 0x80u) {
                (void)in.skip(1);
            } else {
                // Running status, also carried across meta and system exclusive events.
                if (running == 0) break;
                status = running;
            }
            if (status >= 0xF0u) {
                // The time of the event is fixed only once the whole event has been read.
                if (status == 0xFFu) {
                    std::uint8_t type = 0;
                    std::uint32_t length = 0;
                    const std::uint8_t* body = nullptr;
                    if (!in.readU8(type) || in.readVlq(length) != VlqResult::Ok || !in.take(length, body)) break;
                    advanceBy(delta);
                    if (type == 0x2Fu) break;  // End of Track
                    if (type == 0x51u && length >= 3 && !setup.ignoreTempo) {
                        const std::uint32_t us = static_cast<std::uint32_t>(body[0]) << 16 |
                                                 static_cast<std::uint32_t>(body[1]) << 8 | body[2];
                        if (us != 0) sink.tempo(time, at.tick, us);  // a tempo of 0 has no speed: the one in force stays
                    }
                } else if (status == 0xF0u || status == 0xF7u) {
                    std::uint32_t length = 0;
                    const std::uint8_t* body = nullptr;
                    if (in.readVlq(length) != VlqResult::Ok || !in.take(length, body)) break;
                    advanceBy(delta);
                    if (length != 0) sink.sysex(time, status, body, length);
                } else {
                    // System common and real-time messages have no place in a file; skip one with the
                    // data bytes it would carry on the wire.
                    const int dataBytes = status == 0xF2u ? 2 : (status == 0xF1u || status == 0xF3u) ? 1 : 0;
                    for (int i = 0; i < dataBytes; ++i) {
                        std::uint8_t b = 0;
                        if (!in.peek(b) || (b & 0x80u)) break;
                        (void)in.skip(1);
                    }
                    advanceBy(delta);
                }
                continue;
            }
            running = status;
            if (!in.readU8(d1)) break;
            if (!isOneByte(status) && !in.readU8(d2)) break;
        }

        // A channel message. Data bytes are 7-bit; a byte with the top bit set counts as the data byte it
        // stands in for (some writers produce them), and only its low bits go on.
        advanceBy(delta);
        d1 &= 0x7Fu;
        d2 &= 0x7Fu;
        switch (status >> 4) {
        case 0x8: sink.noteOff(time, static_cast<std::uint8_t>(status & 0x0Fu), d1); break;
        case 0x9:
            if (d2 == 0) {
                sink.noteOff(time, static_cast<std::uint8_t>(status & 0x0Fu), d1);
            } else {
                sink.note(time, status, d1, d2);
                ++notes;
            }
            break;
        default: sink.channel(time, status, d1, d2); break;
        }
    }
    end.notes = notes;
    return end;
}

}  // namespace dmusic::engine::smf
