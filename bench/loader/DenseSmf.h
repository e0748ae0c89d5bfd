#pragma once
// Dense Standard MIDI Files for the loading benchmarks: 64 tracks of short chords, every message after a
// track's first with running status, note-offs as note-ons with velocity 0. Six bytes per note, so
// 1 MB holds about 166 k notes, 10 MB 1.67 M and 100 MB 16.7 M.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace loaderbench {

struct DenseSmf {
    std::vector<std::uint8_t> bytes;
    std::uint64_t notes = 0;
};

inline DenseSmf MakeDenseSmf(std::size_t targetBytes, int tracks = 64, std::uint32_t seed = 1) {
    DenseSmf out;
    auto& b = out.bytes;
    b.reserve(targetBytes + 1024);
    const auto be = [&b](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), {'M', 'T', 'h', 'd'});
    be(6, 4);
    be(1, 2);
    be(static_cast<std::uint32_t>(tracks), 2);
    be(480, 2);
    const std::size_t perTrackOverhead = 8 + 4 + 4 + 7;  // chunk header, first status, end of track, tempo
    const std::size_t budget = targetBytes > 14 + perTrackOverhead * tracks ? targetBytes - 14 - perTrackOverhead * tracks : 0;
    const std::size_t notesPerTrack = budget / 6 / static_cast<std::size_t>(tracks);
    std::mt19937 rng(seed);
    for (int t = 0; t < tracks; ++t) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        const std::size_t lengthAt = b.size();
        be(0, 4);
        if (t == 0) b.insert(b.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 beats per minute
        const auto channel = static_cast<std::uint8_t>(t % 16);
        b.insert(b.end(), {0x00, static_cast<std::uint8_t>(0x90 | channel)});
        bool first = true;
        std::size_t left = notesPerTrack;
        std::uint8_t keys[4];
        while (left > 0) {
            const std::size_t chord = left < 4 ? left : 4;
            for (std::size_t j = 0; j < chord; ++j) keys[j] = static_cast<std::uint8_t>(36 + rng() % 48);
            for (std::size_t j = 0; j < chord; ++j) {
                // The first note's status byte was written with the track's first delta.
                if (!first) b.push_back(static_cast<std::uint8_t>(j == 0 ? rng() % 4 : 0));
                first = false;
                b.push_back(keys[j]);
                b.push_back(static_cast<std::uint8_t>(40 + rng() % 80));
            }
            for (std::size_t j = 0; j < chord; ++j) {
                b.push_back(static_cast<std::uint8_t>(j == 0 ? 1 + rng() % 12 : 0));
                b.push_back(keys[j]);
                b.push_back(0);
            }
            left -= chord;
            out.notes += chord;
        }
        b.insert(b.end(), {0x00, 0xFF, 0x2F, 0x00});
        const auto length = static_cast<std::uint32_t>(b.size() - lengthAt - 4);
        for (int i = 0; i < 4; ++i) b[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
    }
    return out;
}

}  // namespace loaderbench
