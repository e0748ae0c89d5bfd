// The end-of-song message 0x2214 on the main thread, against the fake engine.

#include <numeric>
#include <utility>

#include "tests/engine/PlayerFixture.h"

using namespace dmusic;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

// The two differ only in the option, so swapping one for the other tests the handler's check of
// the option alone.
const fakes::FakeNotification kSongEnd{GUID_NOTIFICATION_SEGMENT, DMUS_NOTIFICATION_SEGEND};
const fakes::FakeNotification kSongStart{GUID_NOTIFICATION_SEGMENT, DMUS_NOTIFICATION_SEGSTART};

// Adds to the player fixture a counted, self-checking song-end handler and a setter for single
// repeat. Tests install the handler after the transport calls, so songEnds counts only ends
// reported from then on.
class PlayerNotification : public enginetest::PlayerTest {
protected:
    // The checks run inside the callback because they concern the moment of the call: by then the
    // state must already be stopped and the channel levels cleared. The lambda captures the
    // fixture, so it must not outlive the test.
    void WatchSongEnds() {
        player->OnSongEnd = [this](DMPlayer* sender) {
            EXPECT_EQ(sender, player.get());
            // The player is stopped and dark before the main window hears of the end.
            EXPECT_EQ(sender->PlayerState, PlayerStateStopped);
            // Filled with -1 so that a GetChannelLevels that wrote nothing would fail the check
            // for zeros instead of passing by accident.
            std::vector<std::int32_t> levels(16, -1);
            sender->GetChannelLevels(levels.data(), 16);
            EXPECT_THAT(levels, Each(0));
            ++songEnds;
        };
    }
    void SetSingleRepeat(bool on) {
        // The flag is written under the player's own lock, which is released on return, before any
        // message is sent.
        win32::CriticalSectionLock hold(player->Lock);
        player->SingleRepeat = on;
    }
    int songEnds = 0;
};

