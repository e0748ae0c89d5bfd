#include "tools/cli/SongImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".rcp" || ext == ".r36" || ext == ".g36" || ext == ".g18" ||
           StartsWith(bytes, "RCM-PC98V2.0(C)COME ON MUSIC") || StartsWith(bytes, "COME ON MUSIC RECOMPOSER RCP3.0");
}

}  // namespace

bool ReadSongImage(const std::string& path, SongImage& image, std::string& why) {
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
    image.bytes.assign(smf, smf + length);
    image.converted = true;
    return true;
}

}  // namespace cli
