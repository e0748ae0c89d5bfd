// quorvane-cli info FILE: what the loader makes of a song file, as "key: value" lines.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

// Bit 15 tells the two forms apart. When it is clear, the value is ticks per quarter note. When it
// is set, the high byte is the negative frame rate and the low byte the ticks per frame: 0xE728
// has 0xE7 = 231, and 256 - 231 = 25, so the text is "smpte:25/40". The value has to come in as 16
// unsigned bits; a sign-extended one would give a wrong rate.
std::string DivisionText(int division) {
    if (division & 0x8000) {
        const int fps = 256 - (division >> 8);
        return "smpte:" + std::to_string(fps) + "/" + std::to_string(division & 0xFF);
    }
    return std::to_string(division);
}

int runInfo(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) {
        std::fprintf(stderr, "usage: quorvane-cli info FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    cli::SongImage image;
    std::string why;
    if (!cli::ReadSongImage(path, image, why)) {
        std::fprintf(stderr, "quorvane-cli info: cannot read '%s': %s\n", path.c_str(), why.c_str());
        return 1;
    }
    dmusic::engine::SongDataPtr song;
    const dmusic::HRESULT hr = dmusic::engine::ReadSmf(image.bytes.data(), image.bytes.size(), &song);
    if (dmusic::failed(hr)) {
        // Running out of memory says nothing about the file's format, so it gets a message of its
        // own.
        if (hr == dmusic::E_OUTOFMEMORY) {
            std::fprintf(stderr, "quorvane-cli info: '%s' is too large to load\n", path.c_str());
        } else {
            std::fprintf(stderr, "quorvane-cli info: '%s' is not a Standard MIDI File or its header is broken (0x%08X)\n",
                         path.c_str(), static_cast<unsigned>(hr));
        }
        return 1;
    }
    // Standard output is written only after the song has loaded, so a failed run leaves it empty
    // and reports on stderr.
    std::printf("format: %d\n", song->format);
    std::printf("tracks: %d\n", song->trackCount);
    std::printf("division: %s\n", DivisionText(song->division).c_str());
    std::printf("length_mt: %d\n", song->length);
    std::printf("duration_s: %.3f\n", dmusic::engine::SongSeconds(*song, song->length));
    std::printf("tempo_changes: %d\n", song->tempoChanges);
    std::printf("notes: %llu\n", static_cast<unsigned long long>(song->noteCount));
    std::printf("events: %zu\n", song->events.size());
    std::printf("sysex: %zu\n", song->sysex.size());
    return 0;
}

const cli::CommandRegistration registration{"info", "info FILE   format, tracks, length, duration, tempo changes and notes of a song",
                                            &runInfo};

}  // namespace
