/*
 * Reads a Standard MIDI File image from front to back in one pass and returns its tracks as lists
 * of events with absolute ticks. ReadSmfImage checks the 14-byte header, then walks the chunks
 * with one shared position p, which the helper lambdas and the event branches move forward. The
 * first broken rule ends the reading with a reason and no partial result. The declared track count
 * is compared last, once the chunks have been counted; format and division are handed back
 * unjudged.
 */
#pragma once
// A small, strict Standard MIDI File reader for checking converted images: every chunk, event and length
// must be well formed and inside the image, and every track must end with End of Track.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rcptest {

struct SmfEventRead {
    // Sum of the delta times from the start of the track, not the delta itself.
    std::uint32_t tick = 0;
    std::uint8_t status = 0;        // channel status, 0xF0 for an exclusive, 0xFF for a meta event
    std::uint8_t metaType = 0;
    std::vector<std::uint8_t> data; // channel data bytes, exclusive bytes after 0xF0, or meta data
};

// On success tracks[i] and endTicks[i] describe the same chunk, so both vectors have the same
// size.
struct SmfRead {
    int format = 0;
    int division = 0;
    std::vector<std::vector<SmfEventRead>> tracks;  // End of Track is not listed
    std::vector<std::uint32_t> endTicks;            // the tick of each track's End of Track
};

// The image's tracks, or nothing with why in *error.
inline std::optional<SmfRead> ReadSmfImage(std::span<const std::uint8_t> d, std::string* error = nullptr) {
    auto fail = [&](const char* why) -> std::optional<SmfRead> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Big-endian number of n bytes, at most 4 to fit the result. It checks no bounds, so callers
    // make sure of the size first.
    auto be = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
        return v;
    };
    if (d.size() < 14 || d[0] != 'M' || d[1] != 'T' || d[2] != 'h' || d[3] != 'd' || be(4, 4) != 6) {
        return fail("no MThd header of 6 bytes");
    }
    SmfRead smf;
    smf.format = static_cast<int>(be(8, 2));
    const std::uint32_t declared = be(10, 2);
    smf.division = static_cast<int>(be(12, 2));
    std::size_t p = 14;
    while (p < d.size()) {
        if (d.size() - p < 8) return fail("chunk header cut short");
        if (!(d[p] == 'M' && d[p + 1] == 'T' && d[p + 2] == 'r' && d[p + 3] == 'k')) return fail("chunk is not MTrk");
        const std::uint32_t length = be(p + 4, 4);
        p += 8;
        // Compared by subtraction, so a huge length cannot wrap p + length around and pass.
        if (length > d.size() - p) return fail("track runs past the image");
        const std::size_t end = p + length;
        std::vector<SmfEventRead> events;
        std::uint32_t tick = 0;
        bool ended = false;
        // Variable-length number, 7 bits a byte, high bit set on all but the last: 83 60 gives 3 *
        // 128 + 96 = 480. A fourth byte that still has the high bit, or the end of the track,
        // makes it fail.
        auto vlq = [&](std::uint32_t& v) {
            v = 0;
            for (int i = 0; i < 4; ++i) {
                if (p >= end) return false;
                const std::uint8_t b = d[p++];
                v = (v << 7) | (b & 0x7F);
                if (b < 0x80) return true;
            }
            return false;
        };
        while (p < end) {
            if (ended) return fail("events after End of Track");
            std::uint32_t delta = 0;
            if (!vlq(delta)) return fail("bad delta time");
            tick += delta;
            if (p >= end) return fail("event cut short");
            SmfEventRead e;
            e.tick = tick;
            e.status = d[p++];
            if (e.status == 0xFF) {
                if (p >= end) return fail("meta event cut short");
                e.metaType = d[p++];
                std::uint32_t n = 0;
                // vlq must run first: it sets n and moves p to the data, and only then is end - p
                // the room left.
                if (!vlq(n) || n > end - p) return fail("meta length runs past the track");
                e.data.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + n));
                p += n;
                if (e.metaType == 0x2F) {
                    ended = true;
                    smf.endTicks.push_back(tick);
                    continue;
                }
            } else if (e.status == 0xF0) {
                std::uint32_t n = 0;
                // A length of 0 is refused here, so back() below has a byte to look at.
                if (!vlq(n) || n > end - p || n == 0) return fail("exclusive length runs past the track");
                e.data.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + n));
                p += n;
                if (e.data.back() != 0xF7) return fail("exclusive without its closing F7");
                for (std::size_t i = 0; i + 1 < e.data.size(); ++i) {
                    if (e.data[i] > 0x7F) return fail("exclusive data byte of 0x80 or more");
                }
            } else if (e.status >= 0x80 && e.status < 0xF0) {
                // Program change (Cn) and channel pressure (Dn) carry one data byte, the others
                // two: C5 & F0 is C0, so 1.
                const std::size_t n = ((e.status & 0xF0) == 0xC0 || (e.status & 0xF0) == 0xD0) ? 1 : 2;
                if (n > end - p) return fail("channel message cut short");
                for (std::size_t i = 0; i < n; ++i) {
                    if (d[p + i] > 0x7F) return fail("channel data byte of 0x80 or more");
                    e.data.push_back(d[p + i]);
                }
                p += n;
            } else {
                // A byte below 0x80 lands here, as do F1 to FE.
                return fail("running status or a status this writer never writes");
            }
            events.push_back(std::move(e));
        }
        if (!ended) return fail("track without End of Track");
        smf.tracks.push_back(std::move(events));
    }
    if (smf.tracks.size() != declared) return fail("track count differs from the header");
    return smf;
}

}  // namespace rcptest
