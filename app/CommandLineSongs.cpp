#include "app/CommandLineSongs.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <QCoreApplication>
#include <QStringList>

#include "platform/vcl/TextCodec.h"
#endif

namespace {

// A byte-string join that decodes nothing; "." and ".." parts are folded the way a path is shown.
std::string Absolute(const std::string& argument, const std::string& currentFolder) {
    std::filesystem::path path(argument);
    if (path.is_relative()) path = std::filesystem::path(currentFolder) / path;
    return path.lexically_normal().string();
}

std::string CurrentFolder() {
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    return ec ? std::string() : folder.string();
}

}  // namespace

std::vector<std::string> CommandLineSongs(int argc, const char* const* argv, const std::string& currentFolder) {
    std::vector<std::string> songs;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string argument = argv[i];
        if (!argument.empty()) songs.push_back(Absolute(argument, currentFolder));
    }
    return songs;
}

std::vector<std::string> CommandLineSongs(int argc, const char* const* argv) {
#ifdef _WIN32
    // argv holds the ANSI code page's rendering, which loses characters outside it; Qt keeps the wide
    // command line (less its own options), and the program's paths are in the system's encoding.
    (void)argc;
    (void)argv;
    std::vector<std::string> songs;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // The language option was taken out of argv, not out of the wide command line.
        if (arguments[i] == QStringLiteral("--lang")) {
            ++i;
            continue;
        }
        if (arguments[i].startsWith(QStringLiteral("--lang="))) continue;
        if (!arguments[i].isEmpty()) songs.push_back(Absolute(vcl::EncodePath(arguments[i]), CurrentFolder()));
    }
    return songs;
#else
    return CommandLineSongs(argc, argv, CurrentFolder());
#endif
}
