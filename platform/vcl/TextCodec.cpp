#include "platform/vcl/TextCodec.h"

#include <QFile>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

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

}  // namespace

QString DecodeSongText(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder decoder("Shift_JIS", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Bytes that are no character come out as U+001A, which shows as nothing; show them as the
    // replacement character instead, and the same for a character cut off at the end.
    text.replace(QChar(0x1A), QChar::ReplacementCharacter);
    if (EndsInsideCharacter(bytes)) text += QChar::ReplacementCharacter;
    return text;
}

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
