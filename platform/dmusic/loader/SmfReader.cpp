// Standard MIDI File reader.
//
// The song is built in passes, each run over the tracks (or the buckets) in parallel, so that a large
// file is read at the speed of the machine and the only large allocation is the song's own event array:
//   1. count: each track is parsed; its events are counted per time bucket (a coarse histogram);
//   2. the histograms give every (bucket, track) pair its range of slots in the event array: buckets in
//      time order and, inside a bucket, tracks in file order;
//   3. place: each track is parsed again and writes its events straight into its slots, pairing its
//      note-ons with their note-offs on the way;
//   4. each bucket, a few runs of sorted events (one per track), is ordered by time with a stable radix
//      sort, which keeps file order at equal times.
// No pass inserts into a sorted list, and no memory per event is needed beside the event array.

#include "platform/dmusic/loader/SmfReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/dmusic/loader/ByteReader.h"
#include "platform/dmusic/loader/ParallelRunner.h"
#include "platform/dmusic/loader/TrackParser.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

using smf::ParseTrack;
using smf::TickConverter;
using smf::TrackEnd;
using smf::TrackSetup;

constexpr std::uint32_t kDefaultTempo = 500000;  // 120 beats per minute until the file sets one
// Songs timed in SMPTE frames get this fixed tempo: a music-time tick is then 1/7680 s, finer than any
// SMPTE division (at most 30 frames x 255 ticks), so nothing is lost in the conversion.
constexpr std::uint32_t kSmpteTempo = 100000;
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

struct Header {
    int format = 0;
    int declaredTracks = 0;
    int division = 0;
    bool smpte = false;
    TickConverter ticks;
};

struct TempoRecord {
    std::uint64_t tick;
    MUSIC_TIME time;
    std::uint32_t microsecondsPerQuarter;
};

struct TrackInfo {
    TrackSetup setup;
    TrackEnd end;
    std::uint64_t events = 0;
    std::uint64_t notes = 0;
    std::uint64_t sysexCount = 0;
    std::uint64_t sysexBytes = 0;
    std::uint64_t sysexIndexBase = 0;
    std::uint64_t sysexByteBase = 0;
    std::size_t lastBucket = 0;  // the last non-empty bucket of the row, at the row's own width
    unsigned shift = 0;          // of this track's histogram row: bucket = time >> shift
    std::vector<TempoRecord> tempos;
};

// The SMF image: the file itself, or the "data" chunk of a RIFF RMID file.
bool FindImage(const std::uint8_t* data, std::size_t size, const std::uint8_t*& image, std::size_t& imageSize) {
    ByteReader in(data, data + size);
    if (in.lookingAt("MThd")) {
        image = data;
        imageSize = size;
        return true;
    }
    // The RIFF size is not relied on: files whose size field is wrong are common and play elsewhere.
    if (!in.lookingAt("RIFF") || !in.skip(8) || !in.lookingAt("RMID") || !in.skip(4)) return false;
    while (in.remaining() >= 8) {
        const bool isData = in.lookingAt("data");
        std::uint32_t length = 0;
        (void)in.skip(4);
        (void)in.readLE32(length);
        if (isData) {
            image = in.position();
            imageSize = std::min<std::size_t>(length, in.remaining());  // cut short: what is there
            return true;
        }
        // Other chunks (INFO lists, embedded sounds) are skipped; RIFF pads chunks to even lengths.
        const std::size_t padded = static_cast<std::size_t>(length) + (length & 1u);
        if (!in.skip(std::min(padded, in.remaining()))) return false;
    }
    return false;
}

