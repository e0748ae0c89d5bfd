/*
 * Converts between music time and fine reference time in two layers. SongTiming turns a tempo map
 * into spans of constant rate, each storing the fine time at its start, so a lookup is one search
 * and one multiplication. TimeMap joins such songs and constant stretches into a ring of epochs,
 * each anchored by a music time and the fine time it plays at. Build an epoch from the map as it
 * stands and then push it, since its anchor is read from the epochs before it.
 */
#include "platform/dmusic/engine/TimeMap.h"

#include <algorithm>

namespace dmusic::engine {

SongTiming::SongTiming(const SongData& song) {
    spans_.reserve(song.tempoMap.size() + 1);
    // Span 0 starts at time 0 with the default tempo, so lookups have a span even for an empty
    // tempo map.
    spans_.push_back({0, 0, FinePerTick(kDefaultMicrosecondsPerQuarter), kDefaultMicrosecondsPerQuarter});
    for (const TempoPoint& p : song.tempoMap) {
        const std::uint32_t q = p.microsecondsPerQuarter == 0 ? 1 : p.microsecondsPerQuarter;
        const std::int64_t t = std::max<std::int64_t>(p.time, 0);
        Span& last = spans_.back();
        if (t <= last.time) {  // a later change at the same time wins
            last.rate = FinePerTick(q);
            last.microsecondsPerQuarter = q;
            continue;
        }
        // The fine time accumulates exactly: a first change at tick 768 after the default tempo
        // starts at 768 * 5000000 = 3840000000.
        spans_.push_back({t, last.fine + (t - last.time) * last.rate, FinePerTick(q), q});
    }
}

std::size_t SongTiming::spanAt(std::int64_t s) const {
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), s,
                                     [](std::int64_t v, const Span& span) { return v < span.time; });
    // Times before 0 use span 0, which extends its rate backwards.
    return it == spans_.begin() ? 0 : static_cast<std::size_t>(it - spans_.begin()) - 1;
}

FineTime SongTiming::fineAt(std::int64_t s) const {
    const Span& span = spans_[spanAt(s)];
    return span.fine + (s - span.time) * span.rate;
}

FineTime SongTiming::fineAt(std::int64_t s, Cursor& cursor) const {
    // A cursor past the end or ahead of s is reset by binary search; otherwise the loop only walks
    // forward.
    if (cursor.span >= spans_.size() || s < spans_[cursor.span].time) cursor.span = spanAt(s);
    while (cursor.span + 1 < spans_.size() && spans_[cursor.span + 1].time <= s) ++cursor.span;
    const Span& span = spans_[cursor.span];
    return span.fine + (s - span.time) * span.rate;
}

std::int64_t SongTiming::songTimeAtOrBefore(FineTime f) const {
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), f,
                                     [](FineTime v, const Span& span) { return v < span.fine; });
    const Span& span = it == spans_.begin() ? spans_.front() : *(it - 1);
    return span.time + FloorDiv(f - span.fine, span.rate);
}

std::int64_t SongTiming::finePerTickAt(std::int64_t s) const { return spans_[spanAt(s)].rate; }

std::uint32_t SongTiming::microsecondsPerQuarterAt(std::int64_t s) const {
    return spans_[spanAt(s)].microsecondsPerQuarter;
}

TimeMap::TimeMap() {
    ring_[0] = Epoch{};
    count_ = 1;
}

FineTime TimeMap::fineIn(const Epoch& e, std::int64_t m) {
    if (e.timing == nullptr) return e.f0 + (m - e.m0) * e.rate;
    // Subtracting songF0 makes the result exactly f0 at m0, even when the song starts partway
    // through.
    return e.f0 + e.timing->fineAt(e.s0 + (m - e.m0)) - e.songF0;
}

std::int64_t TimeMap::musicIn(const Epoch& e, FineTime f) {
    // Flooring matters before f0: one fine unit earlier gives m0 - 1, where plain division would
    // give m0.
    if (e.timing == nullptr) return e.m0 + FloorDiv(f - e.f0, e.rate);
    return e.m0 + (e.timing->songTimeAtOrBefore(e.songF0 + (f - e.f0)) - e.s0);
}

const Epoch& TimeMap::epochForMusic(MUSIC_TIME m) const {
    for (std::size_t i = count_; i-- > 1;) {
        if (at(i).m0 <= m) return at(i);
    }
    return at(0);
}

const Epoch& TimeMap::epochForFine(FineTime f) const {
    for (std::size_t i = count_; i-- > 1;) {
        if (at(i).f0 <= f) return at(i);
    }
    return at(0);
}

FineTime TimeMap::fineAt(MUSIC_TIME m) const { return fineIn(epochForMusic(m), m); }

MUSIC_TIME TimeMap::musicAt(REFERENCE_TIME rt) const {
    // referenceAt(m) <= rt exactly when fineAt(m) <= rt * 768 + 383.
    const FineTime f = rt * kFinePerReference + (kFinePerReference / 2 - 1);
    return ClampMusic(musicIn(epochForFine(f), f));
}

MUSIC_TIME TimeMap::firstMusicAtOrAfter(REFERENCE_TIME rt) const {
    // Later ticks never play earlier, so the tick after the last one at or before rt - 1 is the
    // first at or after rt.
    const MUSIC_TIME before = musicAt(rt - 1);
    return before == INT32_MAX ? before : before + 1;
}

std::int64_t TimeMap::finePerTickAt(MUSIC_TIME m) const {
    const Epoch& e = epochForMusic(m);
    if (e.timing == nullptr) return e.rate;
    return e.timing->finePerTickAt(e.s0 + (static_cast<std::int64_t>(m) - e.m0));
}

// The epoch keeps the bare timing pointer, which must be non-null and outlive the epoch's stay in
// the map.
Epoch TimeMap::songEpoch(MUSIC_TIME m0, const SongTiming* timing, std::int64_t s0) const {
    Epoch e;
    e.m0 = m0;
    // Taking f0 from the current map makes the old and new epochs agree at m0, so time does not
    // jump.
    e.f0 = fineAt(m0);
    e.timing = timing;
    e.s0 = s0;
    e.songF0 = timing->fineAt(s0);
    e.rate = timing->finePerTickAt(s0);
    return e;
}

Epoch TimeMap::constantEpoch(MUSIC_TIME m0) const {
    Epoch e;
    e.m0 = m0;
    e.f0 = fineAt(m0);
    e.rate = finePerTickAt(m0);
    return e;
}

void TimeMap::push(const Epoch& e) {
    while (count_ > 1 && at(count_ - 1).m0 >= e.m0) --count_;
    if (count_ == 1 && at(0).m0 >= e.m0) {
        // Replacing the only epoch keeps the map covering every time.
        ring_[first_] = e;
        return;
    }
    if (count_ == kEpochs) {
        // With 16 epochs held, the oldest slot is freed and the new epoch lands in it.
        first_ = (first_ + 1) % kEpochs;
        --count_;
    }
    ring_[(first_ + count_) % kEpochs] = e;
    ++count_;
}

}  // namespace dmusic::engine
