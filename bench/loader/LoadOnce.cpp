// Loads one file the way the player does (the whole file read into memory, then ReadSmf) and prints what
// it took: for measuring wall time and peak memory from outside, e.g. with /usr/bin/time -v.
//   loader_load_once FILE [THREADS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/dmusic/loader/SmfReader.h"

// Takes three steady-clock readings around two stages, reading the file and parsing it, so that
// each stage gets its own time. Results go to stdout as "key: value" lines and errors to stderr.
// The exit code is 2 for a wrong argument count and 1 when the file cannot be opened, read or
// parsed.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: loader_load_once FILE [THREADS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "loader_load_once: cannot open %s\n", argv[1]);
        return 1;
    }
    // The file is already open here, so read_file_ms covers finding the size, allocating and
    // zero-filling the buffer, and the read itself.
    const auto t0 = std::chrono::steady_clock::now();
    in.seekg(0, std::ios::end);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0, std::ios::beg);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "loader_load_once: cannot read %s\n", argv[1]);
        return 1;
    }
    dmusic::engine::SmfReadOptions options;
    // Text that is not a number parses as 0, which leaves the thread count to ReadSmf.
    if (argc == 3) options.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const auto t1 = std::chrono::steady_clock::now();
    dmusic::engine::SongDataPtr song;
    const dmusic::HRESULT hr = dmusic::engine::ReadSmf(bytes.data(), bytes.size(), &song, options);
    const auto t2 = std::chrono::steady_clock::now();
    if (hr != dmusic::S_OK) {
        std::fprintf(stderr, "loader_load_once: ReadSmf failed with 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    // Capacities rather than sizes, so that spare room left by vector growth counts as memory
    // held.
    const double segmentBytes = static_cast<double>(song->events.capacity() * sizeof(dmusic::engine::SongEvent) +
                                                    song->sysex.capacity() * sizeof(dmusic::engine::SysexBlob) +
                                                    song->sysexBytes.capacity() +
                                                    song->tempoMap.capacity() * sizeof(dmusic::engine::TempoPoint));
    // A song without notes prints 0.00 bytes per note instead of dividing by zero.
    std::printf("file_bytes: %zu\nread_file_ms: %.2f\nreadsmf_ms: %.2f\nnotes: %llu\nevents: %zu\n"
                "segment_bytes_per_note: %.2f\n",
                bytes.size(), std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count(),
                static_cast<unsigned long long>(song->noteCount), song->events.size(),
                song->noteCount ? segmentBytes / static_cast<double>(song->noteCount) : 0.0);
    return 0;
}
