// ReadSmf on dense generated files of 1, 10 and 100 MB, with 1 and 2 threads, as many as the machine
// has, and the number ReadSmf picks by itself (threads:0, what the player gets; the counter says how many).
//   loader_bench --benchmark_filter=ReadSmf

#include <benchmark/benchmark.h>

#include <map>

#include "bench/loader/DenseSmf.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "platform/win32/Win32.h"

namespace {

const loaderbench::DenseSmf& File(std::size_t megabytes) {
    static std::map<std::size_t, loaderbench::DenseSmf> files;
    auto it = files.find(megabytes);
    if (it == files.end()) it = files.emplace(megabytes, loaderbench::MakeDenseSmf(megabytes * 1000 * 1000)).first;
    return it->second;
}

void ReadSmf(benchmark::State& state) {
    const auto& file = File(static_cast<std::size_t>(state.range(0)));
    dmusic::engine::SmfReadOptions options;
    options.threads = state.range(1) < 0 ? win32::UsableProcessorCount()
                                         : static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        dmusic::engine::SongDataPtr song;
        if (dmusic::engine::ReadSmf(file.bytes.data(), file.bytes.size(), &song, options) != dmusic::S_OK ||
            song->noteCount != file.notes) {
            state.SkipWithError("the file did not load with every note");
            break;
        }
        benchmark::DoNotOptimize(song);
        // The song is freed outside the timing: freeing is not part of loading.
        state.PauseTiming();
        song.reset();
        state.ResumeTiming();
    }
    state.counters["threads"] = dmusic::engine::ReadSmfThreads(file.bytes.size(), options);
    state.counters["notes"] = static_cast<double>(file.notes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * file.notes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}

// Arguments: megabytes, threads (0: ReadSmf's own choice, -1: one per core).
BENCHMARK(ReadSmf)
    ->ArgsProduct({{1, 10, 100}, {1, 2, -1, 0}})
    ->ArgNames({"MB", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
