#pragma once
// Text that a person sees. Song texts, paths and list-file lines stay byte strings everywhere else.

#include <QString>

#include <string>

namespace vcl {

// Song titles and copyrights: Shift-JIS (CP932) unless the bytes are valid UTF-8.
[[nodiscard]] QString DecodeSongText(const std::string& bytes);
// Paths: the system's encoding (UTF-8 on Linux and macOS, the ANSI code page on Windows).
[[nodiscard]] QString DecodePath(const std::string& bytes);
[[nodiscard]] std::string EncodePath(const QString& path);

}  // namespace vcl
