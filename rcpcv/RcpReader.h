#pragma once
// Reads the header and the track table of a Recomposer sequencer file. Two layouts exist:
//   RCP and R36: "RCM-PC98V2.0(C)COME ON MUSIC" header of 0x586 bytes, 44-byte track headers, 4-byte records;
//   G36 and G18: "COME ON MUSIC RECOMPOSER RCP3.0" header of 0xC98 bytes, 46-byte track headers, 6-byte records.
// The file is told by its header, never by its name. The tracks refer into the caller's bytes, which must
// outlive the song.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rcpcv {

// The codes of rcpcvGetOriginalFileType.
enum class FileType : std::int32_t { None = 0, Rcp = 1, R36 = 2, G36 = 3, G18 = 4 };

enum class Layout { Rcp2, Rcp3 };

// One record of a track in the layout-neutral form. The 4-byte layout is (command, step, p1, p2); the
// 6-byte layout is (command, p2, step low, step high, p1 low, p1 high). For a note the command is the key,
// p1 the gate time and p2 the velocity.
struct Record {
    std::uint8_t command = 0;
    std::uint32_t step = 0;
    std::uint32_t p1 = 0;
    std::uint32_t p2 = 0;
    std::span<const std::uint8_t> raw;  // the record's own bytes
};

struct RcpTrack {
    int number = 0;                    // position in the file, from 1
    std::uint8_t rhythm = 0;           // 0x80: a rhythm (drum) track, which the play bias leaves alone
    std::uint8_t channel = 0;          // 0-15 port A, 16-31 port B, 0xFF off
    std::uint8_t keyBias = 0;          // bits 0-6 a signed transposition; bit 7: the play bias does not apply
    std::uint8_t stepBias = 0;         // a signed shift of the whole track in ticks
    std::uint8_t mute = 0;             // nonzero: the track does not play
    std::string comment;               // the track's name, trimmed
    std::span<const std::uint8_t> records;  // whole records only
    Layout layout = Layout::Rcp2;
    std::size_t headerSize = 0;        // bytes before the first record; byte offsets count from the size field

    [[nodiscard]] std::size_t recordSize() const noexcept { return layout == Layout::Rcp2 ? 4 : 6; }
    [[nodiscard]] std::size_t recordCount() const noexcept { return records.size() / recordSize(); }
    [[nodiscard]] Record record(std::size_t index) const noexcept;
};

struct RcpSong {
    FileType type = FileType::None;
    Layout layout = Layout::Rcp2;
    std::string title;                 // trimmed, still in the file's encoding (Shift-JIS in practice)
    std::uint32_t timebase = 48;       // ticks per quarter note
    std::uint32_t tempo = 120;         // quarter notes per minute
    std::uint8_t beatNumerator = 4;
    std::uint8_t beatDenominator = 4;
    std::uint8_t key = 0;              // bits 0-2 count of accidentals, bit 3 flats, bit 4 minor
    std::int8_t playBias = 0;          // transposition of every track whose key bias allows it
    std::array<std::array<std::uint8_t, 24>, 8> userExclusive{};  // the data of the 8 user exclusives
    std::vector<RcpTrack> tracks;
    bool truncated = false;            // the file ended, or a track size was broken, before the last track
};

struct ReadResult {
    bool ok = false;
    RcpSong song;
    std::string error;                 // why not, when !ok
};

// The song's header and tracks, or why the bytes are not a Recomposer file.
[[nodiscard]] ReadResult ReadRcp(std::span<const std::uint8_t> file);

// A fixed-width text field: cut at its first NUL, trailing spaces and control bytes removed, then cut to
// at most maxBytes without splitting a Shift-JIS double-byte character.
[[nodiscard]] std::string TrimText(std::span<const std::uint8_t> field, std::size_t maxBytes);
// The length of the text TrimText keeps: the field's first bytes.
[[nodiscard]] std::size_t TrimmedLength(std::span<const std::uint8_t> field, std::size_t maxBytes) noexcept;

}  // namespace rcpcv
