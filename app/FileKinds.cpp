/*
 * Classifies paths from their text alone, without touching the disk: a backward scan finds the
 * extension, which the list check then compares with .txt.
 */
#include "app/FileKinds.h"

#include <cctype>

namespace {

bool IsPathDelimiter(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

}  // namespace

std::string ExtractFileExt(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (IsPathDelimiter(c)) break;
    }
    return {};
}

bool IsListFile(const std::string& path) {
    const std::string ext = ExtractFileExt(path);
    if (ext.size() != 4) return false;
    const char want[] = ".txt";
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast matters: a byte above 0x7F may be negative as char, which tolower does not
        // accept.
        if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i]) return false;
    }
    return true;
}