// One row per situation: the fields up to script prepare the player and engine, the rest are what
// must hold after exactly one message.
struct HandlerCase {
    const char* name;
    bool load;
    const char* transport;  // P play, H pause
    std::vector<fakes::FakeNotification> queued;
    bool singleRepeat;
    // Method name with the answers it is to give; each answer is pushed as a separate entry, in
    // order.
    std::vector<std::pair<std::string, std::vector<HRESULT>>> script;
    int state;
    int songEnds;
    // Attempts count too: in TakingFails the call is made and fails, so taken is 1 while the
    // notification stays and left is 1.
    int taken;          // GetNotificationPMsg calls
    std::size_t left;   // notifications still queued
    int playSegments;   // PlaySegment calls while handling
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class Handler : public PlayerNotification, public ::testing::WithParamInterface<HandlerCase> {};

// Brings the player into the row's state, queues the notifications, sends one message and compares
// state, callbacks and engine calls. The message must be answered as handled in each row, even
// when nothing is taken.
TEST_P(Handler, TakesAtMostOneNotification) {
    const auto& c = GetParam();
    Start();
    if (c.load) {
        ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    }
    // Replays the letters in order: "PH" plays and then pauses, and an empty string leaves the
    // player stopped.
    for (const char a : std::string(c.transport)) {
        if (a == 'P') player->Play();
        if (a == 'H') player->Pause();
    }
    WatchSongEnds();
    SetSingleRepeat(c.singleRepeat);
    std::vector<std::int32_t> lit(16);
    // Levels 40 to 55 are all non-zero, so the zeros seen in the song-end callback prove that the
    // stop cleared them.
    std::iota(lit.begin(), lit.end(), 40);
    player->SetChannelLevels(lit.data(), 16);
    for (const auto& n : c.queued) engine.queueNotification(n.type, n.option);
    // Answers are scripted only after the load and transport calls, so the failure meets the
    // handler's own call and not the setup.
    for (const auto& [method, answers] : c.script) {
        for (const HRESULT a : answers) engine.script.push(method, {a});
    }
    // Drops the setup's calls. Without this the PlaySegment made by 'P' would be counted as a
    // restart.
    engine.log.clear();

    EXPECT_EQ(SendSegmentMessage(), SegmentMessageHandled);
    EXPECT_EQ(player->PlayerState, c.state);
    EXPECT_EQ(songEnds, c.songEnds);
    EXPECT_EQ(engine.log.count("Performance.GetNotificationPMsg"), c.taken);
    EXPECT_EQ(engine.queuedNotifications(), c.left);
    EXPECT_EQ(engine.log.matching("Performance.PlaySegment").size(), static_cast<std::size_t>(c.playSegments));
    EXPECT_EQ(engine.liveMessages(), 0) << "a taken notification is freed";
}

// For example, EndRestartsUnderSingleRepeat plays, takes the queued end (taken 1, left 0), calls
// PlaySegment once and stays playing, with no callback. The same end while paused is taken as
// well, but starts nothing and leaves the player paused.
INSTANTIATE_TEST_SUITE_P(
    Player, Handler,
    ::testing::Values(
        HandlerCase{"StoppedTakesNothing", true, "", {kSongEnd}, false, {}, PlayerStateStopped, 0, 0, 1, 0},
        HandlerCase{"NoSongTakesNothing", false, "", {kSongEnd}, false, {}, PlayerStateStopped, 0, 0, 1, 0},
        HandlerCase{"EndStopsAndTellsTheWindow", true, "P", {kSongEnd}, false, {}, PlayerStateStopped, 1, 1, 0, 0},
        HandlerCase{"EndRestartsUnderSingleRepeat", true, "P", {kSongEnd}, true, {}, PlayerStatePlaying, 0, 1, 0, 1},
        HandlerCase{"SingleRepeatWhilePausedOnlyFreesIt", true, "PH", {kSongEnd}, true, {}, PlayerStatePaused, 0, 1, 0, 0},
        HandlerCase{"EndWhilePausedWithoutRepeatStops", true, "PH", {kSongEnd}, false, {}, PlayerStateStopped, 1, 1, 0, 0},
        HandlerCase{"SongStartIsTakenWithoutEffect", true, "P", {kSongStart}, false, {}, PlayerStatePlaying, 0, 1, 0, 0},
        HandlerCase{"OtherTypeIsTakenWithoutEffect",
                    true, "P", {{GUID_NOTIFICATION_PERFORMANCE, DMUS_NOTIFICATION_SEGEND}}, false, {},
                    PlayerStatePlaying, 0, 1, 0, 0},
        HandlerCase{"NothingQueued", true, "P", {}, false, {}, PlayerStatePlaying, 0, 1, 0, 0},
        HandlerCase{"TakingFails", true, "P", {kSongEnd}, false, {{"Performance.GetNotificationPMsg", {E_FAIL}}},
                    PlayerStatePlaying, 0, 1, 1, 0}),
    [](const auto& row) { return std::string{row.param.name}; });

// Pausing and resuming first leaves a start point other than the beginning, so a restart that
// forgot to reset it would resume mid-song.
TEST_F(PlayerNotification, RestartUnderSingleRepeatBeginsAgainFromTheStart) {
    StartLoaded();
    player->Play();
    player->Pause();
    player->Play();  // resumed: the start point is the pause point
    WatchSongEnds();
    SetSingleRepeat(true);
    engine.queueNotification(kSongEnd.type, kSongEnd.option);
    engine.log.clear();
    EXPECT_EQ(SendSegmentMessage(), SegmentMessageHandled);
    EXPECT_THAT(engine.log.matching("Segment.SetStartPoint"), ElementsAre("Segment.SetStartPoint(0)"));
    // The start point must be set before the segment is played, or the new start would not use it.
    EXPECT_LT(engine.log.indexOf("Segment.SetStartPoint(0)"), engine.log.indexOf("Performance.PlaySegment(segment,0x4000,0)"));
}

// One message takes one notification: after the first, the song start is gone, one is left and the
// player still plays; the second takes the end and stops it.
TEST_F(PlayerNotification, TwoQueuedNotificationsAreTakenOnePerMessage) {
    StartLoaded();
    player->Play();
    WatchSongEnds();
    engine.queueNotification(kSongStart.type, kSongStart.option);
    engine.queueNotification(kSongEnd.type, kSongEnd.option);

    EXPECT_EQ(SendSegmentMessage(), SegmentMessageHandled);
    EXPECT_EQ(engine.queuedNotifications(), 1u);
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(songEnds, 0);

    EXPECT_EQ(SendSegmentMessage(), SegmentMessageHandled);
    EXPECT_EQ(engine.queuedNotifications(), 0u);
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_EQ(songEnds, 1);
}

TEST_F(PlayerNotification, NothingIsTakenWhileTheApplicationTerminates) {
    StartLoaded();
    player->Play();
    engine.queueNotification(kSongEnd.type, kSongEnd.option);
    vcl::Application::Terminate();
    EXPECT_EQ(SendSegmentMessage(), SegmentMessageHandled);
    // Reset directly after the send, so the remaining checks and the fixture's teardown no longer
    // run under a terminating application.
    vcl::Application::ResetForTests();
    EXPECT_EQ(engine.queuedNotifications(), 1u);
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
}

TEST_F(PlayerNotification, OtherMessagesAreNotTheHandlers) {
    StartLoaded();
    player->Play();
    engine.queueNotification(kSongEnd.type, kSongEnd.option);
    // The next message number must not get the handler's answer, nor take anything from the queue.
    EXPECT_NE(vcl::SendMessageA(player->Handle(), WM_SEGMENT_NOTIFICATION + 1, 0, 0), SegmentMessageHandled);
    EXPECT_EQ(engine.queuedNotifications(), 1u);
}

TEST_F(PlayerNotification, SongEndHandlerMayDestroyThePlayer) {
    // The main window's handler runs a message loop in which the window may close and free the player:
    // nothing of the player may be touched after it returns.
    StartLoaded();
    player->Play();
    player->OnSongEnd = [this](DMPlayer*) { player.reset(); };
    engine.queueNotification(kSongEnd.type, kSongEnd.option);
    // Read beforehand, because the player no longer exists once the send returns.
    const vcl::HWND handle = player->Handle();
    EXPECT_EQ(vcl::SendMessageA(handle, WM_SEGMENT_NOTIFICATION, 0, 0), SegmentMessageHandled);
    EXPECT_EQ(player, nullptr);
}

}  // namespace
