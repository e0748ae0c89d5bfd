// Play, pause, stop and the play position, against the fake engine.

#include <limits>
#include <numeric>
#include <utility>

#include "tests/engine/PlayerFixture.h"

using namespace dmusic;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;

namespace {

// Drives a player with short play, pause and stop sequences and checks its state, its reported
// position and channel levels, and the calls the fake engine logged. The fake is steered through
// shared fields: answers queued per method, the start time handed to a play, and the current music
// and reference times. Order matters: ports and start-up failures are set before the player
// starts, and answers meant for a transport call are queued after loading, right before the action
// that uses them. Two parameterized suites cover end states and start-time retries; the single
// tests cover downloads, positions and levels.
class PlayerTransport : public enginetest::PlayerTest {};

// Runs transport actions: P play, H pause (halt), S stop.
void RunActions(DMPlayer& player, const std::string& actions) {
    for (const char a : actions) {
        switch (a) {
        case 'P': player.Play(); break;
        case 'H': player.Pause(); break;
        case 'S': player.Stop(); break;
        // FAIL returns from this helper only, which is why it must be void; the calling test runs
        // on, already marked as failed.
        default: FAIL() << "unknown action " << a;
        }
    }
}

// One row: the queued answers, the action letters, and what must hold after the last action. The
// name becomes the suffix of the test name, so it has to be unique and free of spaces and
// punctuation.
struct TransportCase {
    const char* name;
    // Answers are listed per method in call order: {S_OK, E_FAIL} for PlaySegment lets the first
    // play through and fails the resume.
    std::vector<std::pair<std::string, std::vector<HRESULT>>> script;
    const char* actions;
    int state;
    // Counts attempts, so a PlaySegment that fails is included.
    int playSegments;
    int stops;  // the performance's Stop
};

// GoogleTest finds this overload by argument type and shows the row's name in messages instead of
// a dump of the struct.
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class TransportStates : public enginetest::PlayerTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportStates, EndState) {
    const auto& c = GetParam();
    StartLoaded();
    for (const auto& [method, answers] : c.script) {
        // Each answer is pushed as an entry of its own, so successive calls of the method take
        // them one after another.
        for (const HRESULT a : answers) engine.script.push(method, {a});
    }
    RunActions(*player, c.actions);
    EXPECT_EQ(player->PlayerState, c.state);
    // Matched by method name alone, because the arguments are not the point here; the Stop count
    // below compares the whole call text.
    EXPECT_EQ(engine.log.matching("Performance.PlaySegment").size(), static_cast<std::size_t>(c.playSegments));
    EXPECT_EQ(engine.log.count("Performance.Stop(null,null,0,0)"), c.stops);
    // The failures of the transport are silent.
    EXPECT_THAT(Writes(), IsEmpty());
}

// The two ways a resume can fail end differently. The download comes before PlaySegment, so when
// it fails, PlaySegment is not reached (count stays 1) and the player remains paused; when
// PlaySegment itself fails, the count is 2 and the player is stopped. In "PHS" the performance is
// stopped twice, once by the pause and once by the stop.
INSTANTIATE_TEST_SUITE_P(
    Player, TransportStates,
    ::testing::Values(
        TransportCase{"Play", {}, "P", PlayerStatePlaying, 1, 0},
        TransportCase{"PlayWhilePlayingDoesNothing", {}, "PP", PlayerStatePlaying, 1, 0},
        TransportCase{"Pause", {}, "PH", PlayerStatePaused, 1, 1},
        TransportCase{"PauseWhileStoppedDoesNothing", {}, "H", PlayerStateStopped, 0, 0},
        TransportCase{"PauseWhilePausedDoesNothing", {}, "PHH", PlayerStatePaused, 1, 1},
        TransportCase{"Resume", {}, "PHP", PlayerStatePlaying, 2, 1},
        TransportCase{"StopWhilePlaying", {}, "PS", PlayerStateStopped, 1, 1},
        TransportCase{"StopWhilePaused", {}, "PHS", PlayerStateStopped, 1, 2},
        TransportCase{"SecondStopDoesNothing", {}, "PSS", PlayerStateStopped, 1, 1},
        TransportCase{"StopWhileStoppedDoesNothing", {}, "S", PlayerStateStopped, 0, 0},
        TransportCase{"PlaySegmentFails", {{"Performance.PlaySegment", {E_FAIL}}}, "P", PlayerStateStopped, 1, 0},
        TransportCase{"ResumeWhosePlaySegmentFails", {{"Performance.PlaySegment", {S_OK, E_FAIL}}}, "PHP",
                      PlayerStateStopped, 2, 1},
        TransportCase{"DownloadFails", {{"Segment.SetParam.Download", {DMUS_E_BADINSTRUMENT}}}, "P",
                      PlayerStateStopped, 0, 0},
        TransportCase{"DownloadFailsOnResume", {{"Segment.SetParam.Download", {S_OK, DMUS_E_BADINSTRUMENT}}}, "PHP",
                      PlayerStatePaused, 1, 1}),
    [](const auto& row) { return std::string{row.param.name}; });