HRESULT ReadHeader(ByteReader& in, Header& header) {
    std::uint32_t length = 0;
    std::uint32_t format = 0;
    std::uint32_t tracks = 0;
    std::uint32_t division = 0;
    if (!in.lookingAt("MThd") || !in.skip(4) || !in.readBE32(length) || length < 6 || in.remaining() < length)
        return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    ByteReader fields(in.position(), in.position() + length);
    (void)fields.readBE16(format);
    (void)fields.readBE16(tracks);
    (void)fields.readBE16(division);
    (void)in.skip(length);  // a longer header may carry more fields; they are not ours to read
    if (format > 2 || division == 0) return DMUS_E_LOADER_FORMATNOTSUPPORTED;

    header.format = static_cast<int>(format);
    header.declaredTracks = static_cast<int>(tracks);
    header.division = static_cast<int>(division);
    if (division & 0x8000u) {
        // SMPTE: the high byte is minus the frames per second, the low byte the ticks per frame.
        const int fps = 256 - static_cast<int>(division >> 8);
        const std::uint64_t ticksPerFrame = division & 0xFFu;
        if (ticksPerFrame == 0 || fps <= 0 || fps > 127) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
        header.smpte = true;
        // music time per second = DMUS_PPQ * 1e6 / kSmpteTempo; ticks per second = fps * ticksPerFrame,
        // where 29 stands for 30 drop-frame, 30000/1001 frames per second.
        const std::uint64_t mtPerSecond = static_cast<std::uint64_t>(DMUS_PPQ) * 1000000u / kSmpteTempo;
        if (fps == 29) header.ticks = TickConverter(mtPerSecond * 1001u, 30000u * ticksPerFrame);
        else header.ticks = TickConverter(mtPerSecond, static_cast<std::uint64_t>(fps) * ticksPerFrame);
    } else {
        header.ticks = TickConverter(static_cast<std::uint64_t>(DMUS_PPQ), division);
    }
    return S_OK;
}

// The track chunks, as many as the header declares: other chunk types are skipped, and a chunk whose
// length runs past the end of the data keeps what is there and is the last.
std::vector<TrackInfo> FindTracks(ByteReader& in, const Header& header) {
    std::vector<TrackInfo> tracks;
    while (tracks.size() < static_cast<std::size_t>(header.declaredTracks) && in.remaining() >= 8) {
        const bool isTrack = in.lookingAt("MTrk");
        std::uint32_t length = 0;
        (void)in.skip(4);
        (void)in.readBE32(length);
        const bool cut = length > in.remaining();
        const std::size_t available = std::min<std::size_t>(length, in.remaining());
        if (isTrack) {
            TrackInfo info;
            info.setup.begin = in.position();
            info.setup.end = in.position() + available;
            info.setup.ticks = &header.ticks;
            info.setup.ignoreTempo = header.smpte;
            tracks.push_back(std::move(info));
        }
        (void)in.skip(available);
        if (cut) break;
    }
    return tracks;
}

struct NullSink {
    void note(MUSIC_TIME, std::uint8_t, std::uint8_t, std::uint8_t) {}
    void noteOff(MUSIC_TIME, std::uint8_t, std::uint8_t) {}
    void channel(MUSIC_TIME, std::uint8_t, std::uint8_t, std::uint8_t) {}
    void sysex(MUSIC_TIME, std::uint8_t, const std::uint8_t*, std::uint32_t) {}
    void tempo(MUSIC_TIME, std::uint64_t, std::uint32_t) {}
};

// Pass 1: counts a track's events into its histogram row. The row has a fixed number of buckets; when
// the track runs past the last one, the buckets are merged in pairs (the bucket width doubles), so any
// track length fits and rows of different widths can be brought to one width exactly afterwards.
struct CountSink {
    // The sink stays in registers while the track is parsed: it never hands out its own address.
    std::uint32_t* row;
    std::size_t rowSize;
    std::vector<TempoRecord>* tempos;
    unsigned shift = 0;
    std::uint64_t sysexCount = 0;
    std::uint64_t sysexBytes = 0;

    void add(MUSIC_TIME time) {
        std::size_t bucket = static_cast<std::uint32_t>(time) >> shift;
        if (bucket >= rowSize) [[unlikely]] {
            do {
                Coarsen(row, rowSize, 1);
                ++shift;
                bucket = static_cast<std::uint32_t>(time) >> shift;
            } while (bucket >= rowSize);
        }
        ++row[bucket];
    }
    static void Coarsen(std::uint32_t* row, std::size_t size, unsigned by) {
        // Bucket i goes into i >> by; that index was visited (and emptied) before i, so this works in place.
        for (std::size_t i = 1; i < size; ++i) {
            const std::uint32_t v = row[i];
            row[i] = 0;
            row[i >> by] += v;
        }
    }
    void note(MUSIC_TIME time, std::uint8_t, std::uint8_t, std::uint8_t) { add(time); }
    void noteOff(MUSIC_TIME, std::uint8_t, std::uint8_t) {}
    void channel(MUSIC_TIME time, std::uint8_t, std::uint8_t, std::uint8_t) { add(time); }
    void sysex(MUSIC_TIME time, std::uint8_t form, const std::uint8_t*, std::uint32_t length) {
        add(time);
        ++sysexCount;
        sysexBytes += length + (form == 0xF0u ? 1u : 0u);
    }
    void tempo(MUSIC_TIME time, std::uint64_t tick, std::uint32_t us) {
        add(time);
        tempos->push_back({tick, time, us});
    }
    void store(TrackInfo& info) const {
        info.shift = shift;
        info.sysexCount = sysexCount;
        info.sysexBytes = sysexBytes;
        info.events = 0;
        for (std::size_t b = 0; b < rowSize; ++b) {
            info.events += row[b];
            if (row[b] != 0) info.lastBucket = b;
        }
    }
};

