#pragma once
// Points of a song in seconds from its start, through its tempo map: where a seek lands, and how long a
// song lasts.

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

// Reference time (100 ns) from the song's start to song time t.
[[nodiscard]] REFERENCE_TIME SongReferenceAt(const SongData& song, MUSIC_TIME t);  // [any]
// The song time that plays `seconds` after the song's start, clamped to [0, length].
[[nodiscard]] MUSIC_TIME SongTimeAtSeconds(const SongData& song, double seconds);  // [any]
// The point a play starts from to go on at song time t: t itself, but never the end (a segment starts
// before its end), so a seek to the end plays nothing more and ends the song.
[[nodiscard]] MUSIC_TIME StartPointFor(const SongData& song, MUSIC_TIME t);  // [any]

}  // namespace dmusic::engine
