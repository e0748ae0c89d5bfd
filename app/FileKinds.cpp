/*
 * Checks the length first and then letter by letter, so "A.TXT" passes while "a.text" stops at the
 * size check.
 */
#include "app/FileKinds.h"

#include <cctype>

bool IsListFile(const std::string& path) {
    const std::string ext = ExtractFileExt(path);
    if (ext.size() != 4) return false;
    const char want[] = ".txt";
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast matters because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i]) return false;
    }
    return true;
}