// Open notes of one track, first in first out per channel and key. The queue of a key is linked through
// the duration fields of its notes (slot numbers), which get their real values when the notes end.
struct OpenNotes {
    std::vector<std::uint32_t> head = std::vector<std::uint32_t>(16 * 128, kNoSlot);
    std::vector<std::uint32_t> tail = std::vector<std::uint32_t>(16 * 128, kNoSlot);
    std::vector<std::uint16_t> used;  // keys that had notes, to end them and reset them after the track
};

// Pass 3: writes a track's events into its slots. The slot number goes into payload (and a Tempo's or
// Sysex's own payload into duration) for the sort of pass 4, which puts them back.
struct PlaceSink {
    SongEvent* events;
    std::uint32_t* cursor;  // per bucket: the next slot of this track
    unsigned shift;
    std::uint32_t* head;    // the open notes' queues (OpenNotes)
    std::uint32_t* tail;
    std::vector<std::uint16_t>* used;
    SysexBlob* blobs;
    std::uint8_t* bytes;
    std::uint64_t sysexIndex;
    std::uint64_t byteOffset;

    std::uint32_t slot(MUSIC_TIME time) { return cursor[static_cast<std::uint32_t>(time) >> shift]++; }

    void note(MUSIC_TIME time, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
        const std::uint32_t s = slot(time);
        events[s] = SongEvent{time, static_cast<MUSIC_TIME>(kNoSlot), s, EventKind::Note, status, key, velocity};
        const std::size_t k = static_cast<std::size_t>(status & 0x0Fu) << 7 | key;
        if (head[k] == kNoSlot) {
            if (tail[k] == kNoSlot) used->push_back(static_cast<std::uint16_t>(k));  // first note of the key
            head[k] = s;
        } else {
            events[tail[k]].duration = static_cast<MUSIC_TIME>(s);
        }
        tail[k] = s;
    }
    void noteOff(MUSIC_TIME time, std::uint8_t channel, std::uint8_t key) {
        const std::size_t k = static_cast<std::size_t>(channel) << 7 | key;
        const std::uint32_t s = head[k];
        if (s == kNoSlot) return;  // no note of this key is sounding: nothing to end
        head[k] = static_cast<std::uint32_t>(events[s].duration);
        events[s].duration = time - events[s].time;
    }
    void channel(MUSIC_TIME time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        const std::uint32_t s = slot(time);
        events[s] = SongEvent{time, 0, s, EventKind::Channel, status, d1, d2};
    }
    void sysex(MUSIC_TIME time, std::uint8_t form, const std::uint8_t* body, std::uint32_t length) {
        const std::uint32_t s = slot(time);
        const auto offset = static_cast<std::uint32_t>(byteOffset);
        if (form == 0xF0u) bytes[byteOffset++] = 0xF0u;
        std::memcpy(bytes + byteOffset, body, length);
        byteOffset += length;
        blobs[sysexIndex] = SysexBlob{offset, static_cast<std::uint32_t>(byteOffset - offset)};
        events[s] = SongEvent{time, static_cast<MUSIC_TIME>(sysexIndex), s, EventKind::Sysex, form, 0, 0};
        ++sysexIndex;
    }
    void tempo(MUSIC_TIME time, std::uint64_t, std::uint32_t us) {
        const std::uint32_t s = slot(time);
        events[s] = SongEvent{time, static_cast<MUSIC_TIME>(us), s, EventKind::Tempo, 0xFFu, 0x51u, 0};
    }
    // A note still sounding when its track ends, ends there.
    void finish(MUSIC_TIME end) {
        for (const std::uint16_t k : *used) {
            for (std::uint32_t s = head[k]; s != kNoSlot;) {
                const auto next = static_cast<std::uint32_t>(events[s].duration);
                events[s].duration = end - events[s].time;
                s = next;
            }
            head[k] = kNoSlot;
            tail[k] = kNoSlot;
        }
        used->clear();
    }
};

