#include "playlist/ListFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/win32/FileIntake.h"
#include "platform/vcl/Exceptions.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Utf8Path.h"

namespace listfile {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Closes a C stream once, on every path.
class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : file_(file) {}
    ~FileCloser() { close(); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    [[nodiscard]] std::FILE* get() const { return file_; }
    // False when the last buffered bytes could not be written.
    bool close() {
        if (file_ == nullptr) return true;
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }
private:
    std::FILE* file_;
};

void AppendLine(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == CR || out[i] == LF) out[i] = ' ';
    }
    out.push_back(CR);
    out.push_back(LF);
}

// Temporary files of a save are ours by name: ".quorvane-", a hash of the list's file name, "-", eight
// random hexadecimal digits, ".tmp". Short, so that a target whose name is already as long as names may
// be can still be saved; the hash lets a later save of the same list find what an interrupted one left.
// Earlier saves named them ".quorvane-" and eight digits only; those are ours too.
constexpr std::string_view TemporaryStart = ".quorvane-";
constexpr std::string_view TemporaryEnd = ".tmp";
constexpr std::size_t RandomDigits = 8;

// A save writes its temporary file within seconds; one that has not changed for this long was left by
// a save that was cut off. Younger ones may belong to a save running now in another instance.
constexpr auto StaleAfter = std::chrono::minutes(10);

std::uint32_t NameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string TemporaryPrefix(const std::string& listName) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x-", static_cast<unsigned>(NameHash(listName)));
    return std::string(TemporaryStart) + hash;
}

bool IsHexDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary file of ours for this list (prefix from TemporaryPrefix), or one of an earlier save.
bool IsOurTemporary(std::string_view name, std::string_view prefix) {
    if (name.size() <= TemporaryEnd.size() || name.substr(name.size() - TemporaryEnd.size()) != TemporaryEnd) return false;
    name.remove_suffix(TemporaryEnd.size());
    for (const std::string_view start : {prefix, TemporaryStart}) {
        if (name.size() == start.size() + RandomDigits && name.substr(0, start.size()) == start &&
            IsHexDigits(name.substr(start.size()))) {
            return true;
        }
    }
    return false;
}

// Removes the temporary files that interrupted saves of this list left in its folder. Anything that
// cannot be looked at or removed stays; the save itself has already succeeded.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& prefix, win32::FileSystem& files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    fs::directory_iterator entries(where, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return;
        const fs::path& candidate = entries->path();
        if (!IsOurTemporary(win32::Utf8FromPath(candidate.filename()), prefix)) continue;
        if (!fs::is_regular_file(fs::symlink_status(candidate, ec)) || ec) continue;
        const auto changed = fs::last_write_time(candidate, ec);
        if (ec || now - changed < StaleAfter) continue;
        (void)files.Remove(win32::Utf8FromPath(candidate));
    }
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != CR && c != LF) {
            ++i;
            continue;
        }
        lines.emplace_back(bytes.substr(start, i - start));
        i += (c == CR && i + 1 < bytes.size() && bytes[i + 1] == LF) ? 2 : 1;
        start = i;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

void PairLines(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& fileExists,
               const std::function<bool(const ListEntry*)>& pairDone) {
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        if (!fileExists(lines[i])) {
            if (!pairDone(nullptr)) return;
            continue;
        }
        if (i + 1 >= lines.size()) return;
        const ListEntry entry{lines[i], lines[i + 1]};
        if (!pairDone(&entry)) return;
    }
}

std::string ListFileBytes(const std::vector<ListEntry>& entries) {
    std::size_t size = 0;
    for (const auto& e : entries) size += e.path.size() + e.title.size() + 4;
    std::string out;
    out.reserve(size);
    for (const auto& e : entries) {
        AppendLine(out, e.path);
        AppendLine(out, e.title);
    }
    return out;
}

