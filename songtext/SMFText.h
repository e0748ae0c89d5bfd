#pragma once
// Title and copyright texts of a Standard MIDI File, by a light scan of its first track.
// Texts are the file's own bytes (Shift-JIS in practice), passed on unconverted. Neither operation throws.

#include <cstdint>
#include <string>

// The first Sequence/Track Name of the file's first track; "タイトルの記述なし" (Shift-JIS) when there is
// none, the empty text when the file is not a Standard MIDI File or cannot be read (also when it is not a
// regular file: a pipe or a device is refused unread). Reads sequentially and stops at the title.
[[nodiscard]] std::string ReadSMFTitle(const std::string& path);

// Title and copyright of an image in memory. Leaves both untouched when bytes is null or length <= 0.
void ReadSMFTexts(const std::uint8_t* bytes, std::int32_t length, std::string& title, std::string& copyright);

// The fixed texts the two operations give in place of a text the file lacks (Shift-JIS bytes, as stored);
// the display shows them in the interface's language.
enum class SMFTextStandIn { None, NoTitleInFile, NoTitleInImage, NoCopyright };
[[nodiscard]] SMFTextStandIn StandInOf(const std::string& text);