// Pass 4 for one bucket: order by time, keeping the slot order (track, then file order) at equal times,
// and give payload and duration their real values again (a Tempo event takes its value from the map).
// All times of bucket b lie in [b << shift, (b + 1) << shift), so a stable radix sort on those low bits,
// a byte per round, orders it in linear time (wider digits would scatter the writes over too many cache
// lines). A bucket too large for the scratch buffer (only when the table had to be coarse, with very
// many tracks) is sorted in place on (time, slot) instead.
constexpr std::size_t kRadixLimit = std::size_t{1} << 16;

void Restore(SongEvent& e, const std::vector<TempoPoint>& tempoMap) {
    switch (e.kind) {
    case EventKind::Note:
    case EventKind::Channel: e.payload = 0; break;
    case EventKind::Sysex:
        e.payload = static_cast<std::uint32_t>(e.duration);
        e.duration = 0;
        break;
    case EventKind::Tempo: {
        const auto in = std::upper_bound(tempoMap.begin(), tempoMap.end(), e.time,
                                         [](MUSIC_TIME t, const TempoPoint& p) { return t < p.time; });
        e.payload = std::prev(in)->microsecondsPerQuarter;
        e.duration = 0;
        break;
    }
    }
}

// scratch: the calling thread's own, kept from bucket to bucket.
void FinishBucket(SongEvent* begin, SongEvent* end, unsigned shift, const std::vector<TempoPoint>& tempoMap,
                  std::vector<SongEvent>& scratch) {
    const auto n = static_cast<std::size_t>(end - begin);
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = begin[i - 1].time <= begin[i].time;
    if (!sorted && n <= kRadixLimit) {
        if (scratch.size() < n) scratch.resize(n);
        SongEvent* from = begin;
        SongEvent* to = scratch.data();
        const auto digit = [](const SongEvent& e, unsigned low) { return (static_cast<std::uint32_t>(e.time) >> low) & 0xFFu; };
        for (unsigned low = 0; low < shift; low += 8) {
            std::size_t next[257] = {};
            for (std::size_t i = 0; i < n; ++i) ++next[digit(from[i], low) + 1];
            if (next[digit(from[0], low) + 1] == n) continue;  // one digit value: this round changes nothing
            for (std::size_t d = 1; d < 257; ++d) next[d] += next[d - 1];
            for (std::size_t i = 0; i < n; ++i) to[next[digit(from[i], low)]++] = from[i];
            std::swap(from, to);
        }
        if (from != begin) std::copy(from, from + n, begin);
    } else if (!sorted) {
        std::sort(begin, end, [](const SongEvent& a, const SongEvent& b) {
            return a.time != b.time ? a.time < b.time : a.payload < b.payload;
        });
    }
    for (SongEvent* e = begin; e != end; ++e) Restore(*e, tempoMap);
}

unsigned PickThreads(std::size_t size, const SmfReadOptions& options) {
    if (options.threads != 0) return options.threads;
    const unsigned machine = win32::UsableProcessorCount();
    // A thread for every megabyte: below that, handing the passes over to one more thread costs more
    // than its share of the work saves.
    const std::size_t bySize = std::max<std::size_t>(1, size / (1000 * 1000));
    return static_cast<unsigned>(std::min<std::size_t>(machine, bySize));
}

// Events per bucket for placing and ordering: enough that each track writes runs of many events into
// a bucket (a short run scattered over a large event array costs a cache and TLB miss of its own), few
// enough that a bucket is ordered inside the cache.
constexpr std::uint64_t kEventsPerBucket = 4096;

// Buckets per histogram row during the count: a few times finer than the buckets placing will use (see
// kEventsPerBucket), so that their width can still be chosen; and the whole table (tracks x buckets)
// within a megabyte however many tracks there are, since fresh memory costs a page fault per page.
// The rows are merged to the coarser width afterwards.
std::size_t PickRowSize(const SmfReadOptions& options, std::size_t size, std::size_t tracks) {
    const std::size_t budget = options.bucketBudget != 0 ? options.bucketBudget : std::size_t{1} << 18;
    const std::size_t estimatedEvents = size / 4 + 1;
    return std::clamp<std::size_t>(std::min(budget / std::max<std::size_t>(tracks, 1), estimatedEvents / 1024), 1, 65536);
}

struct TempoMap {
    std::vector<TempoPoint> points;
    int changes = 0;
};

