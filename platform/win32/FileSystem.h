#pragma once
// The file operations of a save that must survive interruption, one step each: a new file is created,
// written, flushed to the disk and closed, then renamed over the old one, and the folder's entry is
// flushed in turn. A narrow interface so that tests can make any one step fail; the real one is the
// system's (POSIX: open with O_EXCL, write, fsync, rename, fsync of the folder; Windows: CREATE_NEW,
// WriteFile, FlushFileBuffers, MoveFileEx with MOVEFILE_WRITE_THROUGH).
// Paths are byte strings in the system's encoding. Each step answers an empty error_code or why not.
// Blocking disk I/O: [main] and other ordinary threads, never the engine's real-time threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace win32 {

using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A new file for writing; fails with std::errc::file_exists when the name is taken (never opens it).
    [[nodiscard]] virtual std::error_code CreateNew(const std::string& path, FileHandle& file) = 0;
    // All of the bytes, or an error.
    [[nodiscard]] virtual std::error_code Write(FileHandle file, std::string_view bytes) = 0;
    // The file's content on the disk, not only in the system's cache.
    [[nodiscard]] virtual std::error_code Flush(FileHandle file) = 0;
    // Closes the file, also after a failure; the handle is gone either way.
    [[nodiscard]] virtual std::error_code Close(FileHandle file) = 0;
    // Puts from in the place of to in one step, replacing to when it exists.
    [[nodiscard]] virtual std::error_code Rename(const std::string& from, const std::string& to) = 0;
    // The folder's entries on the disk (a rename in it is then kept). Where the system keeps them by
    // itself or the file system cannot do it, this succeeds.
    [[nodiscard]] virtual std::error_code FlushFolder(const std::string& folder) = 0;
    [[nodiscard]] virtual std::error_code Remove(const std::string& path) = 0;
};

// The system's own file operations.
[[nodiscard]] FileSystem& SystemFileSystem();  // [any]

}  // namespace win32
