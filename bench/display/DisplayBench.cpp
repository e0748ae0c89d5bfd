// The cost of one display timer tick: the channel display in each of its three modes, with the
// position bar or the clock, while playing and while stopped. A tick runs every 50 ms (100 ms in the
// bars-only mode) on the main thread; it should stay far below 100 microseconds.
//   build/bin/display_bench

#include <benchmark/benchmark.h>

#include <QApplication>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "monitor/display/ActivityDisplay.h"
#include "platform/vcl/ImageControl.h"

namespace {

// Levels that move every tick, a position that advances, so every tick draws and the clock changes.
class MovingSource final : public DisplaySource {
public:
    [[nodiscard]] int PlayerState() const override { return state; }
    [[nodiscard]] std::int32_t SegmentLength() const override { return 1'000'000; }
    bool GetPlayPosition(std::int32_t& musicTime, std::int64_t& refTime) override {
        musicTime = static_cast<std::int32_t>(tick % 1'000'000);
        refTime = static_cast<std::int64_t>(tick) * 10'000'000;  // one second per tick: the seconds change
        return true;
    }
    void GetChannelLevels(std::int32_t* values, unsigned count) override {
        ++tick;
        for (unsigned i = 0; i < count; ++i) values[i] = static_cast<std::int32_t>((tick * 7 + i * 13) % 128);
    }
    void SetChannelLevels(const std::int32_t*, unsigned) override {}

    int state = 2;
    std::uint64_t tick = 0;
};

void Tick(benchmark::State& state, ChannelMode mode, bool positionBar, int playerState) {
    vcl::ImageControl pa, image1, barbar, image2, image3;
    ActivityDisplay display({&pa, &image1, &barbar, &image2, &image3}, [] {});
    display.MakePictures();
    display.FillDigitCells();
    display.DrawZeroClock();
    MovingSource source;
    source.state = playerState;
    for (auto _ : state) display.Tick(source, positionBar, mode);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Tick, NormalClock, ChannelMode::Normal, false, 2);
BENCHMARK_CAPTURE(Tick, NormalBar, ChannelMode::Normal, true, 2);
BENCHMARK_CAPTURE(Tick, BarsOnlyClock, ChannelMode::BarsOnly, false, 2);
BENCHMARK_CAPTURE(Tick, BarsOnlyBar, ChannelMode::BarsOnly, true, 2);
BENCHMARK_CAPTURE(Tick, LinesOnlyClock, ChannelMode::LinesOnly, false, 2);
BENCHMARK_CAPTURE(Tick, LinesOnlyBar, ChannelMode::LinesOnly, true, 2);
BENCHMARK_CAPTURE(Tick, NormalStopped, ChannelMode::Normal, false, 1);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