// The tempo map. Music time rounds the file's ticks (768 per quarter note against the file's division),
// so a map of the file's own values would put each tempo change, and all that follows it, up to half a
// music-time tick off, and these errors add up over a song with many changes. Instead each stretch
// between two changes (and the last one, up to the song's end) gets the tempo that makes it end at the
// exact time in seconds that the file's ticks and tempos give, less the error left by the stretches
// before it; the values differ from the file's by a fraction of a microsecond per quarter note.
TempoMap BuildTempoMap(const std::vector<TrackInfo>& tracks, const Header& header, std::uint64_t endTick,
                       MUSIC_TIME endTime) {
    std::vector<TempoRecord> all;
    for (const auto& t : tracks) all.insert(all.end(), t.tempos.begin(), t.tempos.end());
    // Tracks are concatenated in file order, so a stable sort keeps file order at equal ticks: the
    // last tempo at a tick is the one in force.
    std::stable_sort(all.begin(), all.end(), [](const TempoRecord& a, const TempoRecord& b) { return a.tick < b.tick; });
    TempoMap map;
    for (std::size_t i = 1; i < all.size(); ++i)
        map.changes += all[i].microsecondsPerQuarter != all[i - 1].microsecondsPerQuarter ? 1 : 0;
    if (header.smpte) {
        // One tempo for the whole song; the conversion to music time already gives real seconds.
        map.points.push_back({0, kSmpteTempo});
        return map;
    }

    // The file's tempo at distinct music times, with the exact time in microseconds where each begins.
    struct Change {
        MUSIC_TIME time;
        double us;  // exact start, in microseconds
        std::uint32_t tempo;
    };
    const auto division = static_cast<double>(header.division);
    std::vector<Change> changes{{0, 0.0, kDefaultTempo}};
    std::uint64_t tick = 0;
    double at = 0.0;
    std::uint32_t tempo = kDefaultTempo;
    for (const TempoRecord& r : all) {
        at += static_cast<double>(r.tick - tick) * tempo / division;
        tick = r.tick;
        tempo = r.microsecondsPerQuarter;
        if (r.time == changes.back().time) {
            changes.back().us = at;
            changes.back().tempo = tempo;
            if (changes.size() > 1 && changes[changes.size() - 2].tempo == tempo) changes.pop_back();
        } else if (tempo != changes.back().tempo) {
            changes.push_back({r.time, at, tempo});
        }
    }
    const double endUs = at + static_cast<double>(endTick - std::min(endTick, tick)) * tempo / division;

    std::int64_t played = 0;  // where the map has got to, in microseconds x DMUS_PPQ
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const bool last = i + 1 == changes.size();
        const MUSIC_TIME nextTime = last ? endTime : changes[i + 1].time;
        const double nextUs = last ? endUs : changes[i + 1].us;
        std::uint32_t value = changes[i].tempo;
        if (nextTime > changes[i].time) {
            const std::int64_t span = nextTime - changes[i].time;
            const double ideal = (nextUs * DMUS_PPQ - static_cast<double>(played)) / static_cast<double>(span);
            value = static_cast<std::uint32_t>(std::clamp(std::llround(ideal), 1LL, 0x7FFFFFFFLL));
            played += span * value;
        }
        map.points.push_back({changes[i].time, value});
    }
    return map;
}

// The worker threads for a load. One group serves the whole program, started with the first load that
// wants threads and kept for the next; a load that finds it busy (another thread is loading at the same
// time) starts a group of its own.
class RunnerLease {
public:
    explicit RunnerLease(unsigned threads) {
        if (threads <= 1) {
            own_ = std::make_unique<smf::ParallelRunner>(1);
            return;
        }
        static std::mutex mutex;
        static std::unique_ptr<smf::ParallelRunner> shared;
        lock_ = std::unique_lock(mutex, std::try_to_lock);
        if (lock_.owns_lock()) {
            if (!shared) shared = std::make_unique<smf::ParallelRunner>(std::max(2u, win32::UsableProcessorCount()));
            runner_ = shared.get();
        } else {
            own_ = std::make_unique<smf::ParallelRunner>(threads);
        }
    }
    [[nodiscard]] smf::ParallelRunner& runner() { return runner_ != nullptr ? *runner_ : *own_; }

private:
    std::unique_lock<std::mutex> lock_;
    smf::ParallelRunner* runner_ = nullptr;
    std::unique_ptr<smf::ParallelRunner> own_;
};

// The worker threads of one load, and how many of them a pass over the tracks or buckets may use.
struct Workers {
    smf::ParallelRunner& runner;
    unsigned use;
};

