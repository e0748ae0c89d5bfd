// quorvane-cli info FILE: what the loader makes of a song file, as "key: value" lines.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

// Expects the header's 16-bit field as a value from 0 to 0xFFFF. With the top bit clear it is
// ticks per quarter note, so 480 gives "480". With it set, the high byte is the frame rate as a
// negative number in two's complement: 0xE728 has 0xE7 = 231, 256 - 231 = 25 frames, and 0x28 = 40
// ticks, which gives "smpte:25/40".
std::string DivisionText(int division) {
    if (division & 0x8000) {
        const int fps = 256 - (division >> 8);
        return "smpte:" + std::to_string(fps) + "/" + std::to_string(division & 0xFF);
    }
    return std::to_string(division);
}

// Nothing goes to standard output until the song has loaded, so a failure leaves no partial
// listing. There are no options, and an argument beginning with a dash is taken as a file name.
int runInfo(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return cli::UsageError("info", "give one song file");
    const std::string& path = args[0];
    cli::SongImage image;
    std::string why;
    if (!cli::ReadSongImage(path, image, why)) return cli::Failure("info", "cannot read " + path + ": " + why);
    dmusic::engine::SongDataPtr song;
    const dmusic::HRESULT hr = dmusic::engine::ReadSmf(image.bytes.data(), image.bytes.size(), &song);
    if (dmusic::failed(hr)) {
        // Kept apart from the other errors because a file too large for memory may be perfectly
        // valid.
        if (hr == dmusic::E_OUTOFMEMORY) return cli::Failure("info", path + " is too large to load");
        return cli::Failure("info", path + " is not a Standard MIDI File or its header is broken (" +
                                        dmusic::engine::ResultText(hr) + ")");
    }
    std::printf("format: %d\n", song->format);
    std::printf("tracks: %d\n", song->trackCount);
    std::printf("division: %s\n", DivisionText(song->division).c_str());
    std::printf("length_mt: %d\n", song->length);
    // The length runs through the tempo map: at a steady 120 beats a minute, 1536 units are two
    // quarter notes and print as 1.000.
    std::printf("duration_s: %.3f\n", dmusic::engine::SongSeconds(*song, song->length));
    std::printf("tempo_changes: %d\n", song->tempoChanges);
    std::printf("notes: %llu\n", static_cast<unsigned long long>(song->noteCount));
    // A note counts once here, though the events command lists it as two messages.
    std::printf("events: %zu\n", song->events.size());
    std::printf("sysex: %zu\n", song->sysex.size());
    return 0;
}

const cli::CommandRegistration registration{
    "info", "info FILE", "what the loader makes of a song file, as key: value lines",
    "  An RCP-family song is read from its converted image, as the player plays it.\n"
    "    format          the Standard MIDI File format, 0, 1 or 2\n"
    "    tracks          track chunks read\n"
    "    division        ticks per quarter note, or smpte:FRAMES/TICKS per frame\n"
    "    length_mt       the song's length in music time, 768 per quarter note\n"
    "    duration_s      the song's length in seconds, through its tempo map\n"
    "    tempo_changes   tempo events that change the tempo\n"
    "    notes           notes (a note-on paired with its note-off)\n"
    "    events          events the song holds: notes, other channel messages, sysex, tempo\n"
    "    sysex           system exclusive messages\n",
    &runInfo};

}  // namespace
