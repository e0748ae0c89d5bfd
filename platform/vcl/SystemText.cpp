/*
 * Converts UTF-16 to the system's 8-bit bytes through QString, so characters that encoding lacks
 * do not survive.
 */
#include "platform/vcl/SystemText.h"

#include <QByteArray>
#include <QString>

namespace vcl {

std::string SystemTextFromUtf16(std::u16string_view text) {
    const QByteArray bytes = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace vcl