// The histogram table, one row of rowSize buckets per track. Pass 1 counts into it; pass 2 brings every
// row to one bucket width and turns each count into the first slot of its (bucket, track); pass 3
// advances those slots as it writes.
struct SlotTable {
    std::size_t rowSize = 0;
    std::vector<std::uint32_t> rows;
    unsigned shift = 0;                      // bucket = time >> shift, once pass 2 has chosen it
    std::size_t buckets = 0;
    std::vector<std::uint32_t> bucketStart;  // each bucket's first slot, then the end: buckets + 1 entries
};

struct Totals {
    std::uint64_t events = 0;
    std::uint64_t notes = 0;
    std::uint64_t sysexCount = 0;
    std::uint64_t sysexBytes = 0;
    MUSIC_TIME length = 0;
    std::uint64_t endTick = 0;
    unsigned finestShift = 0;  // the coarsest of the rows' own widths: the finest all rows can take
};

// Longer tracks first, so that the threads end their last tracks at about the same time.
std::vector<std::size_t> LongestFirst(const std::vector<TrackInfo>& tracks) {
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return tracks[a].setup.end - tracks[a].setup.begin > tracks[b].setup.end - tracks[b].setup.begin;
    });
    return order;
}

// Format 2: the tracks play one after another, each from 120 beats per minute until it sets its own
// tempo, so a first parse finds where each one ends and the next starts there.
void ChainSequenceTracks(std::vector<TrackInfo>& tracks, const Header& header, Workers workers) {
    const std::size_t trackCount = tracks.size();
    std::vector<std::uint64_t> lengths(trackCount);
    workers.runner.forEach(trackCount, [&](std::size_t i) {
        NullSink sink;
        lengths[i] = ParseTrack(tracks[i].setup, sink).tick;
    }, workers.use);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < trackCount; ++i) {
        tracks[i].setup.tickOffset = offset;
        if (i > 0 && !header.smpte) tracks[i].setup.startTempo = kDefaultTempo;
        offset += lengths[i];
    }
}

// Pass 1: counts each track's events per time bucket and collects its tempos, so that the event array
// can be sized and shared out among the tracks before anything is written.
void CountEvents(std::vector<TrackInfo>& tracks, const std::vector<std::size_t>& order, SlotTable& table,
                 Workers workers) {
    const std::size_t rowSize = table.rowSize;
    table.rows.assign(rowSize * tracks.size(), 0);
    std::uint32_t* rows = table.rows.data();
    workers.runner.forEach(tracks.size(), [&](std::size_t n) {
        const std::size_t i = order[n];
        CountSink sink{rows + i * rowSize, rowSize, &tracks[i].tempos, 0, 0, 0};
        tracks[i].end = ParseTrack(tracks[i].setup, sink);
        sink.store(tracks[i]);
        tracks[i].notes = tracks[i].end.notes;
    }, workers.use);
}

// The song's sizes, and where each track's sysex data begins, so that pass 3 can write every track's
// sysex data in place without waiting for the others.
Totals SumTracks(std::vector<TrackInfo>& tracks) {
    Totals totals;
    for (auto& t : tracks) {
        t.sysexIndexBase = totals.sysexCount;
        t.sysexByteBase = totals.sysexBytes;
        totals.events += t.events;
        totals.sysexCount += t.sysexCount;
        totals.sysexBytes += t.sysexBytes;
        totals.notes += t.notes;
        totals.length = std::max(totals.length, t.end.time);
        totals.endTick = std::max(totals.endTick, t.end.tick);
        if (t.events != 0) totals.finestShift = std::max(totals.finestShift, t.shift);
    }
    return totals;
}

// Pass 2, the width: the finest one all rows can take, made coarser until the buckets hold about
// kEventsPerBucket events each, so that each bucket is ordered inside the cache.
void ChooseBucketWidth(const std::vector<TrackInfo>& tracks, const Totals& totals, SlotTable& table) {
    const auto bucketsAt = [&](unsigned width) {
        std::size_t n = 1;
        for (const auto& t : tracks)
            if (t.events != 0) n = std::max(n, (t.lastBucket >> (width - t.shift)) + 1);
        return n;
    };
    unsigned shift = totals.finestShift;
    while (shift < 31 && bucketsAt(shift) > std::max<std::uint64_t>(1, totals.events / kEventsPerBucket)) ++shift;
    table.shift = shift;
    table.buckets = bucketsAt(shift);
}

