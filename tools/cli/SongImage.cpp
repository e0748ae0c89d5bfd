/*
 * Turns a path into Standard MIDI File bytes or into a playable song. ReadSongImage loads the
 * whole file and, when the extension or header marks it as RCP-family, replaces the bytes with the
 * converter's output. LoadSong looks at just the file's start to choose a route: RCP-family files
 * go through ReadSongImage and then ReadSmf, others straight to the engine's own loader. Failures
 * come back as false with the reason in why.
 */
#include "tools/cli/SongImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "songtext/RCPCV.h"

namespace cli {
namespace {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    // Tested before opening, because on some systems a directory opens as a stream and fails only
    // at the read, with a vaguer message.
    if (!std::filesystem::is_regular_file(status)) {
        why = std::filesystem::is_directory(status) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file skips the read and succeeds with no bytes; a file that shrank since file_size
    // fails here.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        why = "read error";
        return false;
    }
    return true;
}

bool StartsWith(const std::vector<std::uint8_t>& bytes, const char* text) {
    const std::size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// RCP-family files by extension (as the player chooses) or by their header.
bool IsRcpFamily(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".rcp" || ext == ".r36" || ext == ".g36" || ext == ".g18" ||
           StartsWith(bytes, "RCM-PC98V2.0(C)COME ON MUSIC") || StartsWith(bytes, "COME ON MUSIC RECOMPOSER RCP3.0");
}

// The first bytes of a file, enough for its signature; empty when it cannot be read.
std::vector<std::uint8_t> FileStart(const std::string& path) {
    // The longest signature tested is 31 bytes, so 32 suffice; a longer one needs a larger buffer
    // here.
    std::vector<std::uint8_t> bytes(32);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file sets the fail state, so gcount gives the real length: a 10-byte file yields 10
    // bytes.
    bytes.resize(in ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace

bool LoadSong(const std::string& path, dmusic::engine::SongDataPtr* song, std::string& why) {
    if (!IsRcpFamily(path, FileStart(path))) {
        return dmusic::succeeded(dmusic::engine::LoadSongFile(path, song, &why));
    }
    SongImage image;
    if (!ReadSongImage(path, image, why)) {
        why = "cannot read " + path + ": " + why;
        return false;
    }
    if (const auto hr = dmusic::engine::ReadSmf(image.bytes.data(), image.bytes.size(), song); dmusic::failed(hr)) {
        why = path + " was converted, but the converter's image cannot be played (" + dmusic::engine::ResultText(hr) + ")";
        return false;
    }
    return true;
}

bool ReadSongImage(const std::string& path, SongImage& image, std::string& why) {
    // Clears a reused image, so an old converted flag cannot survive.
    image = {};
    if (!ReadWholeFile(path, image.bytes, why)) return false;
    if (!IsRcpFamily(path, image.bytes)) return true;

    if (!RCPCV::IsAvailable()) {
        why = "it is an RCP-family file and the converter library (" + RCPCV::LibraryFileName() + ") is not installed";
        return false;
    }
    RCPCV converter(path);
    const std::uint8_t* smf = converter.GetSMF();
    const std::int32_t length = converter.GetSMFLength();
    if (smf == nullptr || length <= 0) {
        why = "the converter library could not convert this RCP-family file";
        return false;
    }
    // Copied while the local converter still exists, so the image does not depend on its buffer.
    image.bytes.assign(smf, smf + length);
    image.converted = true;
    return true;
}

}  // namespace cli
