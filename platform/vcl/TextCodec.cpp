#include "platform/vcl/TextCodec.h"

#include <QFile>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcl {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) { ++i; continue; }
        std::size_t length = 0;
        std::uint32_t code = 0, minimum = 0;
        if ((b & 0xE0) == 0xC0) { length = 2; code = b & 0x1Fu; minimum = 0x80; }
        else if ((b & 0xF0) == 0xE0) { length = 3; code = b & 0x0Fu; minimum = 0x800; }
        else if ((b & 0xF8) == 0xF0) { length = 4; code = b & 0x07u; minimum = 0x10000; }
        else return false;
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool IsCp932LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932TrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool IsHalfWidthKatakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }
bool IsAsciiLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool IsKana(char16_t c) { return c >= 0x3041 && c <= 0x30FF; }
bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

QString DecodeCp932(const std::string& bytes, bool* failed) {
    QStringDecoder decoder("Shift_JIS", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (failed != nullptr) *failed = decoder.hasError();
    return text;
}

// One character of a CP932 text: where its bytes start and whether it is a single byte.
struct Cp932Character {
    std::size_t at;
    bool single;
};

bool ReadsAsJapanese(const std::string& bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::vector<Cp932Character> characters;
    characters.reserve(bytes.size());
    // A text cut inside its last character (by the program that wrote it) still counts, when kana show it
    // is Japanese.
    bool cutShort = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = byte(i);
        if (IsCp932LeadByte(b) && i + 1 == bytes.size()) {
            cutShort = true;
            break;
        }
        if (b < 0x80 || IsHalfWidthKatakana(b)) {
            characters.push_back({i, true});
            ++i;
        } else if (IsCp932LeadByte(b) && i + 1 < bytes.size() && IsCp932TrailByte(byte(i + 1))) {
            characters.push_back({i, false});
            i += 2;
        } else {
            return false;
        }
    }
    // The decoder knows which double-byte codes are assigned; every character is one UTF-16 unit.
    bool failed = false;
    const QString text = DecodeCp932(cutShort ? bytes.substr(0, bytes.size() - 1) : bytes, &failed);
    if (failed || static_cast<std::size_t>(text.size()) != characters.size()) return false;
    bool kana = false;
    for (const QChar c : text) {
        if (IsPrivateUse(c.unicode())) return false;
        kana = kana || IsKana(c.unicode());
    }
    if (kana) return true;
    if (cutShort) return false;

    const auto isAscii = [&](std::size_t k) { return characters[k].single && byte(characters[k].at) < 0x80; };
    const auto isLetter = [&](std::size_t k) { return isAscii(k) && IsAsciiLetter(byte(characters[k].at)); };
    for (std::size_t k = 0; k < characters.size(); ++k) {
        if (isAscii(k)) continue;
        const bool before = k > 0 && !isAscii(k - 1);
        const bool after = k + 1 < characters.size() && !isAscii(k + 1);
        if (before || after) continue;  // part of a run of two or more
        if (characters[k].single) return false;
        if ((k > 0 && isLetter(k - 1)) || (k + 1 < characters.size() && isLetter(k + 1))) return false;
    }
    return true;
}

// 0x80-0x9F of Windows-1252; the five unassigned bytes show as the replacement character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

QString DecodeWindows1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(QChar(b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : char16_t{b}));
    }
    return text;
}

// A text cut inside a double-byte character ends with a lone lead byte, which the decoder drops without
// a trace.
bool EndsInsideCharacter(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (IsCp932LeadByte(static_cast<unsigned char>(bytes[i]))) {
            if (i + 1 == bytes.size()) return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

QString DecodeShiftJis(const std::string& bytes) {
    QString text = DecodeCp932(bytes, nullptr);
    // Bytes that are no character come out as U+001A, which shows as nothing; show them as the
    // replacement character instead, and the same for a character cut off at the end.
    text.replace(QChar(0x1A), QChar::ReplacementCharacter);
    if (EndsInsideCharacter(bytes)) text += QChar::ReplacementCharacter;
    return text;
}

}  // namespace

SongTextEncoding SongTextEncodingOf(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return SongTextEncoding::Utf8;
    if (ReadsAsJapanese(bytes)) return SongTextEncoding::ShiftJis;
    return SongTextEncoding::Windows1252;
}

QString DecodeSongText(const std::string& bytes, SongTextEncoding encoding) {
    switch (encoding) {
    case SongTextEncoding::Utf8:
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    case SongTextEncoding::ShiftJis:
        return DecodeShiftJis(bytes);
    case SongTextEncoding::Windows1252:
        break;
    }
    return DecodeWindows1252(bytes);
}

QString DecodeSongText(const std::string& bytes) { return DecodeSongText(bytes, SongTextEncodingOf(bytes)); }


// The program's file names are UTF-8 on Windows too (platform/win32 turns them into UTF-16 for the
// system), where Qt's own file-name encoding is the ANSI code page.
QString DecodePath(const std::string& bytes) {
#if defined(_WIN32)
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
#endif
}

std::string EncodePath(const QString& path) {
#if defined(_WIN32)
    const QByteArray bytes = path.toUtf8();
#else
    const QByteArray bytes = QFile::encodeName(path);
#endif
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace vcl