// Pass 2, the slots: every row is brought to the chosen width and its counts become slot numbers,
// buckets in time order and, inside a bucket, tracks in file order, so that the merged song needs no
// more than each bucket ordered on its own.
void AssignSlots(const std::vector<TrackInfo>& tracks, SlotTable& table, Workers workers) {
    const std::size_t trackCount = tracks.size();
    const std::size_t rowSize = table.rowSize;
    const std::size_t buckets = table.buckets;
    const unsigned shift = table.shift;
    std::uint32_t* rows = table.rows.data();
    workers.runner.forEach(trackCount, [&](std::size_t i) {
        if (tracks[i].events != 0 && tracks[i].shift < shift)
            CountSink::Coarsen(rows + i * rowSize, tracks[i].lastBucket + 1, shift - tracks[i].shift);
    }, workers.use);
    table.bucketStart.assign(buckets + 1, 0);
    std::uint32_t* bucketStart = table.bucketStart.data();
    constexpr std::size_t kBucketChunk = 1024;
    const std::size_t bucketChunks = (buckets + kBucketChunk - 1) / kBucketChunk;
    workers.runner.forEach(bucketChunks, [&](std::size_t c) {
        for (std::size_t b = c * kBucketChunk; b < std::min(buckets, (c + 1) * kBucketChunk); ++b) {
            std::uint32_t total = 0;
            for (std::size_t t = 0; t < trackCount; ++t) total += rows[t * rowSize + b];
            bucketStart[b + 1] = total;
        }
    }, workers.use);
    for (std::size_t b = 0; b < buckets; ++b) bucketStart[b + 1] += bucketStart[b];
    workers.runner.forEach(bucketChunks, [&](std::size_t c) {
        for (std::size_t b = c * kBucketChunk; b < std::min(buckets, (c + 1) * kBucketChunk); ++b) {
            std::uint32_t slot = bucketStart[b];
            for (std::size_t t = 0; t < trackCount; ++t) {
                const std::uint32_t n = rows[t * rowSize + b];
                rows[t * rowSize + b] = slot;
                slot += n;
            }
        }
    }, workers.use);
}

// The event array and the sysex arrays at their final sizes. The first touch of fresh memory is what
// costs (a page fault per page), and it is mostly the kernel's work, which spreads over every core: the
// pages are touched by all the group's threads at once, whatever the parsing uses, so that the fill
// that follows runs at memory speed. One byte per 4 KB touches every page of any size. (The storage is
// reserved but not yet constructed; resize writes those bytes again.)
void AllocateEvents(SongData& song, const Totals& totals, Workers workers) {
    std::vector<SongEvent>& events = song.events;
    events.reserve(static_cast<std::size_t>(totals.events));
    constexpr std::size_t kTouchChunk = std::size_t{1} << 20;
    constexpr std::size_t kTouchStride = 4096;
    const std::size_t eventBytes = static_cast<std::size_t>(totals.events) * sizeof(SongEvent);
    win32::AdviseLargePages(events.data(), eventBytes);
    if (workers.use > 1 && eventBytes > kTouchChunk) {
        auto* storage = reinterpret_cast<volatile unsigned char*>(events.data());
        workers.runner.forEach((eventBytes + kTouchChunk - 1) / kTouchChunk, [&](std::size_t c) {
            const std::size_t to = std::min(eventBytes, (c + 1) * kTouchChunk);
            for (std::size_t at = c * kTouchChunk; at < to; at += kTouchStride) storage[at] = 0;
        });
    }
    events.resize(static_cast<std::size_t>(totals.events));
    song.sysex.resize(static_cast<std::size_t>(totals.sysexCount));
    song.sysexBytes.resize(static_cast<std::size_t>(totals.sysexBytes));
}

// Pass 3: parses each track again and writes its events straight into its slots, pairing its note-ons
// with their note-offs on the way, so that no event is copied or moved between tracks.
void PlaceEvents(const std::vector<TrackInfo>& tracks, const std::vector<std::size_t>& order, SlotTable& table,
                 SongData& song, Workers workers) {
    const std::size_t rowSize = table.rowSize;
    const unsigned shift = table.shift;
    std::uint32_t* rows = table.rows.data();
    SongEvent* events = song.events.data();
    SysexBlob* blobs = song.sysex.data();
    std::uint8_t* bytes = song.sysexBytes.data();
    std::vector<OpenNotes> openOnSlot(workers.runner.slots(workers.use));
    workers.runner.forEachOnSlots(tracks.size(), [&](std::size_t n, unsigned slot) {
        const std::size_t i = order[n];
        OpenNotes& open = openOnSlot[slot];
        PlaceSink sink{events, rows + i * rowSize, shift, open.head.data(), open.tail.data(), &open.used,
                       blobs, bytes, tracks[i].sysexIndexBase, tracks[i].sysexByteBase};
        const TrackEnd end = ParseTrack(tracks[i].setup, sink);
        sink.finish(end.time);
    }, workers.use);
}

