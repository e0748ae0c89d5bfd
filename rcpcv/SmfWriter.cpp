/*
 * Gathers events track by track, then serialises them. The adding methods append in whatever tick
 * order they are called, and meta and exclusive data goes to the track's pool, found again by
 * offset and length. WriteSmf sorts each event list in place, so the caller's tracks come back
 * reordered, and turns absolute ticks into delta times.
 */
#include "rcpcv/SmfWriter.h"

#include <algorithm>

namespace rcpcv {
namespace {

// Splits the value into 7-bit groups, lowest first, then emits them reversed with the top bit set
// on all but the last. 200 is stored as 48, 81 hex and written as 81 48. Five groups cover all 32
// bits.
void PutVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = static_cast<std::uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0) tmp[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(tmp[--n]);
}

// Writes the lowest given number of bytes, highest first: 480 in 2 bytes becomes 01 E0 hex.
void PutBE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A note-on with velocity 0 counts too, as MIDI defines it as a note-off.
bool IsNoteOff(const SmfEvent& e) {
    return e.kind == SmfEvent::Kind::Channel &&
           ((e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0));
}

// Program change and channel pressure carry one data byte. A second would be misread as the next
// delta time.
std::size_t ChannelDataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

}  // namespace

void SmfTrack::addData(SmfEvent& e, std::span<const std::uint8_t> data) {
    // Taken before the insert, while the pool's size is still the start of this data. An offset
    // survives the pool's reallocation, which a pointer would not.
    e.poolOffset = static_cast<std::uint32_t>(pool_.size());
    e.poolLength = static_cast<std::uint32_t>(data.size());
    pool_.insert(pool_.end(), data.begin(), data.end());
}

void SmfTrack::channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    SmfEvent e;
    e.tick = tick;
    e.kind = SmfEvent::Kind::Channel;
    e.status = status;
    // A data byte with its top bit set would be read as a status byte, so 200 is stored as 72.
    e.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
    events_.push_back(e);
    // Channel and exclusive events set this but meta events do not, so a track holding only a name
    // does not count as sounding.
    sounds_ = true;
}

void SmfTrack::meta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
    SmfEvent e;
    e.tick = tick;
    e.kind = SmfEvent::Kind::Meta;
    e.status = type;
    addData(e, data);
    events_.push_back(e);
}

void SmfTrack::exclusive(std::uint32_t tick, std::span<const std::uint8_t> data) {
    SmfEvent e;
    e.tick = tick;
    e.kind = SmfEvent::Kind::Exclusive;
    e.status = 0xF0;
    addData(e, data);
    events_.push_back(e);
    sounds_ = true;
}

std::vector<std::uint8_t> WriteSmf(std::uint16_t division, std::vector<SmfTrack>& tracks) {
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'M', 'T', 'h', 'd'});
    PutBE(out, 6, 4);
    PutBE(out, 1, 2);
    PutBE(out, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBE(out, division, 2);
    for (SmfTrack& track : tracks) {
        auto& events = track.events();
        // Time order also keeps e.tick - now below from wrapping round, as both are unsigned.
        std::stable_sort(events.begin(), events.end(), [](const SmfEvent& a, const SmfEvent& b) {
            if (a.tick != b.tick) return a.tick < b.tick;
            return IsNoteOff(a) && !IsNoteOff(b);
        });
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        const std::size_t lengthAt = out.size();
        // Placeholder for the chunk length, patched once the track's bytes are written.
        PutBE(out, 0, 4);
        std::uint32_t now = 0;
        for (const SmfEvent& e : events) {
            PutVlq(out, e.tick - now);
            now = e.tick;
            const auto data = std::span(track.pool()).subspan(e.poolOffset, e.poolLength);
            switch (e.kind) {
            case SmfEvent::Kind::Channel:
                out.push_back(e.status);
                out.push_back(e.data1);
                if (ChannelDataBytes(e.status) == 2) out.push_back(e.data2);
                break;
            case SmfEvent::Kind::Meta:
                out.push_back(0xFF);
                out.push_back(e.status);
                PutVlq(out, e.poolLength);
                out.insert(out.end(), data.begin(), data.end());
                break;
            case SmfEvent::Kind::Exclusive:
                out.push_back(0xF0);
                PutVlq(out, e.poolLength);
                out.insert(out.end(), data.begin(), data.end());
                break;
            }
        }
        // With the last event at 1900, an endTick of 1920 gives a delta of 20, and one of 1800
        // gives 0.
        PutVlq(out, std::max(track.endTick, now) - now);
        out.insert(out.end(), {0xFF, 0x2F, 0x00});
        // The length counts End of Track but not its own 4 bytes.
        const std::size_t length = out.size() - lengthAt - 4;
        for (int i = 0; i < 4; ++i) out[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
    }
    return out;
}

}  // namespace rcpcv
