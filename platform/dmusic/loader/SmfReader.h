#pragma once
// Builds a song from a Standard MIDI File image (or a RIFF RMID file holding one) in memory.

#include <cstddef>
#include <cstdint>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

// S_OK and the song; a DirectMusic error code for data that is not a MIDI file or whose header is broken.
// A track cut short keeps what was read. Copies what it needs: the image may be freed afterwards.
[[nodiscard]] HRESULT ReadSmf(const std::uint8_t* data, std::size_t size, SongDataPtr* song);

// The real loader object (IDirectMusicLoader), for the class registry.
HRESULT CreateLoaderObject(REFIID iid, void** object);

}  // namespace dmusic::engine
