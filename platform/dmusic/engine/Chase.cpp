#include "platform/dmusic/engine/Chase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace dmusic::engine {
namespace {

constexpr std::size_t kNone = SIZE_MAX;

// Controllers whose messages depend on the parameter selected before them, or step it.
constexpr bool IsParameterController(int cc) {
    return cc == 6 || cc == 38 || cc == 96 || cc == 97 || (cc >= 98 && cc <= 101);
}

// Controllers that only end sounding notes: nothing of them lasts.
constexpr bool OnlySilences(int cc) { return cc == 120 || cc == 123; }

}  // namespace

std::vector<SongEvent> ChaseEvents(const SongData& song, MUSIC_TIME at) {
    std::vector<SongEvent> out;
    if (at <= 0) return out;
    const auto end = static_cast<std::size_t>(
        std::lower_bound(song.events.begin(), song.events.end(), at,
                         [](const SongEvent& e, MUSIC_TIME t) { return e.time < t; }) -
        song.events.begin());

    // The last event of each kind of state; an absolute setting makes every earlier one of its kind moot.
    std::array<std::size_t, 16 * 128> lastController;
    std::array<std::size_t, 16> lastProgram, lastBend, lastPressure;
    lastController.fill(kNone);
    lastProgram.fill(kNone);
    lastBend.fill(kNone);
    lastPressure.fill(kNone);
    // The bank select in force when each channel's last program was chosen (-1: none sent yet).
    std::array<int, 16> bankMsb, bankLsb, programMsb, programLsb;
    bankMsb.fill(-1);
    bankLsb.fill(-1);
    programMsb.fill(-1);
    programLsb.fill(-1);
    std::unordered_map<std::string_view, std::size_t> lastSysex;
    std::vector<std::size_t> keptAlways;

    for (std::size_t i = 0; i < end; ++i) {
        const SongEvent& e = song.events[i];
        const int ch = e.status & 0x0F;
        if (e.kind == EventKind::Sysex) {
            if (e.payload >= song.sysex.size()) continue;
            const SysexBlob& blob = song.sysex[e.payload];
            if (static_cast<std::size_t>(blob.offset) + blob.length > song.sysexBytes.size()) continue;
            const std::string_view bytes(reinterpret_cast<const char*>(song.sysexBytes.data()) + blob.offset, blob.length);
            lastSysex[bytes] = i;
            continue;
        }
        if (e.kind != EventKind::Channel) continue;
        switch (e.status & 0xF0) {
        case 0xB0:
            if (OnlySilences(e.data1)) break;
            if (IsParameterController(e.data1)) {
                keptAlways.push_back(i);
                break;
            }
            if (e.data1 == 0) bankMsb[ch] = e.data2;
            if (e.data1 == 32) bankLsb[ch] = e.data2;
            lastController[static_cast<std::size_t>(ch * 128 + (e.data1 & 0x7F))] = i;
            break;
        case 0xC0:
            lastProgram[ch] = i;
            programMsb[ch] = bankMsb[ch];
            programLsb[ch] = bankLsb[ch];
            break;
        case 0xD0: lastPressure[ch] = i; break;
        case 0xE0: lastBend[ch] = i; break;
        default: break;  // note-offs and key pressure belong to notes
        }
    }

    std::vector<std::size_t> kept = std::move(keptAlways);
    const auto keep = [&kept](std::size_t i) { if (i != kNone) kept.push_back(i); };
    for (std::size_t i : lastController) keep(i);
    for (int ch = 0; ch < 16; ++ch) {
        keep(lastProgram[ch]);
        keep(lastBend[ch]);
        keep(lastPressure[ch]);
    }
    for (const auto& [bytes, i] : lastSysex) keep(i);
    std::sort(kept.begin(), kept.end());

    out.reserve(kept.size() + 32);
    for (std::size_t i : kept) {
        SongEvent e = song.events[i];
        e.time = at;
        e.duration = 0;
        if (e.kind == EventKind::Channel && (e.status & 0xF0) == 0xC0) {
            // A program is chosen from the bank selected at the time, which a later bank select may have
            // changed since: that bank goes again right before it.
            const auto ch = static_cast<std::uint8_t>(e.status & 0x0F);
            const std::uint8_t cc = 0xB0 | ch;
            if (programMsb[ch] >= 0) out.push_back({at, 0, 0, EventKind::Channel, cc, 0, static_cast<std::uint8_t>(programMsb[ch])});
            if (programLsb[ch] >= 0) out.push_back({at, 0, 0, EventKind::Channel, cc, 32, static_cast<std::uint8_t>(programLsb[ch])});
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace dmusic::engine
