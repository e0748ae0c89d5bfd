// How long a conversion takes: a real song, and the worst cases the expansion budget bounds.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "rcpcv/RcpConverter.h"
#include "tests/rcpcv/RcpBuilder.h"

namespace {

using rcptest::Bytes;

void Convert(benchmark::State& state, const Bytes& file) {
    std::size_t imageBytes = 0;
    for (auto _ : state) {
        const auto converted = rcpcv::ConvertBytes(file);
        if (!converted.ok) {
            state.SkipWithError("conversion failed");
            return;
        }
        imageBytes = converted.image.size();
        benchmark::DoNotOptimize(converted.image.data());
    }
    state.counters["image_bytes"] = static_cast<double>(imageBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The corpus' largest RCP file: 66 KB, 18 tracks, loops, same-measure references, exclusives.
void BM_ConvertCorpusSong(benchmark::State& state) {
    const auto path = std::filesystem::path(QUORVANE_CORPUS_DIR) / "github/recomposer-file/test.rcp";
    std::ifstream in(path, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.empty()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    Convert(state, file);
}
BENCHMARK(BM_ConvertCorpusSong)->Unit(benchmark::kMillisecond);

// Sixteen nested loops of 254 passes around a short note: ends at the event budget (10 million events).
void BM_ConvertRunawayNotes(benchmark::State& state) {
    const Bytes file = rcptest::RcpBuilder().track([](auto& t) {
        for (int i = 0; i < 16; ++i) t.loopStart();
        t.note(60, 1, 1, 100);
        for (int i = 0; i < 16; ++i) t.loopEnd(254);
    }).bytes();
    Convert(state, file);
}
BENCHMARK(BM_ConvertRunawayNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same at 960 ticks a quarter and the fastest tempo, so that the event budget comes before the two
// hours: ends at 10 million events.
void BM_ConvertEventBudget(benchmark::State& state) {
    const Bytes file = rcptest::RcpBuilder().timebase(960).tempo(255).track([](auto& t) {
        t.record(0xE7, 0, 255, 0);
        for (int i = 0; i < 16; ++i) t.loopStart();
        t.note(60, 1, 1, 100);
        for (int i = 0; i < 16; ++i) t.loopEnd(254);
    }).bytes();
    Convert(state, file);
}
BENCHMARK(BM_ConvertEventBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same nesting around a comment, which sounds nothing: ends at the step budget (20 million records).
void BM_ConvertRunawaySilence(benchmark::State& state) {
    const Bytes file = rcptest::RcpBuilder().track([](auto& t) {
        for (int i = 0; i < 16; ++i) t.loopStart();
        t.record(0xF6, 0, 0x20, 0x20);
        for (int i = 0; i < 16; ++i) t.loopEnd(254);
    }).bytes();
    Convert(state, file);
}
BENCHMARK(BM_ConvertRunawaySilence)->Unit(benchmark::kMillisecond)->Iterations(3);

// Thirty-six tracks that each reference their own measures in a chain: ends at the two-hour limit.
void BM_ConvertTwoHourSong(benchmark::State& state) {
    rcptest::RcpBuilder song;
    for (int track = 0; track < 36; ++track) {
        song.track([track](auto& t) {
            t.channel(static_cast<std::uint8_t>(track % 16)).loopStart().loopStart();
            t.note(static_cast<std::uint8_t>(40 + track), 12, 6, 100).measureEnd();
            t.sameMeasure(0, t.offsetOf(2)).loopEnd(254).loopEnd(254);
        });
    }
    Convert(state, song.bytes());
}
BENCHMARK(BM_ConvertTwoHourSong)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
