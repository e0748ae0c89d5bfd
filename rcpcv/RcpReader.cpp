#include "rcpcv/RcpReader.h"

#include <algorithm>
#include <string_view>

#include "rcpcv/ByteReader.h"

namespace rcpcv {
namespace {

constexpr std::string_view kRcp2Signature = "RCM-PC98V2.0(C)COME ON MUSIC";
constexpr std::string_view kRcp3Signature = "COME ON MUSIC RECOMPOSER RCP3.0";

// The 4-byte layout's header.
constexpr std::size_t kRcp2Title = 0x020, kRcp2TitleSize = 64;
constexpr std::size_t kRcp2Timebase = 0x1C0, kRcp2TimebaseHigh = 0x1E7;
constexpr std::size_t kRcp2Tempo = 0x1C1, kRcp2BeatNumerator = 0x1C2, kRcp2BeatDenominator = 0x1C3;
constexpr std::size_t kRcp2Key = 0x1C4, kRcp2PlayBias = 0x1C5, kRcp2TrackCount = 0x1E6;
constexpr std::size_t kRcp2UserExclusive = 0x406;
constexpr std::size_t kRcp2HeaderSize = 0x586, kRcp2TrackHeaderSize = 0x2C;

// The 6-byte layout's header.
constexpr std::size_t kRcp3Title = 0x020, kRcp3TitleSize = 128;
constexpr std::size_t kRcp3TrackCount = 0x208, kRcp3Timebase = 0x20A, kRcp3Tempo = 0x20C;
constexpr std::size_t kRcp3BeatNumerator = 0x20E, kRcp3BeatDenominator = 0x20F, kRcp3Key = 0x210;
constexpr std::size_t kRcp3PlayBias = 0x211;
constexpr std::size_t kRcp3UserExclusive = 0xB18;
constexpr std::size_t kRcp3HeaderSize = 0xC98, kRcp3TrackHeaderSize = 0x2E;

// A user exclusive slot: a 24-byte name, then 24 bytes of data.
constexpr std::size_t kUserExclusiveSlot = 48, kUserExclusiveName = 24;

constexpr std::size_t kTrackCommentSize = 36;
// The SMF cannot hold a division of 0x8000 or more as ticks per quarter note.
constexpr std::uint32_t kMaxTimebase = 0x7FFF;

bool IsShiftJisLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

std::size_t TrimmedLength(std::span<const std::uint8_t> field, std::size_t maxBytes) noexcept {
    std::size_t end = 0;
    while (end < field.size() && field[end] != 0) ++end;
    while (end > 0 && field[end - 1] <= 0x20) --end;
    // Walk whole characters so that a cut never leaves half of a double-byte character behind.
    std::size_t cut = 0;
    while (cut < end) {
        const std::size_t width = (IsShiftJisLead(field[cut]) && cut + 1 < end) ? 2 : 1;
        if (cut + width > maxBytes) break;
        cut += width;
    }
    while (cut > 0 && field[cut - 1] <= 0x20) --cut;
    return cut;
}

std::string TrimText(std::span<const std::uint8_t> field, std::size_t maxBytes) {
    const std::size_t length = TrimmedLength(field, maxBytes);
    return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length));
}

Record RcpTrack::record(std::size_t index) const noexcept {
    Record r;
    const std::size_t size = recordSize();
    if (index >= recordCount()) return r;
    const ByteReader in(records);
    const std::size_t at = index * size;
    r.raw = in.slice(at, size);
    r.command = in.u8(at);
    if (layout == Layout::Rcp2) {
        r.step = in.u8(at + 1);
        r.p1 = in.u8(at + 2);
        r.p2 = in.u8(at + 3);
    } else {
        r.p2 = in.u8(at + 1);
        r.step = in.le16(at + 2);
        r.p1 = in.le16(at + 4);
    }
    return r;
}

