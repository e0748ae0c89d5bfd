/*
 * Compares two titles in one pass, after a check of the first title's bytes has settled whether
 * Shift-JIS pairs must be stepped over whole.
 */
#include "playlist/TitleMatch.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        // 0xC0 and 0xC1 could only begin overlong forms, so leaving them out here spares the check
        // below a two-byte case.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool IsShiftJisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameTitleIgnoringCase(std::string_view a, std::string_view b) {
    // Equal sizes also keep a's positions valid in b.
    if (a.size() != b.size()) return false;
    // Testing a alone is enough: matching titles differ only in ASCII case, which cannot change
    // UTF-8 validity.
    const bool shiftJis = !IsValidUtf8(a);
    std::size_t i = 0;
    while (i < a.size()) {
        const auto c = static_cast<unsigned char>(a[i]);
        if (shiftJis && IsShiftJisLeadByte(c) && i + 1 < a.size()) {
            // Folding the second byte would make 0x83 0x41 equal 0x83 0x61, two different
            // characters.
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            i += 2;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
        ++i;
    }
    return true;
}
