#include "platform/win32/ReplacingFile.h"

#include "platform/win32/FileSystem.h"
#include "platform/win32/Utf8Path.h"

#include <cctype>
#include <cerrno>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace win32 {
namespace {

// The system's text for an error number, starting lower-case so that it reads inside a sentence.
std::string ErrorText(int error) {
    std::string text = std::generic_category().message(error != 0 ? error : EIO);
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// Flushes what the system holds for the stream onto the disk, so that a rename after it never puts an
// empty or partial file in the target's place after a crash.
bool SyncToDisk(std::FILE* file) {
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string& why) {
    namespace fs = std::filesystem;
    discard();
    if (path.empty()) {
        why = "no file name was given";
        return false;
    }
    std::error_code ec;
    fs::path target = PathFromUtf8(path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) {
            why = ErrorText(ec.value());
            return false;
        }
    }
    const auto existing = fs::status(target, ec);
    replacing_ = !ec && fs::exists(existing);
    if (replacing_) {
        if (fs::is_directory(existing)) {
            why = "it is a folder";
            return false;
        }
        if (!fs::is_regular_file(existing)) {
            why = "it is not a regular file";
            return false;
        }
        // A file the user made read-only stays as it is; opening for appending changes nothing in it.
        errno = 0;
        std::FILE* probe = OpenFileUtf8(target, "ab");
        if (probe == nullptr) {
            why = ErrorText(errno);
            return false;
        }
        std::fclose(probe);
        permissions_ = existing.permissions();
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        why = fs::exists(folder, ec) ? "its folder is not a folder" : "its folder does not exist";
        return false;
    }

    static std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".quorvane-%08llx.tmp", static_cast<unsigned long long>(generator() & 0xFFFFFFFFull));
        const fs::path candidate = folder / name;
        errno = 0;
        // "x": a file of that name that appeared meanwhile is never written into.
        if (std::FILE* file = CreateNewFileUtf8(candidate)) {
            file_ = file;
            temporary_ = candidate;
            target_ = target;
            return true;
        }
        if (errno != EEXIST) break;
    }
    why = ErrorText(errno);
    return false;
}

bool ReplacingFile::commit(std::string& why) {
    namespace fs = std::filesystem;
    if (file_ == nullptr) {
        why = "it was not opened";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0 && SyncToDisk(file_);
    int error = errno;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    std::error_code ec;
    if (ok && replacing_) fs::permissions(temporary_, permissions_, fs::perm_options::replace, ec);
    if (ok) {
        fs::rename(temporary_, target_, ec);
        if (ec) {
            ok = false;
            error = ec.value();
        }
    }
    if (!ok) {
        why = ErrorText(error);
        discard();
        return false;
    }
    temporary_.clear();
    // The rename itself is kept only once the folder's entries are on the disk.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    if (const std::error_code flushed = SystemFileSystem().FlushFolder(Utf8FromPath(folder))) {
        why = "it was written, but its folder could not be flushed to the disk: " + ErrorText(flushed.value());
        return false;
    }
    return true;
}

void ReplacingFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

}  // namespace win32
