#pragma once
// The kinds of song file the program plays: Standard MIDI Files, RIFF MIDI files and the RCP family. Each
// kind has its extensions, its signature and the way its Standard MIDI File image is made. The player, the
// open dialog, the playlist, the command-line tool and the desktop's MIME types all go by this table.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

// How a kind becomes the Standard MIDI File image the loader and the text reader take.
enum class SongImageSource {
    FileAsIs,   // the file's own bytes
    Converter,  // the converter library's image (RCPCV)
};

enum class SongKindId { Smf, Rmi, Rcp, G36 };

// Bytes that stand at a fixed place at the start of every file of a kind.
struct SongSignaturePart {
    std::size_t offset;
    std::string_view bytes;
};

struct SongKind {
    SongKindId id;
    std::string_view name;                            // for a person
    std::string_view mimeType;                        // the desktop's name of the kind
    std::span<const std::string_view> extensions;     // lower case, with the dot; the first is the usual one
    std::span<const SongSignaturePart> signature;     // every part must match
    SongImageSource image;
};

// Every kind; the RCP family last.
[[nodiscard]] std::span<const SongKind> SongKinds();

// Enough of a file's first bytes for every signature.
inline constexpr std::size_t kSongHeaderBytes = 32;

// The largest image the loader and the text reader can hold: they take its length as a signed 32-bit
// number.
inline constexpr std::uint64_t kLargestSongImage = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// The extension with its dot ("song.MID" -> ".MID"), or empty when the file name has none. A dot in a
// folder name does not count.
[[nodiscard]] std::string ExtractFileExt(const std::string& path);

// The kind the file's name chooses: the kind one of whose extensions it has (ignoring case) when that
// kind is made by the converter; every other name is a Standard MIDI File, read as it is.
[[nodiscard]] const SongKind& SongKindOfName(const std::string& path);

// The kind whose signature the file's first bytes carry; null when they carry none.
[[nodiscard]] const SongKind* SongKindOfHeader(std::span<const std::uint8_t> header);

// The file name patterns of the kinds made the given way, for the open dialog: "*.rcp;*.r36;*.g36;*.g18".
[[nodiscard]] std::string SongKindPatterns(SongImageSource image);