// The five actions give five calls in step: each play downloads, and the pause and the stop each
// unload. A resume therefore cannot rely on the instruments of the first play.
TEST_F(PlayerTransport, EveryPlayOnADlsPortDownloadsAfresh) {
    StartLoaded();
    RunActions(*player, "PHPSP");
    EXPECT_THAT(engine.log.matching("Segment.SetParam"),
                ElementsAre("Segment.SetParam(Download,ffffffff,0,0,performance)",
                            "Segment.SetParam(Unload,ffffffff,0,0,performance)",
                            "Segment.SetParam(Download,ffffffff,0,0,performance)",
                            "Segment.SetParam(Unload,ffffffff,0,0,performance)",
                            "Segment.SetParam(Download,ffffffff,0,0,performance)"));
    // The instruments must be on the port before the segment starts to sound.
    EXPECT_LT(engine.log.indexOf("Segment.SetParam(Download,ffffffff,0,0,performance)"),
              engine.log.indexOf("Performance.PlaySegment(segment,0x4000,0)"));
}

TEST_F(PlayerTransport, PortWithoutDownloadsGetsNone) {
    engine.ports = {fakes::OutputPort(u"External")};
    StartLoaded();
    RunActions(*player, "PHPSP");
    EXPECT_THAT(engine.log.matching("Segment.SetParam"), IsEmpty());
}

TEST_F(PlayerTransport, NothingHappensBeforeASongIsLoaded) {
    Start();
    // Start-up logs calls of its own; clearing them lets the last check demand an empty log.
    engine.log.clear();
    RunActions(*player, "PHS");
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_THAT(engine.log.calls(), IsEmpty());
}

TEST_F(PlayerTransport, PauseAndResumeAddUpOnlyThePlayedStretches) {
    StartLoaded();
    // Stretch 1: starts at music time 1000, paused 384 ticks (3 s of reference time) later.
    engine.startTime = 1000;
    // Played music time is now minus start, added up over the stretches: 1384 - 1000 = 384, then
    // 384 + (9100 - 9000) = 484. Reference time adds up the same way, 30,000,000 + 10,000,000
    // units of 100 ns. Setting it relative to the converted start keeps the sums independent of
    // the fake's conversion.
    player->Play();
    engine.nowMusic = 1384;
    engine.nowReference = engine.musicToReference(1000) + 30'000'000;
    player->Pause();
    EXPECT_EQ(engine.segments().back()->startPoint, 384) << "the next play starts where the pause was";

    // The pause lasts; stretch 2 starts at 9000 and runs 100 ticks (1 s).
    engine.startTime = 9000;
    player->Play();
    engine.nowMusic = 9100;
    engine.nowReference = engine.musicToReference(9000) + 10'000'000;
    MUSIC_TIME mt = -1;
    REFERENCE_TIME rt = -1;
    ASSERT_TRUE(player->GetPlayPosition(mt, rt));
    EXPECT_EQ(mt, 484);
    EXPECT_EQ(rt, 40'000'000) << "pauses are left out";

    player->Pause();
    EXPECT_EQ(engine.segments().back()->startPoint, 484);

    // Stop then play starts again from the beginning, with the played time from 0.
    player->Stop();
    // Stop rewinds the segment at once, without waiting for the next play.
    EXPECT_EQ(engine.segments().back()->startPoint, 0);
    engine.startTime = 20000;
    player->Play();
    engine.nowMusic = 20010;
    engine.nowReference = engine.musicToReference(20000) + 5;
    ASSERT_TRUE(player->GetPlayPosition(mt, rt));
    EXPECT_EQ(mt, 10);
    // Had the earlier stretches survived the stop, this would be 40,000,005.
    EXPECT_EQ(rt, 5);
}

