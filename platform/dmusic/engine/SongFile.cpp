/*
 * Turns a path into a song in two stages, first reading the whole file into memory, then parsing
 * that image. A stage that fails returns a result code and leaves a message naming the path;
 * ResultText words the parser's code for it.
 */
#include "platform/dmusic/engine/SongFile.h"

#include <cstdio>
#include <vector>

#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/FileIntake.h"

namespace dmusic::engine {

HRESULT LoadSongFile(const std::string& path, SongDataPtr* song, std::string* error) {
    // A FIFO, a folder, a device or a socket is refused before anything is read from it.
    win32::InputFile file;
    std::string why;
    if (!file.Open(path, why)) {
        *error = "cannot read " + path + ": " + why;
        return DMUS_E_LOADER_FAILEDOPEN;
    }
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;  // the loader takes images up to 2 GB
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    // A file over the limit gets a different code from one that cannot be read. The cut of two
    // characters relies on the reason starting with "it", so that the path takes the place of that
    // word.
    if (!file.ReadRest(kLimit, bytes, why, tooLarge)) {
        // "it is larger than ..." about the path.
        *error = tooLarge ? path + why.substr(2) : "cannot read " + path + ": " + why;
        return tooLarge ? DMUS_E_LOADER_FORMATNOTSUPPORTED : DMUS_E_LOADER_FAILEDOPEN;
    }
    file.Close();
    // On success error is left untouched, so only the returned code tells whether it holds a
    // message.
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
        // E_FAIL, for example, gives "E_FAIL, 0x80004005"; a code missing from the table falls
        // through to the hexadecimal form alone.
        if (k.code == hr) return std::string(k.text) + ", " + hex;
    }
    return hex;
}

}  // namespace dmusic::engine
