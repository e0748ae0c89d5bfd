/*
 * Opens a path for reading once it has proved to be a regular file, and gives its bytes in pieces
 * or whole up to a limit. Open looks at the path first and, on POSIX, again at the descriptor it
 * got, since the path may name something else by then. Read and ReadRest need a successful Open
 * and share one stream position, so ReadRest goes on where earlier reads ended. Failures come back
 * as false with a reason in why.
 */
#include "platform/win32/FileIntake.h"

#include "platform/win32/Utf8Path.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace win32 {
namespace {

#ifndef _WIN32
FileNature NatureOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileNature::Regular;
    if (S_ISDIR(mode)) return FileNature::Folder;
    if (S_ISFIFO(mode)) return FileNature::Fifo;
    if (S_ISCHR(mode)) return FileNature::CharacterDevice;
    if (S_ISBLK(mode)) return FileNature::BlockDevice;
    if (S_ISSOCK(mode)) return FileNature::Socket;
    return FileNature::Other;
}
#endif

std::string NotRegular(FileNature nature) { return "it is " + DescribeNature(nature) + ", not a regular file"; }

}  // namespace

// Links are followed, so a link to a regular file is Regular and a dangling one is Missing. On
// POSIX errno still holds the cause of a failed lookup, which Open turns into its reason.
FileNature NatureOfPath(const std::string& path) {
#ifdef _WIN32
    std::error_code error;
    const auto status = std::filesystem::status(PathFromUtf8(path), error);
    if (error) return FileNature::Missing;
    switch (status.type()) {
    case std::filesystem::file_type::regular: return FileNature::Regular;
    case std::filesystem::file_type::directory: return FileNature::Folder;
    case std::filesystem::file_type::fifo: return FileNature::Fifo;
    case std::filesystem::file_type::character: return FileNature::CharacterDevice;
    case std::filesystem::file_type::block: return FileNature::BlockDevice;
    case std::filesystem::file_type::socket: return FileNature::Socket;
    case std::filesystem::file_type::not_found: return FileNature::Missing;
    default: return FileNature::Other;
    }
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return FileNature::Missing;
    return NatureOfMode(info.st_mode);
#endif
}

std::string DescribeNature(FileNature nature) {
    switch (nature) {
    case FileNature::Missing: return "missing";
    case FileNature::Regular: return "a regular file";
    case FileNature::Folder: return "a directory";
    case FileNature::Fifo: return "a FIFO (named pipe)";
    case FileNature::CharacterDevice: return "a device";
    case FileNature::BlockDevice: return "a block device";
    case FileNature::Socket: return "a socket";
    case FileNature::Other: break;
    }
    return "not a file of a known kind";
}

InputFile::~InputFile() { Close(); }

// Leaves nature_ alone, so nature() still answers after a refusal or a close. A second call finds
// a null pointer and closes nothing.
void InputFile::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
}

bool InputFile::Open(const std::string& path, std::string& why) {
    Close();
    // Looked at before opening, so that no device is ever opened.
    errno = 0;
    nature_ = NatureOfPath(path);
    // Saved before another call can change errno. With stat, a path that does not exist leaves
    // ENOENT and reads as "no such file", while a folder that may not be searched leaves EACCES
    // and gives the system's own text.
    const int lookError = errno;
    if (nature_ == FileNature::Missing) {
        why = lookError == 0 || lookError == ENOENT || lookError == ENOTDIR ? "no such file" : std::strerror(lookError);
        return false;
    }
    if (nature_ != FileNature::Regular) {
        why = NotRegular(nature_);
        return false;
    }
#ifdef _WIN32
    file_ = OpenFileUtf8(PathFromUtf8(path), "rb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    std::error_code error;
    size_ = std::filesystem::file_size(PathFromUtf8(path), error);
    if (error) {
        Close();
        why = error.message();
        return false;
    }
    return true;
#else
    // Opened without waiting: a FIFO that took the file's place meanwhile opens at once and is then
    // refused by what the open file is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "no such file" : errno == ENXIO ? NotRegular(FileNature::Socket) : std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The reason is taken before close, which may overwrite errno. Until fdopen succeeds the
        // descriptor belongs to this function and has to be closed on failure; afterwards fclose
        // releases it.
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    nature_ = NatureOfMode(info.st_mode);
    if (nature_ != FileNature::Regular) {
        why = NotRegular(nature_);
        ::close(fd);
        return false;
    }
    // Reads from a regular file do not block; the flag is cleared all the same so that reads behave as
    // ordinary reads whatever the file system.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    if (file_ == nullptr) {
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Comes from fstat on the open descriptor, so it describes the file being read and not one put
    // at the path later.
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
#endif
}

bool InputFile::Read(std::size_t count, std::vector<std::uint8_t>& bytes, std::string& why) {
    if (file_ == nullptr) {
        why = "the file is not open";
        return false;
    }
    const std::size_t start = bytes.size();
    // Makes room for the full count and trims it afterwards: with 4 bytes held, a count of 10 and
    // 6 left in the file, the vector grows to 14 and ends at 10. Bytes read before an error stay
    // in it.
    bytes.resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = std::fread(bytes.data() + start + got, 1, count - got, file_);
        got += n;
        // fread gives 0 at the end of the file as well as on an error; ferror below tells them
        // apart, so reaching the end is a success, even with nothing added.
        if (n == 0) break;
    }
    bytes.resize(start + got);
    if (std::ferror(file_) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool InputFile::ReadRest(std::uint64_t most, std::vector<std::uint8_t>& bytes, std::string& why, bool& tooLarge) {
    tooLarge = false;
    constexpr std::size_t kGrowth = std::size_t{1} << 16;
    if (size_ > most) {
        tooLarge = true;
        why = "it is larger than the " + std::to_string(most) + " bytes a song can have";
        return false;
    }
    // Room for the size and a first look past it, so that reaching the end never moves the bytes.
    bytes.reserve(static_cast<std::size_t>(size_) + kGrowth);
    // What bytes already holds counts as the part of the file read so far: for a 1000-byte file
    // with 4 bytes held, 996 are asked for.
    if (size_ > bytes.size() && !Read(static_cast<std::size_t>(size_ - bytes.size()), bytes, why)) return false;
    // The file may have grown since Open, so reading goes on until a read adds nothing. The limit
    // is checked after each step of 65536 bytes, which stops a file that keeps growing.
    for (;;) {
        const std::size_t before = bytes.size();
        if (!Read(kGrowth, bytes, why)) return false;
        if (bytes.size() > most) {
            tooLarge = true;
            why = "it is larger than the " + std::to_string(most) + " bytes a song can have";
            return false;
        }
        if (bytes.size() == before) return true;
    }
}

}  // namespace win32
