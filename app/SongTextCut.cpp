#include "app/SongTextCut.h"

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

bool IsValidUtf8(const std::string& bytes) {
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        const std::size_t n = utf8SequenceLength(b);
        if (n == 0 || i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) return false;
        }
        if (n >= 3) {
            const unsigned char b1 = at(i + 1);
            if (b == 0xE0 && b1 < 0xA0) return false;   // overlong
            if (b == 0xED && b1 >= 0xA0) return false;  // surrogate
            if (b == 0xF0 && b1 < 0x90) return false;   // overlong
            if (b == 0xF4 && b1 >= 0x90) return false;  // beyond U+10FFFF
        }
        i += n;
    }
    return true;
}

SongTextCut CutSongText(const std::string& text) {
    if (text.size() <= SongTextLabelBytes) return {text, {}};

    // Walk whole characters from the start: a byte that looks like a lead byte may be the second half
    // of the character before it, so only a walk from the start tells where characters begin.
    const bool utf8 = IsValidUtf8(text);
    std::size_t end = 0;
    while (end < SongTextLabelBytes) {
        const auto byte = static_cast<unsigned char>(text[end]);
        end += utf8 ? utf8SequenceLength(byte) : (IsShiftJisLeadByte(byte) ? 2 : 1);
    }
    if (end > text.size()) end = text.size();
    return {text.substr(0, end), text};
}
