#pragma once
// The corpus of real MIDI files beside the checkout (../shared/corpus) and its MANIFEST.tsv.
// Tests that need it call GTEST_SKIP when it is absent.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::filesystem::path CorpusDir() {
#ifdef QUORVANE_CORPUS_DIR
    return QUORVANE_CORPUS_DIR;
#else
    return {};
#endif
}

// The manifest's paths are UTF-8, as are the program's file names; a path built from a plain string
// would be read in the ANSI code page on Windows.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// A file of the corpus by its manifest path.
inline std::filesystem::path CorpusFilePath(const std::string& manifestPath) { return CorpusDir() / PathFromUtf8(manifestPath); }

inline bool CorpusAvailable() { return std::filesystem::exists(CorpusDir() / "MANIFEST.tsv"); }

// One row per file, by column name (path, container, format, duration_s, title_hex, ...).
using ManifestRow = std::map<std::string, std::string>;

inline std::vector<ManifestRow> ReadManifest() {
    std::vector<ManifestRow> rows;
    std::ifstream in(CorpusDir() / "MANIFEST.tsv");
    std::string line;
    std::vector<std::string> header;
    const auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream ss(s);
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        if (!s.empty() && s.back() == '\t') cells.emplace_back();
        return cells;
    };
    if (!std::getline(in, line)) return rows;
    header = split(line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto cells = split(line);
        ManifestRow row;
        for (std::size_t i = 0; i < header.size(); ++i) row[header[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
