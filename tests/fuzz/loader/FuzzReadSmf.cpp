// ReadSmf over arbitrary bytes: never a crash, a hang or a read out of bounds; every song it builds is
// sound; and a coarse merge table (other bucket widths, other sort paths) builds the same song.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dmusic/loader/SmfReader.h"
#include "tests/loader/SongInvariants.h"

namespace {

bool SameEvents(const dmusic::engine::SongData& a, const dmusic::engine::SongData& b) {
    if (a.events.size() != b.events.size() || a.length != b.length || a.sysexBytes != b.sysexBytes) return false;
    return a.events.empty() || std::memcmp(a.events.data(), b.events.data(), a.events.size() * sizeof(a.events[0])) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dmusic::engine::SongDataPtr song;
    if (dmusic::engine::ReadSmf(data, size, &song, {1, 0}) != dmusic::S_OK) return 0;
    if (const std::string problem = loadertest::SongProblem(*song); !problem.empty()) {
        std::fprintf(stderr, "unsound song: %s\n", problem.c_str());
        std::abort();
    }
    // The second reading, for inputs small enough that it does not slow the search down much.
    if (size > 32 * 1024) return 0;
    dmusic::engine::SongDataPtr coarse;
    if (dmusic::engine::ReadSmf(data, size, &coarse, {1, 1}) != dmusic::S_OK || !SameEvents(*song, *coarse)) {
        std::fprintf(stderr, "a coarse merge table built another song\n");
        std::abort();
    }
    return 0;
}
