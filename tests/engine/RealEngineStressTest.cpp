// Many songs through one player on the real engine, with the watcher thread relaying every song end: open,
// play, pause, resume, the end of the song, stop. Run again under ThreadSanitizer.

#include <atomic>
#include <thread>

#include "tests/engine/RealEngineFixture.h"

using namespace dmusic;
using enginetest::kSecond;

namespace {

// Puts one player through a thousand short songs and then times how quickly its watcher thread
// ends on destruction. Song time is virtual and moves only through Advance, while the watcher is a
// real thread, so song ends count only once RunUntil has processed messages.
class RealPlayerStress : public enginetest::RealPlayerTest {};

TEST_F(RealPlayerStress, ThousandSongsWithTheWatcherRunning) {
    constexpr int kCycles = 1000;
    const std::string path = folder.Write("short.mid", enginetest::BeatSong(1));
    StartWith(enginetest::BeatSong(1));
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        ASSERT_TRUE(player->OpenFile(path, cycle % 2 == 0)) << "cycle " << cycle;
        player->Play();
        ASSERT_EQ(player->PlayerState, PlayerStatePlaying) << "cycle " << cycle;
        Advance(kSecond / 4);
        player->Pause();
        Advance(kSecond / 8);
        player->Play();
        ASSERT_EQ(player->PlayerState, PlayerStatePlaying) << "cycle " << cycle;
        // With the quarter second before the pause this makes 1.25 s played, past the end of the
        // one-second song.
        Advance(kSecond);
        ASSERT_TRUE(RunUntil([&] { return songEnds == cycle; })) << "the end of song " << cycle << " was not handled";
        ASSERT_EQ(player->PlayerState, PlayerStateStopped);
        player->Stop();
    }
    EXPECT_EQ(songEnds, kCycles);
    // One watcher served all the songs; opening another did not leave an extra thread behind.
    EXPECT_EQ(DMThread::Running(), 1);
}

TEST_F(RealPlayerStress, DestroyingThePlayerWhileTheWatcherWaitsEndsItWithin100ms) {
    DMPlayer::ShutdownPauseMs = 500;
    StartWith(enginetest::BeatSong(1));
    player->Play();
    Advance(kSecond / 2);
    ASSERT_EQ(DMThread::Running(), 1);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> go{false};
    std::chrono::steady_clock::time_point ended{};
    // Measures in real time when the watcher count reaches 0, not when the destructor returns, so
    // the 500 ms pause set above may outlast the 100 ms bound.
    std::thread poller([&] {
        while (!go) std::this_thread::yield();
        while (DMThread::Running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = std::chrono::steady_clock::now();
    });
    go = true;
    player.reset();
    poller.join();
    EXPECT_LE(ended - started, std::chrono::milliseconds(100));
}

}  // namespace
