#pragma once
// The performance's music clock: which reference time each music time plays at.
//
// Time is kept exactly in "fine" units of 1/768 of 100 ns. A music-time tick at a tempo of q microseconds
// per quarter note lasts exactly 10 * q fine units, so a song with any number of tempo changes lands every
// event on the reference time its tempo map gives, rounded once, never drifting.
//
// The map is a short history of epochs. Each PlaySegment starts an epoch that follows the song's tempo
// map from the segment's start point on; each Stop starts one that holds the tempo in force. Music time
// therefore runs on monotonically across songs and stops.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

using FineTime = std::int64_t;
inline constexpr std::int64_t kFinePerReference = DMUS_PPQ;
inline constexpr std::uint32_t kDefaultMicrosecondsPerQuarter = 500000;  // 120 beats per minute

[[nodiscard]] constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
[[nodiscard]] constexpr REFERENCE_TIME RoundFine(FineTime f) {  // to the nearest 100 ns, halves up
    return FloorDiv(f + kFinePerReference / 2, kFinePerReference);
}
[[nodiscard]] constexpr std::int64_t FinePerTick(std::uint32_t microsecondsPerQuarter) {
    return 10 * static_cast<std::int64_t>(microsecondsPerQuarter == 0 ? 1 : microsecondsPerQuarter);
}

// A song's tempo map with the fine time at each change, built once per PlaySegment.
class SongTiming {
public:
    explicit SongTiming(const SongData& song);

    // Fine time from song time 0 to song time s (s may lie before 0 or past the last change).
    [[nodiscard]] FineTime fineAt(std::int64_t s) const;
    // The largest song time whose fine time is at most f.
    [[nodiscard]] std::int64_t songTimeAtOrBefore(FineTime f) const;
    [[nodiscard]] std::int64_t finePerTickAt(std::int64_t s) const;
    [[nodiscard]] std::uint32_t microsecondsPerQuarterAt(std::int64_t s) const;

    // For times that only grow (streaming): remembers where the last lookup ended.
    struct Cursor {
        std::size_t span = 0;
    };
    [[nodiscard]] FineTime fineAt(std::int64_t s, Cursor& cursor) const;

private:
    struct Span {
        std::int64_t time;
        FineTime fine;
        std::int64_t rate;  // fine units per tick
        std::uint32_t microsecondsPerQuarter;
    };
    [[nodiscard]] std::size_t spanAt(std::int64_t s) const;
    std::vector<Span> spans_;
};

struct Epoch {
    MUSIC_TIME m0 = 0;
    FineTime f0 = 0;                     // fine reference time at m0
    const SongTiming* timing = nullptr;  // null: a constant tempo
    std::int64_t s0 = 0;                 // song time at m0
    FineTime songF0 = 0;                 // timing->fineAt(s0)
    std::int64_t rate = FinePerTick(kDefaultMicrosecondsPerQuarter);  // constant epochs
};

class TimeMap {
public:
    static constexpr std::size_t kEpochs = 16;

    TimeMap();  // 120 beats per minute from time 0

    [[nodiscard]] FineTime fineAt(MUSIC_TIME m) const;
    [[nodiscard]] REFERENCE_TIME referenceAt(MUSIC_TIME m) const { return RoundFine(fineAt(m)); }
    // The largest music time that plays at or before rt.
    [[nodiscard]] MUSIC_TIME musicAt(REFERENCE_TIME rt) const;
    // The smallest music time that plays at or after rt.
    [[nodiscard]] MUSIC_TIME firstMusicAtOrAfter(REFERENCE_TIME rt) const;
    [[nodiscard]] std::int64_t finePerTickAt(MUSIC_TIME m) const;

    [[nodiscard]] Epoch songEpoch(MUSIC_TIME m0, const SongTiming* timing, std::int64_t s0) const;
    [[nodiscard]] Epoch constantEpoch(MUSIC_TIME m0) const;

    // Starts an epoch; epochs starting at or after e.m0 are dropped first. The oldest epoch goes when
    // the history is full (times before the oldest kept epoch follow its tempo backwards).
    void push(const Epoch& e);

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] const Epoch& at(std::size_t i) const { return ring_[(first_ + i) % kEpochs]; }

private:
    [[nodiscard]] const Epoch& epochForMusic(MUSIC_TIME m) const;
    [[nodiscard]] const Epoch& epochForFine(FineTime f) const;
    [[nodiscard]] static FineTime fineIn(const Epoch& e, std::int64_t m);
    [[nodiscard]] static std::int64_t musicIn(const Epoch& e, FineTime f);

    std::array<Epoch, kEpochs> ring_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

[[nodiscard]] constexpr MUSIC_TIME ClampMusic(std::int64_t m) {
    return static_cast<MUSIC_TIME>(m < INT32_MIN ? INT32_MIN : (m > INT32_MAX ? INT32_MAX : m));
}

}  // namespace dmusic::engine
