#pragma once
// A file written under a temporary name beside its target and moved into the target's place only when it
// is whole: the target is never seen half-written, and stays as it was when the writing fails.

#include <cstdio>
#include <filesystem>
#include <string>

namespace win32 {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();  // an uncommitted temporary is removed; the target is left alone
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary beside path (beside what a link points at). False with why set, in a few
    // words for a person, when path is a folder or another non-regular file, an existing file that may
    // not be written, or in a folder that does not exist or takes no new file.
    [[nodiscard]] bool open(const std::string& path, std::string& why);
    // Where the bytes go; nullptr unless open.
    [[nodiscard]] std::FILE* stream() const { return file_; }
    // Flushes the bytes to the disk and renames the temporary over the target, which keeps its
    // permissions. False with why set when any step fails; the temporary is then removed.
    [[nodiscard]] bool commit(std::string& why);
    // Removes the temporary.
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool replacing_ = false;
    std::filesystem::perms permissions_ = std::filesystem::perms::none;
};

}  // namespace win32
