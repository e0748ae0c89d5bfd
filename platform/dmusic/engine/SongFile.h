#pragma once
// A Standard MIDI File (or RIFF RMID) read from disk into a song, for the command-line tools.

#include <string>

#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

// S_OK and the song; otherwise an error code and, in error, what went wrong for a person. A FIFO, a
// directory, a device or a socket is refused before anything is read from it; so is a file above 2 GB.
[[nodiscard]] HRESULT LoadSongFile(const std::string& path, SongDataPtr* song, std::string* error);  // [main]

// A result code as text for a person: the engine's own codes by name, others in hexadecimal.
[[nodiscard]] std::string ResultText(HRESULT hr);

}  // namespace dmusic::engine