std::string ReadFileBytes(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(win32::PathFromUtf8(path), ec);
    if (ec) throw vcl::EFOpenError(path, ec.message());
    if (!std::filesystem::is_regular_file(status)) {
        throw vcl::EFOpenError(path, "It is " + win32::DescribeNature(win32::NatureOfPath(path)) + ", not a regular file.");
    }

    errno = 0;
    FileCloser file(win32::OpenFileUtf8(win32::PathFromUtf8(path), "rb"));
    if (file.get() == nullptr) throw vcl::EFOpenError(path, ErrnoText(errno));
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) throw vcl::EFOpenError(path, ErrnoText(errno != 0 ? errno : EIO));
    return bytes;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
    WriteFileReplacing(path, bytes, win32::SystemFileSystem());
}

void WriteFileReplacing(const std::string& path, std::string_view bytes, win32::FileSystem& files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = win32::PathFromUtf8(path);
    // Replace what a link points at rather than the link itself.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) throw vcl::EFCreateError(path, ec.message());
        target = resolved;
    }

    // An existing file must be one we may write, as when it is written in place: a file the user made
    // read-only stays as it is. Opening for appending changes nothing in it.
    const auto existing = fs::status(target, ec);
    const bool replacing = !ec && fs::exists(existing);
    if (replacing) {
        if (!fs::is_regular_file(existing)) throw vcl::EFCreateError(path, "Not a regular file");
        errno = 0;
        FileCloser probe(win32::OpenFileUtf8(target, "ab"));
        if (probe.get() == nullptr) throw vcl::EFCreateError(path, ErrnoText(errno != 0 ? errno : EACCES));
    }

    // A name beside the target that no other file has yet, created exclusively so that a file of the
    // same name that appears in the meantime is never written into.
    static std::mt19937_64 generator{std::random_device{}()};
    const fs::path folder = target.parent_path();
    const std::string prefix = TemporaryPrefix(win32::Utf8FromPath(target.filename()));
    std::string temporary;
    win32::FileHandle file = win32::NoFile;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char digits[RandomDigits + 1];
        std::snprintf(digits, sizeof digits, "%08llx", static_cast<unsigned long long>(generator() & 0xFFFFFFFFull));
        temporary = win32::Utf8FromPath(folder / win32::PathFromUtf8(prefix + digits + std::string(TemporaryEnd)));
        ec = files.CreateNew(temporary, file);
        if (ec != std::errc::file_exists) break;
    }
    if (ec) throw vcl::EFCreateError(path, ec.message());

    // Every failure from here on leaves the old file as it was and no temporary file behind.
    const auto fail = [&](const std::error_code& error) {
        if (file != win32::NoFile) (void)files.Close(file);
        (void)files.Remove(temporary);
        throw vcl::EFCreateError(path, error.message());
    };
    if ((ec = files.Write(file, bytes))) fail(ec);
    // On the disk before the rename: a crash after it must find the new content, never an empty file.
    if ((ec = files.Flush(file))) fail(ec);
    ec = files.Close(file);
    file = win32::NoFile;
    if (ec) fail(ec);

    // Keep the old file's permissions; a new file gets the usual ones.
    if (replacing) fs::permissions(win32::PathFromUtf8(temporary), existing.permissions(), fs::perm_options::replace, ec);
    if ((ec = files.Rename(temporary, win32::Utf8FromPath(target)))) fail(ec);

    RemoveStaleTemporaries(folder, prefix, files);
    // The rename itself on the disk; until then a crash may bring the old file back.
    if ((ec = files.FlushFolder(win32::Utf8FromPath(folder)))) throw vcl::EFCreateError(path, ec.message());
}

std::string FileExtension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return {};
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos && separator > dot) return {};
    return path.substr(dot);
}

bool HasListFileExtension(const std::string& path) {
    const std::string ext = FileExtension(path);
    if (ext.size() != 4 || ext[0] != '.') return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[1]) == 't' && lower(ext[2]) == 'x' && lower(ext[3]) == 't';
}

}  // namespace listfile