// Pass 4: orders each bucket by time, keeping file order at equal times, and gives the events their
// real payloads and durations back, so that the song plays in time order.
void OrderBuckets(const SlotTable& table, SongData& song, Workers workers) {
    SongEvent* events = song.events.data();
    const std::uint32_t* bucketStart = table.bucketStart.data();
    const unsigned shift = table.shift;
    std::vector<std::vector<SongEvent>> scratchOnSlot(workers.runner.slots(workers.use));
    workers.runner.forEachOnSlots(table.buckets, [&](std::size_t b, unsigned slot) {
        FinishBucket(events + bucketStart[b], events + bucketStart[b + 1], shift, song.tempoMap, scratchOnSlot[slot]);
    }, workers.use);
}

HRESULT Build(const std::uint8_t* data, std::size_t size, const SmfReadOptions& options, SongDataPtr* out) {
    const std::uint8_t* image = nullptr;
    std::size_t imageSize = 0;
    if (!FindImage(data, size, image, imageSize)) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    ByteReader in(image, image + imageSize);
    Header header;
    if (const HRESULT hr = ReadHeader(in, header); failed(hr)) return hr;
    std::vector<TrackInfo> tracks = FindTracks(in, header);

    auto song = std::make_shared<SongData>();
    song->format = header.format;
    song->trackCount = header.declaredTracks;
    song->division = header.division;

    if (header.smpte && !tracks.empty()) tracks[0].setup.startTempo = kSmpteTempo;
    const std::vector<std::size_t> order = LongestFirst(tracks);

    const unsigned use = PickThreads(size, options);
    RunnerLease lease(use);
    const Workers workers{lease.runner(), use};

    if (header.format == 2 && tracks.size() > 1) ChainSequenceTracks(tracks, header, workers);

    SlotTable table;
    table.rowSize = PickRowSize(options, size, tracks.size());
    CountEvents(tracks, order, table, workers);
    const Totals totals = SumTracks(tracks);
    song->noteCount = totals.notes;
    ChooseBucketWidth(tracks, totals, table);
    // Slot numbers and sysex offsets are 32-bit.
    if (totals.events >= kNoSlot || totals.sysexBytes > std::numeric_limits<std::uint32_t>::max()) return E_OUTOFMEMORY;
    song->length = totals.length;
    TempoMap tempoMap = BuildTempoMap(tracks, header, totals.endTick, totals.length);
    song->tempoMap = std::move(tempoMap.points);
    song->tempoChanges = tempoMap.changes;

    AssignSlots(tracks, table, workers);
    AllocateEvents(*song, totals, workers);
    PlaceEvents(tracks, order, table, *song, workers);
    OrderBuckets(table, *song, workers);

    *out = std::move(song);
    return S_OK;
}

}  // namespace

bool FindSmfImage(const std::uint8_t* data, std::size_t size, const std::uint8_t*& image, std::size_t& imageSize) {
    return FindImage(data, size, image, imageSize);
}

HRESULT ReadSmf(const std::uint8_t* data, std::size_t size, SongDataPtr* song) {
    return ReadSmf(data, size, song, SmfReadOptions{});
}

HRESULT ReadSmf(const std::uint8_t* data, std::size_t size, SongDataPtr* song, const SmfReadOptions& options) {
    if (song == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    song->reset();
    if (size == 0) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    try {
        return Build(data, size, options, song);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

unsigned ReadSmfThreads(std::size_t size, const SmfReadOptions& options) { return PickThreads(size, options); }

double SongSeconds(const SongData& song, MUSIC_TIME time) {
    // Sum of (music-time span x microseconds per quarter) over the tempo map, in exact integers.
    std::int64_t scaled = 0;  // microseconds x DMUS_PPQ
    std::uint32_t tempo = song.tempoMap.empty() ? kDefaultTempo : song.tempoMap.front().microsecondsPerQuarter;
    MUSIC_TIME from = 0;
    for (std::size_t i = 1; i < song.tempoMap.size() && song.tempoMap[i].time < time; ++i) {
        scaled += static_cast<std::int64_t>(song.tempoMap[i].time - from) * tempo;
        from = song.tempoMap[i].time;
        tempo = song.tempoMap[i].microsecondsPerQuarter;
    }
    scaled += static_cast<std::int64_t>(time - from) * tempo;
    return static_cast<double>(scaled) / DMUS_PPQ / 1e6;
}

}  // namespace dmusic::engine
