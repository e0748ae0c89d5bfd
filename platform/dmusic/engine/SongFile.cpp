#include "platform/dmusic/engine/SongFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {

HRESULT LoadSongFile(const std::string& path, SongDataPtr* song, std::string* error) {
    if (!win32::FileExists(path)) {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        *error = "cannot read " + path + ": " +
                 (!std::filesystem::exists(status) ? "no such file"
                  : std::filesystem::is_directory(status) ? "it is a directory"
                                                          : "it is not a regular file");
        return DMUS_E_LOADER_FAILEDOPEN;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return DMUS_E_LOADER_FAILEDOPEN;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    constexpr std::size_t kLimit = std::size_t{1} << 31;  // the loader takes images up to 2 GB
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        if (bytes.size() + got > kLimit) {
            std::fclose(file);
            *error = path + " is too large to be a song";
            return DMUS_E_LOADER_FORMATNOTSUPPORTED;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        *error = "cannot read " + path;
        return DMUS_E_LOADER_FAILEDOPEN;
    }
    const HRESULT hr = ReadSmf(bytes.data(), bytes.size(), song);
    if (failed(hr)) *error = path + " is not a Standard MIDI File that can be played (" + ResultText(hr) + ")";
    return hr;
}

std::string ResultText(HRESULT hr) {
    struct Known {
        HRESULT code;
        const char* text;
    };
    static const Known kKnown[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {DMUS_E_NOSYNTHSINK, "no audio output"},
        {DMUS_E_SYNTHNOTCONFIGURED, "no SoundFont could be loaded"},
        {DMUS_E_NOT_FOUND, "not found"},
        {DMUS_E_NOT_INIT, "not initialized"},
        {DMUS_E_LOADER_FAILEDOPEN, "the file cannot be opened"},
        {DMUS_E_LOADER_FORMATNOTSUPPORTED, "the data format is not supported"},
    };
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(hr));
    for (const Known& k : kKnown) {
        if (k.code == hr) return std::string(k.text) + ", " + hex;
    }
    return hex;
}

}  // namespace dmusic::engine
