#pragma once
// The line `quorvane-cli texts` prints for one file: what the player and the playlist will show for it.

#include <cstdint>
#include <string>

struct TextsLine {
    // PATH \t title-hex \t texts-title-hex \t texts-copyright-hex, without a line end. Lowercase hex
    // without separators of ReadSMFTitle(path) and of ReadSMFTexts over the image the player reads (the
    // whole file, or an RCP-family song's converted image); "-" for a text that ReadSMFTexts did not write.
    std::string text;
    // Why the file could not be read (a FIFO, a folder, a device or a socket is refused unread); empty
    // when it was. The line is made in either case.
    std::string error;
};

[[nodiscard]] TextsLine MakeTextsLine(const std::string& path);

// The line for a song that the player does not play from the file's own bytes (an RCP-family song, played
// from its converted image): the title column is still ReadSMFTitle(path), the texts are ReadSMFTexts
// over image.
[[nodiscard]] TextsLine MakeTextsLine(const std::string& path, const std::uint8_t* image, std::int32_t length);

// Lowercase hex of every byte, without separators.
[[nodiscard]] std::string HexBytes(const std::string& bytes);
