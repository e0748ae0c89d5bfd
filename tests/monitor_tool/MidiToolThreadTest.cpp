// The tool's levels are read and written on the main thread while the engine's thread delivers messages.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "monitor/tool/MidiTool.h"
#include "tests/fakes/FakeEngine.h"
#include "tests/monitor_tool/ToolMessages.h"

using namespace dmusic;

namespace {

// One thread delivers messages as the engine would while this one reads and overwrites the levels
// without pause. Each velocity, controller value and level set here lies within 0 to 127, so a
// level outside that range could not come from the input.
TEST(MidiToolThreads, LevelsAreWholeArraysUnderTheLock) {
    fakes::FakeEngine engine;
    auto performance = Ref<IDirectMusicPerformance>::adopt(engine.makePerformance());
    auto graph = Ref<IDirectMusicGraph>::adopt(engine.makeGraph());
    auto* fakeGraph = static_cast<fakes::FakeGraph*>(graph.get());
    fakeGraph->logStamps = false;
    static_cast<fakes::FakePerformance*>(performance.get())->logMessages = false;
    auto tool = Ref<MidiTool>::adopt(new MidiTool());
    LastMessageTime = 0;

    constexpr int kMessages = 20000;
    std::atomic<bool> done{false};
    std::thread scheduler([&] {
        for (int i = 0; i < kMessages; ++i) {
            const MUSIC_TIME t = i * 10;
            // Every third message is a note, with velocity 1 to 127 and duration 50 to 549. The
            // rest are controllers: expression on odd turns, controller 1 on even ones.
            if (i % 3 == 0) {
                auto m = tooltest::Note(t, static_cast<DWORD>(i % 16), 1 + i % 127, 50 + i % 500, graph.get());
                EXPECT_EQ(tool->ProcessPMsg(performance.get(), &m), DMUS_S_REQUEUE);
            } else {
                auto m = tooltest::Midi(t, static_cast<DWORD>(i % 16), 0xB0, i % 2 ? 11 : 1, i % 128, graph.get());
                EXPECT_EQ(tool->ProcessPMsg(performance.get(), &m), DMUS_S_REQUEUE);
            }
        }
        done = true;
    });
    std::int32_t levels[16];
    const std::int32_t falling[16] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    while (!done) {
        tool->GetChannelLevels(levels, 16);
        for (const std::int32_t level : levels) {
            ASSERT_GE(level, 0);
            ASSERT_LE(level, 127);
        }
        tool->SetChannelLevels(falling, 16);
    }
    // Joined before the counts are read, so the other thread can no longer change them.
    scheduler.join();
    EXPECT_EQ(fakeGraph->stamps, kMessages);
    EXPECT_EQ(engine.liveMessages(), 0);
}

}  // namespace
