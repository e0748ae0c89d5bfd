#pragma once
// Builds a song from a Standard MIDI File image (or a RIFF RMID file holding one) in memory.

#include <cstddef>
#include <cstdint>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

struct SmfReadOptions {
    // Worker threads for a large image; 0 picks from the image size and the machine, 1 reads on the
    // calling thread only. The song is the same whatever the count.
    unsigned threads = 0;
    // Upper bound of the time-bucket table (tracks x buckets) used to merge the tracks; 0 picks one.
    // Small values only make the merge slower (tests use them to reach the rarer paths).
    std::size_t bucketBudget = 0;
};

// S_OK and the song; a DirectMusic error code for data that is not a MIDI file or whose header is broken.
// A track cut short keeps what was read. Copies what it needs: the image may be freed afterwards.
// [any] Blocks until the song is built; may use worker threads of its own while it runs.
[[nodiscard]] HRESULT ReadSmf(const std::uint8_t* data, std::size_t size, SongDataPtr* song);
[[nodiscard]] HRESULT ReadSmf(const std::uint8_t* data, std::size_t size, SongDataPtr* song,
                              const SmfReadOptions& options);

// The Standard MIDI File image inside a song file: the data itself when it starts with "MThd", the "data"
// chunk of a RIFF RMID file (what is there of it when the chunk is cut short). False for anything else.
// [any]
[[nodiscard]] bool FindSmfImage(const std::uint8_t* data, std::size_t size, const std::uint8_t*& image,
                                std::size_t& imageSize);

// How many threads (the caller's included) ReadSmf uses for an image of this size.  [any]
[[nodiscard]] unsigned ReadSmfThreads(std::size_t size, const SmfReadOptions& options = {});

// Seconds from the start of the song to a music time, through the song's tempo map.  [any]
[[nodiscard]] double SongSeconds(const SongData& song, MUSIC_TIME time);

// The real loader object (IDirectMusicLoader), for the class registry.
HRESULT CreateLoaderObject(REFIID iid, void** object);

}  // namespace dmusic::engine
