#pragma once
// How a song text (title or copyright, the file's own bytes) fits the main window's labels: at most 48
// bytes are shown, never splitting a character; a longer text is shown whole in the label's tooltip.

#include <cstddef>
#include <string>

#include "platform/vcl/TextCodec.h"

inline constexpr std::size_t SongTextLabelBytes = 48;

struct SongTextCut {
    std::string caption;  // the bytes the label shows
    std::string hint;     // the whole text when it was cut, else empty
};

// Shift-JIS lead bytes (0x81-0x9F, 0xE0-0xFC); every other byte is a character of its own.
[[nodiscard]] bool IsShiftJisLeadByte(unsigned char byte);

// A text of at most 48 bytes is shown whole with no hint. A longer one is cut to 48 bytes, or to 49 when
// byte 48 starts a double-byte Shift-JIS character, and the hint holds the whole text. Each encoding
// keeps its own characters whole: UTF-8 is cut after the character that byte 48 belongs to, Windows-1252
// (one byte a character) at 48 bytes. The encoding is the whole text's (vcl::SongTextEncodingOf).
[[nodiscard]] SongTextCut CutSongText(const std::string& text, vcl::SongTextEncoding encoding);
