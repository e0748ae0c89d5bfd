#include "playlist/ListFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/vcl/Exceptions.h"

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

// A name beside the target that no other file has yet; created exclusively so that a file of the same
// name that appears in the meantime is never overwritten.
std::FILE* CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& created, int& error) {
    static std::mt19937_64 generator{std::random_device{}()};
    error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A short name of its own, so that a target whose name is already as long as names may be
        // can still be saved.
        char name[40];
        std::snprintf(name, sizeof name, ".quorvane-%08llx.tmp",
                      static_cast<unsigned long long>(generator() & 0xFFFFFFFFull));
        const std::filesystem::path candidate = target.parent_path() / name;
        errno = 0;
        // "x": fail when the name exists instead of writing into someone else's file.
        if (std::FILE* file = std::fopen(candidate.string().c_str(), "wbx")) {
            created = candidate;
            return file;
        }
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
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
    const auto status = std::filesystem::status(path, ec);
    if (ec) throw vcl::EFOpenError(path, ec.message());
    if (!std::filesystem::is_regular_file(status)) throw vcl::EFOpenError(path, "Not a regular file");

    errno = 0;
    FileCloser file(std::fopen(path.c_str(), "rb"));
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
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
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
        FileCloser probe(std::fopen(target.string().c_str(), "ab"));
        if (probe.get() == nullptr) throw vcl::EFCreateError(path, ErrnoText(errno != 0 ? errno : EACCES));
    }

    fs::path temporary;
    int error = 0;
    FileCloser file(CreateTemporaryBeside(target, temporary, error));
    if (file.get() == nullptr) throw vcl::EFCreateError(path, ErrnoText(error != 0 ? error : EIO));

    const auto fail = [&](int code) {
        file.close();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw vcl::EFCreateError(path, ErrnoText(code != 0 ? code : EIO));
    };

    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) fail(errno);
    if (std::fflush(file.get()) != 0) fail(errno);
    if (!file.close()) fail(errno);

    // Keep the old file's permissions; a new file gets the usual ones.
    if (replacing) fs::permissions(temporary, existing.permissions(), fs::perm_options::replace, ec);
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw vcl::EFCreateError(path, ec.message());
    }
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
