#pragma once
// What a song has set on its channels before a point: the messages a play from that point sends first, so
// that it sounds as a play from the start would sound there.

#include <vector>

#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

// The events before song time `at` that still shape the sound there, in song order, each stamped with
// time `at`: the last program of each channel (after the bank select in force when it was chosen), the
// last value of each controller, pitch bend and channel pressure, the last of each distinct system
// exclusive, and every registered and non-registered parameter message (their data entries mean what the
// parameter selected before them says, so none may be dropped). Notes, note-offs, key pressure and the
// controllers that only silence (all sound off, all notes off) are left out; the tempo is the time map's.
[[nodiscard]] std::vector<SongEvent> ChaseEvents(const SongData& song, MUSIC_TIME at);  // [main]

}  // namespace dmusic::engine
