// ReadSMFTitle on songs of growing size with the title at the start: the time stays that of a small file,
// because the scan reads only up to the title. ReadSMFTexts on the whole image, for comparison.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "songtext/SMFText.h"
#include "tests/support/SmfBuilder.h"

namespace {

using testsupport::Bytes;

// A song with its texts first, then `notes` note pairs.
Bytes Song(std::int64_t notes) {
    return testsupport::SmfBuilder{}
        .format(0)
        .track([&](testsupport::TrackBuilder& t) {
            t.meta(0, 0x03, "Benchmark Song").meta(0, 0x02, "(c) Quorvane");
            for (std::int64_t i = 0; i < notes; ++i) t.noteOn(0, 0, 60, 100).noteOff(120, 0, 60);
            t.endOfTrack();
        })
        .bytes();
}

std::filesystem::path WriteSong(std::int64_t notes) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvane-bench-songtext-" + std::to_string(notes) + ".mid");
    const Bytes bytes = Song(notes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void BM_ReadSMFTitle(benchmark::State& state) {
    const auto path = WriteSong(state.range(0));
    const auto fileBytes = std::filesystem::file_size(path);
    for (auto _ : state) benchmark::DoNotOptimize(ReadSMFTitle(path.string()));
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadSMFTitle)->Arg(10)->Arg(10'000)->Arg(2'000'000);

void BM_ReadSMFTexts(benchmark::State& state) {
    const Bytes image = Song(state.range(0));
    std::string title, copyright;
    for (auto _ : state) {
        ReadSMFTexts(image.data(), static_cast<std::int32_t>(image.size()), title, copyright);
        benchmark::DoNotOptimize(title);
    }
    state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_ReadSMFTexts)->Arg(10)->Arg(2'000'000);

}  // namespace
