// quorvane-cli info FILE: what the loader makes of a song file, as "key: value" lines.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tools/cli/Command.h"

namespace {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = std::filesystem::is_directory(status) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        why = "read error";
        return false;
    }
    return true;
}

bool StartsWith(const std::vector<std::uint8_t>& bytes, const char* text) {
    const std::size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

std::string DivisionText(int division) {
    if (division & 0x8000) {
        const int fps = 256 - (division >> 8);
        return "smpte:" + std::to_string(fps) + "/" + std::to_string(division & 0xFF);
    }
    return std::to_string(division);
}

int runInfo(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) {
        std::fprintf(stderr, "usage: quorvane-cli info FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
        std::fprintf(stderr, "quorvane-cli info: cannot read '%s': %s\n", path.c_str(), why.c_str());
        return 1;
    }
    dmusic::engine::SongDataPtr song;
    const dmusic::HRESULT hr = dmusic::engine::ReadSmf(bytes.data(), bytes.size(), &song);
    if (dmusic::failed(hr)) {
        if (StartsWith(bytes, "RCM-PC98") || StartsWith(bytes, "COME ON MUSIC")) {
            std::fprintf(stderr, "quorvane-cli info: '%s' is an RCP-family file; this command reads only Standard MIDI Files\n",
                         path.c_str());
        } else if (hr == dmusic::E_OUTOFMEMORY) {
            std::fprintf(stderr, "quorvane-cli info: '%s' is too large to load\n", path.c_str());
        } else {
            std::fprintf(stderr, "quorvane-cli info: '%s' is not a Standard MIDI File or its header is broken (0x%08X)\n",
                         path.c_str(), static_cast<unsigned>(hr));
        }
        return 1;
    }
    std::printf("format: %d\n", song->format);
    std::printf("tracks: %d\n", song->trackCount);
    std::printf("division: %s\n", DivisionText(song->division).c_str());
    std::printf("length_mt: %d\n", song->length);
    std::printf("duration_s: %.3f\n", dmusic::engine::SongSeconds(*song, song->length));
    std::printf("tempo_changes: %d\n", song->tempoChanges);
    std::printf("notes: %llu\n", static_cast<unsigned long long>(song->noteCount));
    std::printf("events: %zu\n", song->events.size());
    std::printf("sysex: %zu\n", song->sysex.size());
    return 0;
}

const cli::CommandRegistration registration{"info", "info FILE   format, tracks, length, duration, tempo changes and notes of a song",
                                            &runInfo};

}  // namespace
