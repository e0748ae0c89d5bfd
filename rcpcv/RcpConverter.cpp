#include "rcpcv/RcpConverter.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "rcpcv/RcpToSmf.h"

namespace rcpcv {

namespace {

// Paths come as UTF-8 (the program's own file names); on Windows they reach the system as UTF-16, as the
// narrow calls would read them in the ANSI code page.
std::filesystem::path PathFromUtf8(const char* utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8)));
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
#if defined(_WIN32)
    return ::_wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// A new file, never one that is there already, a link included (the Windows C runtime's fopen knows
// no "x").
std::FILE* CreateNew(const std::filesystem::path& path) {
#if defined(_WIN32)
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) ::_close(fd);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
#endif
    return file;
}

}  // namespace

Converted ConvertBytes(std::span<const std::uint8_t> file) {
    Converted out;
    if (file.size() > kMaxFileSize) {
        out.error = "the file is too large for a Recomposer file";
        return out;
    }
    // The tracks in read.song are views into file, so its bytes must stay valid until ConvertSong
    // returns.
    const ReadResult read = ReadRcp(file);
    if (!read.ok) {
        out.error = read.error;
        return out;
    }
    Conversion conversion = ConvertSong(read.song);
    // The binding passes the image's length as a signed 32-bit number.
    if (conversion.image.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        out.error = "the converted song is too large";
        return out;
    }
    out.ok = true;
    out.type = read.song.type;
    out.image = std::move(conversion.image);
    return out;
}

Converted ConvertPath(const char* path) {
    Converted out;
    if (path == nullptr || *path == '\0') {
        out.error = "no file name";
        return out;
    }
    // Only a regular file is opened: a FIFO would wait for a writer and a device may never end. Its size
    // is known before any reading, so a file too large is refused unread.
    std::error_code status;
    const std::filesystem::path file = PathFromUtf8(path);
    if (!std::filesystem::is_regular_file(file, status)) {
        out.error = status ? "the file cannot be opened" : "it is not a regular file";
        return out;
    }
    if (const auto size = std::filesystem::file_size(file, status); !status && size > kMaxFileSize) {
        out.error = "the file is too large for a Recomposer file";
        return out;
    }
    std::FILE* f = OpenForReading(file);
    if (f == nullptr) {
        out.error = "the file cannot be opened";
        return out;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool tooLarge = false;
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + n > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge) {
        out.error = "the file is too large for a Recomposer file";
        return out;
    }
    if (readError) {
        out.error = "the file cannot be read";
        return out;
    }
    return ConvertBytes(bytes);
}

bool SaveImage(std::span<const std::uint8_t> image, const char* path) {
    if (path == nullptr || *path == '\0' || image.empty()) return false;
    namespace fs = std::filesystem;
    const fs::path target = PathFromUtf8(path);
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    std::FILE* f = nullptr;
    fs::path temporary;
    // A fresh name, opened only if it does not exist yet ("x"), so that nothing already there, a link
    // included, is written through.
    for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(seed()) + "-" + std::to_string(counter++);
        f = CreateNew(temporary);
    }
    if (f == nullptr) return false;
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (written && closed) {
        fs::rename(temporary, target, ec);
        if (!ec) return true;
    }
    fs::remove(temporary, ec);
    return false;
}

}  // namespace rcpcv
