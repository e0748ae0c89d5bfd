/*
 * Checks a song in one pass and reports the first broken rule as text, or an empty string when
 * none is broken. The tempo map and the length come first, because the event checks measure every
 * time against the length. Each event is then tested by its kind, and sysex events are followed
 * through two tables: the payload picks an entry, and the entry gives a range of the shared bytes.
 * The note count is compared last, once all notes have been counted.
 */
#pragma once
// What every song the reader builds must satisfy, whatever the file: for the corpus test and the fuzzer.

#include <string>

#include "platform/dmusic/SongData.h"

namespace loadertest {

// Empty when the song is sound, else what is wrong with it first.
inline std::string SongProblem(const dmusic::engine::SongData& song) {
    using dmusic::engine::EventKind;
    // The test for an empty map has to come first, since front() on an empty vector is undefined.
    if (song.tempoMap.empty() || song.tempoMap.front().time != 0) return "tempo map does not start at 0";
    for (std::size_t i = 0; i < song.tempoMap.size(); ++i) {
        if (song.tempoMap[i].microsecondsPerQuarter == 0) return "tempo of 0 in the map";
        // Two tempos at the same tick fail too, so each tick has exactly one tempo in force.
        if (i > 0 && song.tempoMap[i].time <= song.tempoMap[i - 1].time) return "tempo map not strictly increasing";
    }
    if (song.length < 0) return "negative length";
    std::uint64_t notes = 0;
    for (std::size_t i = 0; i < song.events.size(); ++i) {
        const auto& e = song.events[i];
        // An event exactly at the length still belongs to the song.
        if (e.time < 0 || e.time > song.length) return "event " + std::to_string(i) + " outside the song";
        // Equal times are allowed here, unlike in the tempo map: a chord is several notes at one
        // tick.
        if (i > 0 && e.time < song.events[i - 1].time) return "events out of order at " + std::to_string(i);
        switch (e.kind) {
        case EventKind::Note:
            ++notes;
            // Velocity 0 is refused because in MIDI a note-on with velocity 0 means note off, and
            // a note here carries its end as a duration.
            if ((e.status & 0xF0) != 0x90 || e.data1 > 127 || e.data2 == 0 || e.data2 > 127) return "bad note " + std::to_string(i);
            if (e.duration < 0 || e.time + e.duration > song.length) return "note " + std::to_string(i) + " ends outside the song";
            break;
        case EventKind::Channel:
            // The statuses 0x80 and 0x90 are barred because notes travel as Note events. What is
            // left is 0xA0 to 0xEF, with no duration.
            if (e.status < 0x80 || e.status >= 0xF0 || (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90 ||
                e.data1 > 127 || e.data2 > 127 || e.duration != 0)
                return "bad channel message " + std::to_string(i);
            break;
        case EventKind::Sysex: {
            if ((e.status != 0xF0 && e.status != 0xF7) || e.payload >= song.sysex.size()) return "bad sysex " + std::to_string(i);
            const auto& blob = song.sysex[e.payload];
            // The sum is made in 64 bits, so a large offset plus a large length cannot wrap round
            // and pass as a small number.
            if (blob.length == 0 || std::uint64_t{blob.offset} + blob.length > song.sysexBytes.size())
                return "sysex " + std::to_string(i) + " outside its bytes";
            // Reading the first byte is in range because the check above refused empty blobs. An
            // F7 blob may begin with any byte.
            if (e.status == 0xF0 && song.sysexBytes[blob.offset] != 0xF0) return "F0 sysex without its F0";
            break;
        }
        case EventKind::Tempo:
            if (e.payload == 0) return "tempo event of 0";
            break;
        default: return "unknown event kind";
        }
    }
    if (notes != song.noteCount) return "note count differs from the notes";
    return {};
}

}  // namespace loadertest
