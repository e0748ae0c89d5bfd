/*
 * Carries out the steps of writing a file durably, through Win32 or POSIX calls chosen at compile
 * time, behind one shared FileSystem object. CreateNew hands out a handle that Write and Flush use
 * and Close ends; Rename, FlushFolder and Remove work on paths alone. An empty error code means
 * success. For a replaced file to survive a power cut, the caller has to flush and close the new
 * file before renaming it over the old one, then flush the folder.
 */
#include "platform/win32/FileSystem.h"

#include "platform/win32/Utf8Path.h"

#include <cerrno>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace win32 {
namespace {

#ifdef _WIN32

// Has to run straight after the failed call, before another system call replaces the thread's last
// error.
std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

class WindowsFileSystem final : public FileSystem {
public:
    std::error_code CreateNew(const std::string& path, FileHandle& file) override {
        file = NoFile;
        // CREATE_NEW refuses a name that exists, and the share mode of 0 keeps others from opening
        // the file until the handle is closed.
        const HANDLE h = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Gives the same code that EEXIST gives on POSIX, so a caller can test for a taken
            // name in one way.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
            return {static_cast<int>(error), std::system_category()};
        }
        file = reinterpret_cast<FileHandle>(h);
        return {};
    }
    std::error_code Write(FileHandle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5
            // GiB is offered as 1, 1 and 0.5 when each piece is written whole.
            const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!::WriteFile(AsHandle(file), bytes.data(), chunk, &written, nullptr)) return LastError();
            // Without this, a call that succeeds but writes nothing would repeat forever.
            if (written == 0) return std::make_error_code(std::errc::io_error);
            bytes.remove_prefix(written);
        }
        return {};
    }
    std::error_code Flush(FileHandle file) override {
        return ::FlushFileBuffers(AsHandle(file)) ? std::error_code() : LastError();
    }
    std::error_code Close(FileHandle file) override {
        return ::CloseHandle(AsHandle(file)) ? std::error_code() : LastError();
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        // Write-through: the move is on the disk when the call returns, so the folder needs no flush.
        return ::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? std::error_code()
                   : LastError();
    }
    std::error_code FlushFolder(const std::string&) override { return {}; }
    std::error_code Remove(const std::string& path) override {
        return ::DeleteFileW(WideFromUtf8(path).c_str()) ? std::error_code() : LastError();
    }
};

using SystemFiles = WindowsFileSystem;

#else

// An errno of 0 would make an error code that reads as success, so EIO takes its place.
std::error_code Errno(int error) { return {error != 0 ? error : EIO, std::generic_category()}; }

// A file system that cannot flush (some network and virtual ones) says so with EINVAL or ENOTSUP;
// there is nothing more to do then.
bool CannotFlush(int error) { return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP; }

class PosixFileSystem final : public FileSystem {
public:
    std::error_code CreateNew(const std::string& path, FileHandle& file) override {
        file = NoFile;
        // O_EXCL makes the creation fail with EEXIST when the name exists, even as a dangling
        // link. The mode 0666 is narrowed by the process's umask.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return Errno(errno);
        file = fd;
        return {};
    }
    std::error_code Write(FileHandle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(static_cast<int>(file), bytes.data(), bytes.size());
            if (written < 0) {
                // A signal arrived before anything was written, so the same bytes are offered
                // again.
                if (errno == EINTR) continue;
                return Errno(errno);
            }
            if (written == 0) return Errno(EIO);
            // write may take only part: if 6 of 10 bytes are written, the next round offers the
            // last 4.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }
    std::error_code Flush(FileHandle file) override {
        if (::fsync(static_cast<int>(file)) == 0 || CannotFlush(errno)) return {};
        return Errno(errno);
    }
    std::error_code Close(FileHandle file) override {
        // The descriptor is released even when close reports an error; it is never closed twice.
        if (::close(static_cast<int>(file)) == 0 || errno == EINTR) return {};
        return Errno(errno);
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        // Replaces an existing target in one step, but fails with EXDEV when the two paths lie on
        // different file systems.
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : Errno(errno);
    }
    std::error_code FlushFolder(const std::string& folder) override {
        // An empty folder stands for the current one, as for a file name without a slash.
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Errno(errno);
        const int result = ::fsync(fd);
        // Kept before close can overwrite errno; it has a meaning only when fsync failed.
        const int error = errno;
        ::close(fd);
        if (result == 0 || CannotFlush(error)) return {};
        return Errno(error);
    }
    std::error_code Remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? std::error_code() : Errno(errno);
    }
};

using SystemFiles = PosixFileSystem;

#endif

}  // namespace

FileSystem& SystemFileSystem() {
    // Made on the first call, which the language guards against threads arriving together, and
    // shared by all callers.
    static SystemFiles files;
    return files;
}

}  // namespace win32
