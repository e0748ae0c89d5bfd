#pragma once
// The line `quorvane-cli texts` prints for one file: what the player and the playlist will show for it.

#include <string>

struct TextsLine {
    // PATH \t title-hex \t texts-title-hex \t texts-copyright-hex, without a line end. Lowercase hex
    // without separators of ReadSMFTitle(path) and of ReadSMFTexts over the whole file; "-" for a text
    // that ReadSMFTexts did not write.
    std::string text;
    // Why the file could not be read (a FIFO, a folder, a device or a socket is refused unread); empty
    // when it was. The line is made in either case.
    std::string error;
};

[[nodiscard]] TextsLine MakeTextsLine(const std::string& path);

// Lowercase hex of every byte, without separators.
[[nodiscard]] std::string HexBytes(const std::string& bytes);
