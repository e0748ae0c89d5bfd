#include "app/SongTextCut.h"

#include <algorithm>

namespace {

// Length of the UTF-8 sequence that starts with byte, 0 when byte cannot start one.
std::size_t utf8SequenceLength(unsigned char byte) {
    if (byte < 0x80) return 1;
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;
}

}  // namespace

bool IsShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

SongTextCut CutSongText(const std::string& text, vcl::SongTextEncoding encoding) {
    if (text.size() <= SongTextLabelBytes) return {text, {}};

    // Walk whole characters from the start: a byte that looks like a lead byte may be the second half
    // of the character before it, so only a walk from the start tells where characters begin.
    std::size_t end = 0;
    while (end < SongTextLabelBytes) {
        const auto byte = static_cast<unsigned char>(text[end]);
        switch (encoding) {
        case vcl::SongTextEncoding::Utf8:
            end += std::max<std::size_t>(utf8SequenceLength(byte), 1);
            break;
        case vcl::SongTextEncoding::ShiftJis:
            end += IsShiftJisLeadByte(byte) ? 2 : 1;
            break;
        case vcl::SongTextEncoding::Windows1252:
            end += 1;
            break;
        }
    }
    if (end > text.size()) end = text.size();
    return {text.substr(0, end), text};
}
