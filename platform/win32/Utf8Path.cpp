/*
 * Converts names between the program's UTF-8 and the system's path form, and opens files by them.
 * On Windows the path, open and argument functions all rest on WideFromUtf8 and Utf8FromWide;
 * elsewhere the bytes go through as they are. Exclusive creation opens a descriptor first and then
 * wraps it in a stdio stream.
 */
#include "platform/win32/Utf8Path.h"

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace win32 {

#if defined(_WIN32)

std::wstring WideFromUtf8(std::string_view utf8) {
    // Answered first because the system call treats a length of 0 as an error.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures and the second fills. With an explicit length no terminator is
    // counted: the two bytes of "é" give n = 1.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(WideFromUtf8(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::FILE* OpenFileUtf8(const std::filesystem::path& path, const char* mode) {
    if (mode == nullptr) return nullptr;
    return ::_wfopen(path.c_str(), WideFromUtf8(mode).c_str());
}

std::FILE* CreateNewFileUtf8(const std::filesystem::path& path) {
    // The C runtime's fopen knows no "x"; _O_EXCL is the same promise.
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    // Until _fdopen succeeds the descriptor is still owned here and would leak; afterwards fclose
    // on the stream closes it too.
    if (file == nullptr) ::_close(fd);
    return file;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // The strings lie in one block that LocalFree releases, so they are copied out first. argv
    // serves only when this split fails.
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
        return arguments;
    }
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

#else

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // argc may be 0, and argv + 1 would then lie past the end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::FILE* OpenFileUtf8(const std::filesystem::path& path, const char* mode) {
    if (mode == nullptr) return nullptr;
    return std::fopen(path.c_str(), mode);
}

std::FILE* CreateNewFileUtf8(const std::filesystem::path& path) {
    // O_EXCL with O_CREAT fails with EEXIST on any taken name, even a dangling link. The umask
    // narrows 0666, and O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

#endif

}  // namespace win32