ReadResult ReadRcp(std::span<const std::uint8_t> file) {
    ReadResult result;
    const ByteReader in(file);
    RcpSong& song = result.song;

    std::size_t headerSize = 0;
    std::size_t trackHeaderSize = 0;
    std::size_t trackCount = 0;
    std::size_t userExclusive = 0;
    if (in.matches(0, kRcp2Signature)) {
        song.layout = Layout::Rcp2;
        headerSize = kRcp2HeaderSize;
        trackHeaderSize = kRcp2TrackHeaderSize;
        if (!in.has(0, headerSize)) {
            result.error = "the RCP header is cut short";
            return result;
        }
        song.title = TrimText(in.slice(kRcp2Title, kRcp2TitleSize), kRcp2TitleSize);
        song.timebase = in.u8(kRcp2Timebase) | (static_cast<std::uint32_t>(in.u8(kRcp2TimebaseHigh)) << 8);
        song.tempo = in.u8(kRcp2Tempo);
        song.beatNumerator = in.u8(kRcp2BeatNumerator);
        song.beatDenominator = in.u8(kRcp2BeatDenominator);
        song.key = in.u8(kRcp2Key);
        song.playBias = static_cast<std::int8_t>(in.u8(kRcp2PlayBias));
        // Files from before the 36-track version leave the count at 0 and hold 18 tracks.
        trackCount = in.u8(kRcp2TrackCount);
        if (trackCount == 0) trackCount = 18;
        song.type = trackCount == 36 ? FileType::R36 : FileType::Rcp;
        userExclusive = kRcp2UserExclusive;
    } else if (in.matches(0, kRcp3Signature)) {
        song.layout = Layout::Rcp3;
        headerSize = kRcp3HeaderSize;
        trackHeaderSize = kRcp3TrackHeaderSize;
        if (!in.has(0, headerSize)) {
            result.error = "the G36 header is cut short";
            return result;
        }
        song.title = TrimText(in.slice(kRcp3Title, kRcp3TitleSize), kRcp3TitleSize);
        song.timebase = in.le16(kRcp3Timebase);
        song.tempo = in.le16(kRcp3Tempo);
        song.beatNumerator = in.u8(kRcp3BeatNumerator);
        song.beatDenominator = in.u8(kRcp3BeatDenominator);
        song.key = in.u8(kRcp3Key);
        song.playBias = static_cast<std::int8_t>(in.u8(kRcp3PlayBias));
        trackCount = in.le16(kRcp3TrackCount);
        if (trackCount == 0) trackCount = 36;
        song.type = trackCount == 18 ? FileType::G18 : FileType::G36;
        userExclusive = kRcp3UserExclusive;
    } else {
        result.error = "not a Recomposer file (no RCP or G36 header)";
        return result;
    }

    if (song.timebase == 0) song.timebase = 48;
    if (song.timebase > kMaxTimebase) {
        result.error = "the timebase does not fit a Standard MIDI File";
        return result;
    }
    if (song.tempo == 0) song.tempo = 120;
    if (song.beatNumerator == 0) song.beatNumerator = 4;
    if (song.beatDenominator == 0 || (song.beatDenominator & (song.beatDenominator - 1)) != 0) {
        song.beatDenominator = 4;
    }
    for (std::size_t i = 0; i < song.userExclusive.size(); ++i) {
        const auto data = in.slice(userExclusive + i * kUserExclusiveSlot + kUserExclusiveName, 24);
        std::copy(data.begin(), data.end(), song.userExclusive[i].begin());
    }
    // The header also names control files (a CM6 sound set, a GSD setup) by file name. They are not
    // applied: they live beside the song on the original machine and are not part of this file.

    const std::size_t recordSize = song.layout == Layout::Rcp2 ? 4 : 6;
    std::size_t pos = headerSize;
    for (std::size_t t = 0; t < trackCount; ++t) {
        if (!in.has(pos, trackHeaderSize)) {
            song.truncated = true;
            break;
        }
        std::size_t size = 0;
        RcpTrack track;
        track.layout = song.layout;
        track.headerSize = trackHeaderSize;
        track.number = static_cast<int>(t + 1);
        std::size_t field = pos;
        if (song.layout == Layout::Rcp2) {
            // Track sizes are multiples of 4: files whose tracks outgrow 64 KB keep bits 16 and 17 of the
            // size in the two low bits of its 16-bit field.
            const std::uint32_t raw = in.le16(pos);
            size = (raw & ~0x3U) | ((raw & 0x3U) << 16);
            field += 2;
        } else {
            size = in.le32(pos);
            field += 4;
        }
        ++field;  // the track's own number, which only the editor shows
        track.rhythm = in.u8(field++);
        track.channel = in.u8(field++);
        track.keyBias = in.u8(field++);
        track.stepBias = in.u8(field++);
        track.mute = in.u8(field++);
        track.comment = TrimText(in.slice(field, kTrackCommentSize), kTrackCommentSize);
        if (size < trackHeaderSize) {
            // A size that does not even cover the track's header leaves no way to find the next track.
            song.truncated = true;
            break;
        }
        const std::size_t available = std::min(size, in.size() - pos);
        const std::size_t recordBytes = (available - trackHeaderSize) / recordSize * recordSize;
        track.records = in.slice(pos + trackHeaderSize, recordBytes);
        song.tracks.push_back(std::move(track));
        if (available < size) {
            song.truncated = true;
            break;
        }
        pos += size;
    }
    result.ok = true;
    return result;
}

}  // namespace rcpcv
