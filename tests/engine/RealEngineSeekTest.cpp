// The player's seek on the real engine with a virtual clock: where the song goes on, playing and paused,
// what a stopped player does with it, an end already queued by the play that was left, and the song's
// length and positions in seconds through its tempo map.

#include "tests/engine/RealEngineFixture.h"

using namespace dmusic;
using enginetest::kSecond;
using enginetest::kTicksPerSecond;

namespace {

class RealPlayerSeek : public enginetest::RealPlayerTest {
protected:
    double Seconds() {
        const auto p = Where();
        return static_cast<double>(p.reference) / kSecond;
    }
    double MusicSeconds() { return static_cast<double>(Where().music) / kTicksPerSecond; }
};

constexpr double kTickSeconds = 1.0 / kTicksPerSecond + 1e-7;

TEST_F(RealPlayerSeek, WhilePlayingTheSongGoesOnFromThereForwardAndBack) {
    StartWith(enginetest::BeatSong(60));
    player->Play();
    Advance(5 * kSecond);
    for (const double to : {20.0, 3.0, 45.5}) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(to)));
        EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
        EXPECT_NEAR(Seconds(), to, 2 * kTickSeconds);
        EXPECT_NEAR(MusicSeconds(), to, 2 * kTickSeconds);
        EXPECT_NEAR(player->PositionSeconds(), to, 2 * kTickSeconds);
        Advance(2 * kSecond);
        EXPECT_NEAR(Seconds(), to + 2, 2 * kTickSeconds);
    }
}

TEST_F(RealPlayerSeek, WhilePausedTheResumePointMoves) {
    StartWith(enginetest::BeatSong(60));
    player->Play();
    Advance(5 * kSecond);
    player->Pause();
    ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(30)));
    EXPECT_EQ(player->PlayerState, PlayerStatePaused) << "a paused song stays paused";
    EXPECT_NEAR(player->PositionSeconds(), 30, kTickSeconds);
    Advance(3 * kSecond);
    EXPECT_NEAR(player->PositionSeconds(), 30, kTickSeconds) << "nothing plays while paused";
    player->Play();
    EXPECT_NEAR(Seconds(), 30, 2 * kTickSeconds);
    Advance(kSecond);
    EXPECT_NEAR(Seconds(), 31, 2 * kTickSeconds);
}

TEST_F(RealPlayerSeek, AStoppedSongIsNotMoved) {
    StartWith(enginetest::BeatSong(60));
    EXPECT_FALSE(player->Seek(player->SongTimeAtSeconds(10)));
    player->Play();
    Advance(kSecond);
    player->Stop();
    EXPECT_FALSE(player->Seek(player->SongTimeAtSeconds(10)));
    EXPECT_EQ(player->PositionSeconds(), 0);
    player->Play();
    EXPECT_NEAR(Seconds(), 0, 2 * kTickSeconds) << "a stopped song starts at its beginning";
}

TEST_F(RealPlayerSeek, PastTheEndTheSongEndsAsItWould) {
    StartWith(enginetest::BeatSong(10));
    player->Play();
    Advance(kSecond);
    ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(1000)));
    Advance(kSecond / 10);
    ASSERT_TRUE(RunUntil([this] { return songEnds == 1; }));
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
}

// The song reached its end and the end waits to be taken when the user seeks back: the end belongs to the
// play that was left and must not stop the one from the new point.
TEST_F(RealPlayerSeek, AnEndQueuedBeforeTheSeekDoesNotStopTheSong) {
    StartWith(enginetest::BeatSong(4));
    player->Play();
    RunUntil([] { return false; }, std::chrono::milliseconds(200));  // the song's start is taken
    Advance(4 * kSecond + kSecond / 10);  // the end is queued; its message has not been handled yet
    ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(1)));
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(songEnds, 0);
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
    EXPECT_NEAR(Seconds(), 1, 2 * kTickSeconds);
    Advance(3 * kSecond + kSecond / 10);
    ASSERT_TRUE(RunUntil([this] { return songEnds == 1; })) << "the new play ends in its turn";
}

// Seconds through a tempo map: 4 beats at 120 beats a minute (2 s), then 4 at 60 (4 s).
TEST_F(RealPlayerSeek, SecondsFollowTheTempoMap) {
    const auto song = testsupport::SmfBuilder{}
                          .format(0)
                          .division(480)
                          .track([](testsupport::TrackBuilder& t) {
                              t.tempo(0, 500000).noteOn(0, 0, 60, 100).noteOff(480, 0, 60);
                              t.tempo(3 * 480, 1000000).noteOn(0, 0, 62, 100).noteOff(480, 0, 62);
                              t.endOfTrack(4 * 480 - 480);
                          })
                          .bytes();
    StartWith(song);
    EXPECT_NEAR(player->SongLengthSeconds(), 2 + 4, 1e-6);
    EXPECT_EQ(player->SongTimeAtSeconds(1), DMUS_PPQ * 2);
    EXPECT_EQ(player->SongTimeAtSeconds(4), DMUS_PPQ * 4 + DMUS_PPQ * 2);
    EXPECT_EQ(player->SongTimeAtSeconds(-3), 0);
    EXPECT_EQ(player->SongTimeAtSeconds(99), player->SegmentLength);
    player->Play();
    ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(4)));
    EXPECT_NEAR(Seconds(), 4, 2 * kTickSeconds);
    Advance(kSecond);
    EXPECT_NEAR(Seconds(), 5, 2 * kTickSeconds);
    EXPECT_NEAR(static_cast<double>(Where().music), DMUS_PPQ * 7, 2);
}

}  // namespace
