// quorvane-cli events FILE [--bank-select-cut]: the MIDI messages a song sends to a port, one per line as
// "MUSIC_TIME<TAB>hex bytes", in due order (at one time, note-offs first). Tests compare what a port
// received with it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmusic/SongData.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

using dmusic::engine::EventKind;
using dmusic::engine::SongData;

// One message on its way to the listing. The time is music time, 768 to a quarter note; noteOff
// serves only the sort, which puts such messages first among those due together.
struct Message {
    dmusic::MUSIC_TIME time;
    bool noteOff;
    std::vector<std::uint8_t> bytes;
};

// Bytes of a channel message by its status (program change and channel pressure take one data byte).
std::vector<std::uint8_t> ChannelBytes(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    // The low four bits are the channel, so 0xC3 (program change, channel 3 counted from 0) gives
    // 0xC0 and two bytes in all.
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) return {status, d1};
    return {status, d1, d2};
}

// Turns the song's events into the messages a port gets. A note is held as one event with a
// duration but sent as two messages, which is why room for twice the events is reserved and why
// the result must be sorted: a long note's end is added before the events that fall inside it.
std::vector<Message> Messages(const SongData& song, bool bankSelectCut) {
    std::vector<Message> out;
    out.reserve(song.events.size() * 2);
    for (const auto& e : song.events) {
        switch (e.kind) {
        case EventKind::Note:
            out.push_back({e.time, false, {e.status, e.data1, e.data2}});
            // The note-off keeps the note's channel and key. A note 93 3c 64 at 768 lasting 384
            // ends at 1152 with 83 3c 40; the release velocity is 0x40 whatever the note's own
            // velocity.
            out.push_back({e.time + e.duration, true,
                           {static_cast<std::uint8_t>(0x80 | (e.status & 0x0F)), e.data1, 0x40}});
            break;
        case EventKind::Channel:
            // Compared without the channel, so bank select is left out on all sixteen.
            if (bankSelectCut && (e.status & 0xF0) == 0xB0 && (e.data1 == 0 || e.data1 == 32)) break;
            out.push_back({e.time, false, ChannelBytes(e.status, e.data1, e.data2)});
            break;
        case EventKind::Sysex: {
            // The payload is an index into song.sysex, whose entry gives an offset and length
            // within sysexBytes. An event pointing outside either one is skipped.
            if (e.payload >= song.sysex.size()) break;
            const auto& blob = song.sysex[e.payload];
            if (blob.offset + static_cast<std::size_t>(blob.length) > song.sysexBytes.size()) break;
            const auto* first = song.sysexBytes.data() + blob.offset;
            out.push_back({e.time, false, std::vector<std::uint8_t>(first, first + blob.length)});
            break;
        }
        case EventKind::Tempo:
            break;
        }
    }
    // The sort must be stable: a bank select and the program change after it often share a time
    // and would select another sound if swapped. Where a key ends and is struck again at the same
    // time, the note-off goes first so that it does not cut the new note.
    std::stable_sort(out.begin(), out.end(), [](const Message& a, const Message& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.noteOff && !b.noteOff;
    });
    return out;
}

int runEvents(const std::vector<std::string>& args) {
    std::string path;
    bool bankSelectCut = false;
    for (const auto& arg : args) {
        if (arg == "--bank-select-cut") {
            bankSelectCut = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return cli::UsageError("events", "unknown option " + arg);
        } else if (path.empty() && !arg.empty()) {
            // Only the first name lands here; a second one, or an empty argument, falls through to
            // the usage error.
            path = arg;
        } else {
            return cli::UsageError("events", "give one song file");
        }
    }
    if (path.empty()) return cli::UsageError("events", "give one song file");
    cli::SongImage image;
    std::string why;
    if (!cli::ReadSongImage(path, image, why)) return cli::Failure("events", "cannot read " + path + ": " + why);
    dmusic::engine::SongDataPtr song;
    if (const auto hr = dmusic::engine::ReadSmf(image.bytes.data(), image.bytes.size(), &song); dmusic::failed(hr)) {
        return cli::Failure("events", path + " is not a Standard MIDI File or its header is broken (" +
                                          dmusic::engine::ResultText(hr) + ")");
    }
    for (const auto& m : Messages(*song, bankSelectCut)) {
        std::printf("%d\t", m.time);
        // The separator goes before every byte but the first, so a line has no trailing space: "90
        // 3c 64".
        for (std::size_t i = 0; i < m.bytes.size(); ++i) std::printf(i ? " %02x" : "%02x", m.bytes[i]);
        std::printf("\n");
    }
    return 0;
}

const cli::CommandRegistration registration{
    "events", "events FILE [--bank-select-cut]", "the MIDI messages the song sends to a port, in due order",
    "  Two columns separated by a tab:\n"
    "    TIME    when the message is due, in music time (768 per quarter note)\n"
    "    BYTES   the message, lowercase hexadecimal bytes separated by spaces\n"
    "  At one time note-offs come first. Tempo events send nothing and are not listed.\n"
    "  --bank-select-cut   leave out bank select (controllers 0 and 32), as the player's option does\n",
    &runEvents};

}  // namespace
