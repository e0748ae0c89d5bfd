#pragma once
// A song file as the commands read it: a Standard MIDI File (or RIFF RMID) as it is, an RCP-family file
// converted to a Standard MIDI File image through the converter library, as the player does.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dmusic/SongData.h"

namespace cli {

struct SongImage {
    std::vector<std::uint8_t> bytes;  // the Standard MIDI File image
    bool converted = false;           // it came out of the converter library
};

// False with why set (for a person) when the file cannot be read or converted, or is no song: its first
// bytes carry no kind's signature (nothing more is read then). The header decides the kind, so RCP bytes
// named .mid are converted and a Standard MIDI File named .rcp is read as it is.
[[nodiscard]] bool ReadSongImage(const std::string& path, SongImage& image, std::string& why);

// The song built from the file (an RCP-family file through the converter); false with why set.
[[nodiscard]] bool LoadSong(const std::string& path, dmusic::engine::SongDataPtr* song, std::string& why);

}  // namespace cli
