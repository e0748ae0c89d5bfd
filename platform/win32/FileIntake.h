#pragma once
// Song files taken in without ever waiting on them. A path that names a FIFO, a folder, a device or a
// socket is refused before anything is read from it (a FIFO would wait for a writer, a device may never
// end), and the file is opened in a way that cannot block, so a FIFO put in its place between the check
// and the opening is refused too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace win32 {

// What a path names, links followed.
enum class FileNature { Missing, Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// The nature of what the path names; Missing also when it cannot be examined at all.
[[nodiscard]] FileNature NatureOfPath(const std::string& path);  // [any]

// For a person: "a FIFO (named pipe)", "a directory", "a device"...
[[nodiscard]] std::string DescribeNature(FileNature nature);  // [any]

// A regular file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading. False with why set (for a person) when the path names anything
    // else ("it is a FIFO (named pipe), not a regular file"), does not exist ("no such file") or cannot be
    // opened (the system's reason). Never waits.
    [[nodiscard]] bool Open(const std::string& path, std::string& why);  // [any]
    void Close();

    // What Open found at the path, also when it refused it.
    [[nodiscard]] FileNature nature() const { return nature_; }
    // The file's size in bytes when it was opened.
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // The open file, read from its start; null when not open. For readers that go through the C library.
    [[nodiscard]] std::FILE* stream() const { return file_; }

    // Up to count bytes from where the last read ended, appended to bytes; stops early only at the end
    // of the file. False with why set on a read error.
    [[nodiscard]] bool Read(std::size_t count, std::vector<std::uint8_t>& bytes, std::string& why);  // [any]

    // The rest of the file appended to bytes, read with no more memory than the file's size (and a little
    // for a file that grew since it was opened). False with why set on a read error, or when bytes would
    // hold more than most bytes (tooLarge then set, and nothing more is read).
    [[nodiscard]] bool ReadRest(std::uint64_t most, std::vector<std::uint8_t>& bytes, std::string& why,
                                bool& tooLarge);  // [any]

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    FileNature nature_ = FileNature::Missing;
};

}  // namespace win32
