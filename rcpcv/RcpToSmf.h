#pragma once
// Plays a Recomposer song's tracks, record by record, into the tracks of a Standard MIDI File image:
// format 1 at the song's timebase. Track 1 is the conductor: the title as a Sequence/Track Name event
// before anything else, then the tempo, the time and the key signature, and every later tempo and key
// change. Then one track per RCP track that sounds, named by the track's comment, each ending with End of
// Track after its trailing rests, so that the song's length is the RCP song's length.

#include <cstdint>
#include <vector>

#include "rcpcv/RcpReader.h"

namespace rcpcv {

// The expansion budget. Loops and same-measure references can unroll a small file into an endless song;
// these bound the work, the memory and the length of every song, damaged or not.
struct Limits {
    std::uint64_t maxEvents = 10'000'000;   // events in the image
    std::uint64_t maxSteps = 20'000'000;    // records stepped through, so loops that sound nothing end too
    double maxSeconds = 2.0 * 60 * 60;      // two hours of music
    std::uint32_t maxTick = 0x0FFFFFFF;     // the largest delta time a Standard MIDI File can hold
};

struct Conversion {
    std::vector<std::uint8_t> image;
    bool cut = false;  // the budget ended the song before its tracks did
};

[[nodiscard]] Conversion ConvertSong(const RcpSong& song, const Limits& limits = {});

}  // namespace rcpcv