// The clock passes the largest music time between start and query: 10 ticks up to the maximum, 1
// to the minimum, 5 more, 16 in all. The reference conversion is pinned to 0 so that only the
// music-time difference is under test.
TEST_F(PlayerTransport, PositionWrapsWithMusicTime) {
    StartLoaded();
    engine.startTime = std::numeric_limits<MUSIC_TIME>::max() - 10;
    engine.musicToReference = [](MUSIC_TIME) { return REFERENCE_TIME{0}; };
    player->Play();
    engine.nowMusic = std::numeric_limits<MUSIC_TIME>::min() + 5;
    MUSIC_TIME mt = 0;
    REFERENCE_TIME rt = 0;
    ASSERT_TRUE(player->GetPlayPosition(mt, rt));
    EXPECT_EQ(mt, 16);
}

// The two refusals treat the caller's variables differently: without a song they stay untouched,
// while a failing clock query overwrites both with 0. Callers must look at the result before using
// the values.
TEST_F(PlayerTransport, PositionIsRefusedWithoutASongAndZeroWithoutAClock) {
    Start();
    MUSIC_TIME mt = 77;
    REFERENCE_TIME rt = 77;
    EXPECT_FALSE(player->GetPlayPosition(mt, rt));
    EXPECT_EQ(mt, 77) << "not written";
    EXPECT_EQ(rt, 77);

    ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    player->Play();
    // Queued after Play, so the failure is left for the position query.
    engine.script.push("Performance.GetTime", {DMUS_E_NO_MASTER_CLOCK});
    EXPECT_FALSE(player->GetPlayPosition(mt, rt));
    EXPECT_EQ(mt, 0);
    EXPECT_EQ(rt, 0);
}

