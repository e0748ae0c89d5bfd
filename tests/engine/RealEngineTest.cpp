// The player on the real engine with a virtual clock: the play position through pauses and stops, the end
// of a song with and without single repeat, and the channel levels of the monitor tool.

#include <cstdlib>

#include "tests/engine/RealEngineFixture.h"

using namespace dmusic;
using enginetest::kSecond;
using enginetest::kTicksPerSecond;

namespace {

class RealPlayer : public enginetest::RealPlayerTest {};

// Starting as soon as possible rounds each start up to the next music-time tick (1/1536 s here), so
// every played stretch may lose up to one tick.
constexpr REFERENCE_TIME kTick = kSecond / kTicksPerSecond + 1;

#define EXPECT_POSITION_WITHIN(position, seconds, stretches)                                             \
    do {                                                                                                \
        const auto p_ = (position);                                                                     \
        EXPECT_NEAR(static_cast<double>(p_.reference), static_cast<double>((seconds) * kSecond),        \
                    static_cast<double>((stretches) * kTick));                                          \
        EXPECT_NEAR(p_.music, static_cast<double>(seconds) * kTicksPerSecond, (stretches) + 1);         \
    } while (false)
#define EXPECT_POSITION(position, seconds) EXPECT_POSITION_WITHIN(position, seconds, 1)

TEST_F(RealPlayer, ResumeGoesOnFromThePausePosition) {
    StartWith(enginetest::BeatSong(30));
    player->Play();
    ASSERT_EQ(player->PlayerState, PlayerStatePlaying);
    Advance(10 * kSecond);
    EXPECT_POSITION(Where(), 10);
    player->Pause();
    ASSERT_EQ(player->PlayerState, PlayerStatePaused);
    Advance(5 * kSecond);
    player->Play();
    ASSERT_EQ(player->PlayerState, PlayerStatePlaying);
    EXPECT_POSITION(Where(), 10);
    Advance(2 * kSecond);
    EXPECT_POSITION(Where(), 12);
}

TEST_F(RealPlayer, PauseAndResumeCyclesAddOnlyThePlayedTime) {
    StartWith(enginetest::BeatSong(30));
    for (int cycle = 1; cycle <= 4; ++cycle) {
        player->Play();
        Advance(2 * kSecond);
        player->Pause();
        Advance(3 * kSecond + cycle * kSecond / 7);
    }
    player->Play();
    EXPECT_POSITION_WITHIN(Where(), 8, 5);
    Advance(kSecond / 2);
    EXPECT_POSITION_WITHIN(Where(), 8.5, 5);
}

TEST_F(RealPlayer, StopThenPlayStartsAgainAtZero) {
    StartWith(enginetest::BeatSong(30));
    player->Play();
    Advance(5 * kSecond);
    player->Pause();
    Advance(kSecond);
    player->Play();
    Advance(kSecond);
    player->Stop();
    ASSERT_EQ(player->PlayerState, PlayerStateStopped);
    Advance(2 * kSecond);
    player->Play();
    EXPECT_POSITION(Where(), 0);
    Advance(kSecond);
    EXPECT_POSITION(Where(), 1);
}

TEST_F(RealPlayer, SongEndStopsThePlayerAndTellsTheWindow) {
    StartWith(enginetest::BeatSong(2));
    EXPECT_EQ(player->SegmentLength, 2 * kTicksPerSecond);
    player->Play();
    Advance(2 * kSecond + kSecond / 10);
    ASSERT_TRUE(RunUntil([this] { return songEnds == 1; }));
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    std::int32_t levels[16];
    player->GetChannelLevels(levels, 16);
    for (const std::int32_t level : levels) EXPECT_EQ(level, 0);
    // Nothing more happens afterwards.
    Advance(kSecond);
    RunUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(songEnds, 1);
}

TEST_F(RealPlayer, SongEndUnderSingleRepeatStartsItAgain) {
    StartWith(enginetest::BeatSong(2));
    {
        win32::CriticalSectionLock hold(player->Lock);
        player->SingleRepeat = true;
    }
    player->Play();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Advance(2 * kSecond + kSecond / 10);
        ASSERT_TRUE(RunUntil([this] { return Where().music < kTicksPerSecond; })) << "the song did not start again";
        EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
        EXPECT_LT(Where().reference, kSecond / 10 + kTick) << "played time counts from the restart";
    }
    EXPECT_EQ(songEnds, 0);
}

TEST_F(RealPlayer, TwoNotificationsAtOneSignalAreTakenOnePerMessage) {
    StartWith(enginetest::BeatSong(1));
    player->Play();  // the song's start is queued
    Advance(kSecond + kSecond / 10);  // and its end: two notifications, and the main thread has not taken any
    ASSERT_EQ(vcl::SendMessageA(player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0), SegmentMessageHandled);
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying) << "the first message takes the start";
    EXPECT_EQ(songEnds, 0);
    ASSERT_EQ(vcl::SendMessageA(player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0), SegmentMessageHandled);
    EXPECT_EQ(player->PlayerState, PlayerStateStopped) << "the second takes the end";
    EXPECT_EQ(songEnds, 1);
}

TEST_F(RealPlayer, LevelsFollowTheNotes) {
    // A note of one second on channel 1 under short notes on channel 2 every quarter second.
    const auto song = testsupport::SmfBuilder{}
                          .format(0)
                          .division(480)
                          .track([](testsupport::TrackBuilder& t) {
                              t.tempo(0, 500000).noteOn(0, 1, 60, 100).noteOn(0, 2, 64, 80).noteOff(60, 2, 64);
                              for (int i = 0; i < 3; ++i) t.noteOn(180, 2, 64, 80).noteOff(60, 2, 64);
                              t.noteOff(180, 1, 60).endOfTrack(240);
                          })
                          .bytes();
    StartWith(song);
    player->Play();
    std::int32_t levels[16];
    Advance(kSecond / 100);
    player->GetChannelLevels(levels, 16);
    EXPECT_EQ(levels[1], 100);
    EXPECT_EQ(levels[2], 80);
    // The channel-2 note at half a second is the moment of the fall: half of the long note has gone.
    Advance(kSecond / 2 - kSecond / 100 + kSecond / 1000);
    player->GetChannelLevels(levels, 16);
    EXPECT_EQ(levels[1], 50);
    EXPECT_EQ(levels[2], 80);
    // Its end at 0.5625 s: 100 - 864 * 100 / 1536 = 43.75.
    Advance(kSecond / 10);
    player->GetChannelLevels(levels, 16);
    EXPECT_EQ(levels[1], 43);
    EXPECT_EQ(levels[2], 0);
    Advance(kSecond / 2);
    player->GetChannelLevels(levels, 16);
    EXPECT_EQ(levels[1], 0) << "dark once the long note ended";
}

}  // namespace
