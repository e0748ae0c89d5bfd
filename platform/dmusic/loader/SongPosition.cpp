#include "platform/dmusic/loader/SongPosition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dmusic::engine {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds per quarter note before the first change

// Time is summed exactly in units of 1/DMUS_PPQ of 100 ns: a tick at q microseconds per quarter note lasts
// 10 * q of them, as the performance's clock counts it.
struct Span {
    std::int64_t time;  // song time of its start
    std::int64_t fine;  // fine time at its start
    std::int64_t rate;  // fine units per tick
};

template <class F>
void ForEachSpan(const SongData& song, F&& f) {
    Span span{0, 0, 10 * static_cast<std::int64_t>(kDefaultTempo)};
    for (const TempoPoint& p : song.tempoMap) {
        const std::int64_t rate = 10 * static_cast<std::int64_t>(p.microsecondsPerQuarter == 0 ? 1 : p.microsecondsPerQuarter);
        const std::int64_t t = std::max<std::int64_t>(p.time, 0);
        if (t <= span.time) {  // a later change at the same time wins
            span.rate = rate;
            continue;
        }
        if (!f(span, t)) return;
        span = Span{t, span.fine + (t - span.time) * span.rate, rate};
    }
    (void)f(span, INT64_MAX);
}

std::int64_t FineAt(const SongData& song, std::int64_t s) {
    std::int64_t fine = 0;
    ForEachSpan(song, [&](const Span& span, std::int64_t end) {
        if (s < end) {
            fine = span.fine + (s - span.time) * span.rate;
            return false;
        }
        return true;
    });
    return fine;
}

}  // namespace

REFERENCE_TIME SongReferenceAt(const SongData& song, MUSIC_TIME t) {
    const std::int64_t fine = FineAt(song, std::max<MUSIC_TIME>(t, 0));
    return (fine + DMUS_PPQ / 2) / DMUS_PPQ;
}

MUSIC_TIME SongTimeAtSeconds(const SongData& song, double seconds) {
    const MUSIC_TIME length = std::max<MUSIC_TIME>(song.length, 0);
    if (!(seconds > 0)) return 0;  // NaN too
    const double wanted = seconds * 1e7 * DMUS_PPQ;
    if (wanted >= static_cast<double>(FineAt(song, length))) return length;
    const auto f = static_cast<std::int64_t>(std::llround(wanted));
    std::int64_t s = length;
    ForEachSpan(song, [&](const Span& span, std::int64_t end) {
        if (end == INT64_MAX || f < span.fine + (end - span.time) * span.rate) {
            // The first tick that plays at or after the point, so a seek never lands before what was asked.
            s = span.time + (f - span.fine + span.rate - 1) / span.rate;
            return false;
        }
        return true;
    });
    return static_cast<MUSIC_TIME>(std::clamp<std::int64_t>(s, 0, length));
}

MUSIC_TIME StartPointFor(const SongData& song, MUSIC_TIME t) {
    return std::clamp<MUSIC_TIME>(t, 0, std::max<MUSIC_TIME>(song.length - 1, 0));
}

}  // namespace dmusic::engine