// Both start-time queries are asked once more when the first answer is not S_OK, never a third time.
struct RetryCase {
    const char* name;
    // The key under which answers are queued; the field below is the logged text to count, which
    // for the conversion includes the start time 500 as argument.
    const char* method;
    const char* call;
    std::vector<HRESULT> answers;
    int calls;
    bool answered;  // whether some answer arrived, so the position counts from the start time
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class StartTimeRetry : public enginetest::PlayerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(StartTimeRetry, AsksOnceMore) {
    const auto& c = GetParam();
    StartLoaded();
    engine.startTime = 500;
    // At 10 reference units per tick the start at 500 converts to 5000, so a query at 600 and 6000
    // yields 100 and 1000. A start that stays 0 yields 600 and 6000 instead.
    engine.musicToReference = [](MUSIC_TIME t) { return REFERENCE_TIME{t} * 10; };
    for (const HRESULT a : c.answers) engine.script.push(c.method, {a});
    player->Play();
    // Counted before the position is asked for, so the number covers what Play did.
    EXPECT_EQ(engine.log.count(c.call), c.calls);
    engine.nowMusic = 600;
    engine.nowReference = 6000;
    MUSIC_TIME mt = 0;
    REFERENCE_TIME rt = 0;
    ASSERT_TRUE(player->GetPlayPosition(mt, rt));
    if (std::string(c.method) == "SegmentState.GetStartTime") {
        // Without a start time the reference start is taken from the previous one (0), as the times stand.
        EXPECT_EQ(mt, c.answered ? 100 : 600);
        EXPECT_EQ(rt, c.answered ? 1000 : 6000);
    } else {
        // The start time itself arrived in these rows, so music time is right even when the
        // conversion failed.
        EXPECT_EQ(mt, 100);
        EXPECT_EQ(rt, c.answered ? 1000 : 6000);
    }
}

// The S_FALSE row shows that a success code other than S_OK also causes the second query.
INSTANTIATE_TEST_SUITE_P(
    Player, StartTimeRetry,
    ::testing::Values(
        RetryCase{"StartTimeAtOnce", "SegmentState.GetStartTime", "SegmentState.GetStartTime", {S_OK}, 1, true},
        RetryCase{"StartTimeOnTheRetry", "SegmentState.GetStartTime", "SegmentState.GetStartTime", {E_FAIL, S_OK}, 2,
                  true},
        RetryCase{"StartTimeNever", "SegmentState.GetStartTime", "SegmentState.GetStartTime", {E_FAIL, E_FAIL}, 2,
                  false},
        RetryCase{"ReferenceAtOnce", "Performance.MusicToReferenceTime", "Performance.MusicToReferenceTime(500)",
                  {S_OK}, 1, true},
        RetryCase{"ReferenceOnTheRetry", "Performance.MusicToReferenceTime", "Performance.MusicToReferenceTime(500)",
                  {S_FALSE, S_OK}, 2, true},
        RetryCase{"ReferenceNever", "Performance.MusicToReferenceTime", "Performance.MusicToReferenceTime(500)",
                  {E_FAIL, E_FAIL}, 2, false}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST_F(PlayerTransport, StopPutsTheLevelsToZeroAtOnce) {
    StartLoaded();
    std::vector<std::int32_t> levels(16);
    // Values 100 to 115 are all nonzero, so a channel that Stop missed would show.
    std::iota(levels.begin(), levels.end(), 100);
    player->Play();
    player->SetChannelLevels(levels.data(), 16);
    player->Stop();
    std::vector<std::int32_t> read(16, -1);
    player->GetChannelLevels(read.data(), 16);
    EXPECT_THAT(read, Each(0));

    // A stop while stopped does nothing at all, the levels included.
    player->SetChannelLevels(levels.data(), 16);
    player->Stop();
    player->GetChannelLevels(read.data(), 16);
    EXPECT_EQ(read, levels);
}

// Both directions are capped at 16: the surplus input is dropped, and the output beyond index 15
// keeps its -1. A smaller count is honoured too, with the sixth element as a guard against writing
// too far.
TEST_F(PlayerTransport, LevelsPassAtMostSixteenValues) {
    Start();
    std::vector<std::int32_t> levels(20);
    std::iota(levels.begin(), levels.end(), 1);
    player->SetChannelLevels(levels.data(), 20);
    std::vector<std::int32_t> read(20, -1);
    player->GetChannelLevels(read.data(), 20);
    EXPECT_EQ(std::vector<std::int32_t>(read.begin(), read.begin() + 16),
              std::vector<std::int32_t>(levels.begin(), levels.begin() + 16));
    EXPECT_THAT(std::vector<std::int32_t>(read.begin() + 16, read.end()), Each(-1));

    std::vector<std::int32_t> five(6, -1);
    player->GetChannelLevels(five.data(), 5);
    EXPECT_THAT(five, ElementsAre(1, 2, 3, 4, 5, -1));
}

TEST_F(PlayerTransport, LevelsWithoutAToolAreZeros) {
    // Start-up fails before the tool is made.
    engine.script.push("Create.Loader", {E_FAIL});
    Start();
    std::vector<std::int32_t> read(20, -1);
    player->GetChannelLevels(read.data(), 20);
    // Unlike the capped copy from a tool, this fills all 20 requested elements.
    EXPECT_THAT(read, Each(0)) << "count zeros, whatever the count";
    std::vector<std::int32_t> mine(16, 9);
    player->SetChannelLevels(mine.data(), 16);
    // Setting levels with no tool must leave the caller's array alone, and the zeros read next
    // show that the values were dropped.
    EXPECT_THAT(mine, Each(9));
    player->GetChannelLevels(read.data(), 16);
    EXPECT_THAT(std::vector<std::int32_t>(read.begin(), read.begin() + 16), Each(0));
}

}  // namespace
