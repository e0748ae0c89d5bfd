#pragma once
// Text that a person sees. Song texts, paths and list-file lines stay byte strings everywhere else.

#include <QString>

#include <string>

namespace vcl {

// How a song text's bytes are read, decided per text.
enum class SongTextEncoding {
    Utf8,         // valid UTF-8 (pure ASCII is read the same way by all three)
    ShiftJis,     // valid Shift-JIS (CP932) that reads as Japanese
    Windows1252,  // everything else: Latin-1 and Windows-1252 titles ("Für Elise", "©")
};

// Valid UTF-8 is UTF-8; bytes that are valid CP932 and read as Japanese are Shift-JIS; else Windows-1252.
// Reading as Japanese: no user-defined character, and either a kana among the text, or no lone character
// that Latin text misread as CP932 gives (a single half-width katakana, or a single double-byte character
// against an ASCII letter, as "Mélodie" or "Don’t" would be). A text whose last character was cut off
// after its lead byte is Shift-JIS only when it holds kana.
[[nodiscard]] SongTextEncoding SongTextEncodingOf(const std::string& bytes);

// Song titles and copyrights, as SongTextEncodingOf decides. [any]
[[nodiscard]] QString DecodeSongText(const std::string& bytes);
// Part of a text (a label's cut caption) read the way the whole text was.
[[nodiscard]] QString DecodeSongText(const std::string& bytes, SongTextEncoding encoding);

// Paths as the program holds them: the system's bytes on Linux and macOS (UTF-8 or not), UTF-8 on
// Windows, where platform/win32 turns them into the system's UTF-16.
[[nodiscard]] QString DecodePath(const std::string& bytes);
[[nodiscard]] std::string EncodePath(const QString& path);

}  // namespace vcl
