#pragma once
// File names are UTF-8 byte strings inside the program (as Linux gives them) and are converted only
// where they reach the system: on Windows to UTF-16 for the wide calls, as the narrow ones would read
// them in the ANSI code page. Elsewhere the bytes pass through unchanged, invalid UTF-8 included.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

[[nodiscard]] std::filesystem::path PathFromUtf8(std::string_view utf8);  // [any]
[[nodiscard]] std::string Utf8FromPath(const std::filesystem::path& path);  // [any]

// std::fopen for a UTF-8 name (through _wfopen on Windows).
[[nodiscard]] std::FILE* OpenFileUtf8(const std::filesystem::path& path, const char* mode);  // [any]
// A new file for writing in binary, never one that exists already (nor a link's target); nullptr with
// errno EEXIST when the name is taken.
[[nodiscard]] std::FILE* CreateNewFileUtf8(const std::filesystem::path& path);  // [any]

// The program's arguments after its name, as UTF-8: on Windows read again from the wide command line, as
// main's argv holds them in the ANSI code page (a name outside it is lost there).
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);  // [main]

#if defined(_WIN32)
// UTF-16 for the wide Win32 calls; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::wstring WideFromUtf8(std::string_view utf8);
[[nodiscard]] std::string Utf8FromWide(std::wstring_view wide);
#endif

}  // namespace win32
