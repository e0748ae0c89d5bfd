// Writes a dense generated file for the loading benchmarks.
//   loader_make_dense OUT MEGABYTES [TRACKS]

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/loader/DenseSmf.h"

// Builds the whole file in memory and then writes it in one call. The generator's seed stays at
// its default, so the same size and track count give the same file again.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: loader_make_dense OUT MEGABYTES [TRACKS]\n");
        return 2;
    }
    const double megabytes = std::strtod(argv[2], nullptr);
    const int tracks = argc == 4 ? std::atoi(argv[3]) : 64;
    // Text that is not a number parses as 0 and is refused here; 65535 is the most the header's
    // two-byte track count can hold.
    if (megabytes <= 0 || tracks < 1 || tracks > 65535) {
        std::fprintf(stderr, "loader_make_dense: bad size or track count\n");
        return 2;
    }
    const auto file = loaderbench::MakeDenseSmf(static_cast<std::size_t>(megabytes * 1e6), tracks);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    if (!out) {
        std::fprintf(stderr, "loader_make_dense: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %d tracks, %llu notes\n", argv[1], file.bytes.size(), tracks,
                static_cast<unsigned long long>(file.notes));
    return 0;
}
