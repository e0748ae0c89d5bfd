#pragma once
// A song as the loader builds it and the performance plays it: immutable once built, shared by reference.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

enum class EventKind : std::uint8_t {
    Note,     // status 0x90|channel, data1 key, data2 velocity (1..127), duration > 0 or 0 for a zero-length note
    Channel,  // any other channel message: status with channel, data1, data2 (unused bytes 0)
    Sysex,    // payload indexes SongData::sysex; status 0xF0 or 0xF7 (the file's form)
    Tempo,    // payload: microseconds per quarter note
};

// One event in fixed 16 bytes. Events of a song are sorted by time; at equal times they keep file order
// (track by track for format 1, as merged by the loader).
struct SongEvent {
    MUSIC_TIME time;      // start, in music time (DMUS_PPQ per quarter note)
    MUSIC_TIME duration;  // notes only
    std::uint32_t payload;
    EventKind kind;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};
static_assert(sizeof(SongEvent) == 16);

struct SysexBlob {
    std::uint32_t offset;  // into SongData::sysexBytes
    std::uint32_t length;  // the bytes as they go to a port: F0 ... F7 for the F0 form, raw for the F7 form
};

// Tempo in force from a music time on. The first point is always at time 0. The loader may set a value a
// little off the file's so that each point, and the song's end, lands on its exact time in seconds although
// music time rounds the file's ticks; Tempo events carry the same values as the map.
struct TempoPoint {
    MUSIC_TIME time;
    std::uint32_t microsecondsPerQuarter;
};

struct SongData {
    std::vector<SongEvent> events;       // sorted by time, stable
    std::vector<SysexBlob> sysex;
    std::vector<std::uint8_t> sysexBytes;
    std::vector<TempoPoint> tempoMap;    // sorted, starts at 0
    MUSIC_TIME length = 0;               // end of the longest track, End of Track included

    // What the file said, for information only.
    int format = 0;
    int trackCount = 0;
    int division = 0;                    // the header's raw division word (negative high byte: SMPTE)
    std::uint64_t noteCount = 0;
    int tempoChanges = 0;                // how often the file's tempo value changes, in time order
};

using SongDataPtr = std::shared_ptr<const SongData>;

}  // namespace dmusic::engine
