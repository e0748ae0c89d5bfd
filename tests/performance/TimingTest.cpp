// Due times, the two deliveries of a note, ordering at equal times, start points and the music clock,
// on a virtual clock.

#include <gtest/gtest.h>

#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

// Tempo changes at awkward ticks and to tempos whose ticks are not whole 100 ns units, so rounding
// that accumulated from one change to the next would show.
SongBuilder TempoChangingSong() {
    SongBuilder song;
    song.tempo(0, 500000).tempo(1000, 612345).tempo(2777, 333333).tempo(2778, 1000001).tempo(6001, 250000);
    for (MUSIC_TIME t = 0; t < 8000; t += 137) song.note(t, t % 16, 40 + t % 50, 100, 61 + t % 300);
    song.control(2777, 3, 7, 90).control(2778, 3, 7, 91).control(6001, 4, 10, 64);
    return song;
}

TEST(Timing, EveryMessageLandsOnItsExactDueTimeThroughTempoChanges) {
    Engine engine;
    const SongBuilder song = TempoChangingSong();
    const SongDataPtr data = song.build();
    const auto tool = engine.addTool();
    const auto state = engine.play(song.segment());

    // Steps that do not line up with any event.
    for (REFERENCE_TIME t = 0; t < 30 * kSecond; t += 7'777'777 / 13) engine.advanceTo(t);
    engine.advanceTo(30 * kSecond);

    // Every note-on, note-off and controller, at the port and at the tool, with the clock reading the
    // message's own due time while it is delivered.
    std::size_t noteOns = 0;
    for (const Sent& s : engine.port->played()) {
        EXPECT_EQ(s.clockAt, s.due);
        if ((s.status() & 0xF0) == 0x90) ++noteOns;
    }
    EXPECT_EQ(noteOns, data->noteCount);
    std::vector<REFERENCE_TIME> expected;
    for (const SongEvent& e : data->events) {
        if (e.kind == EventKind::Tempo) continue;
        expected.push_back(ExactTime(data->tempoMap, e.time));
        if (e.kind == EventKind::Note) expected.push_back(ExactTime(data->tempoMap, e.time + e.duration));
    }
    std::vector<REFERENCE_TIME> atTool;
    for (const Seen& s : tool->seen()) {
        if (s.type == DMUS_PMSGT_TEMPO) continue;
        EXPECT_EQ(s.rt, ExactTime(data->tempoMap, s.mt)) << "music time " << s.mt;
        EXPECT_EQ(s.clockAt, s.rt);
        atTool.push_back(s.rt);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(atTool.begin(), atTool.end());
    EXPECT_EQ(atTool, expected);

    // The performance's conversions agree with the schedule.
    for (const MUSIC_TIME t : {0, 999, 1000, 2777, 2778, 6001, 7999}) {
        REFERENCE_TIME rt = 0;
        ASSERT_EQ(engine.performance->MusicToReferenceTime(t, &rt), S_OK);
        EXPECT_EQ(rt, ExactTime(data->tempoMap, t)) << t;
        MUSIC_TIME back = 0;
        ASSERT_EQ(engine.performance->ReferenceToMusicTime(rt, &back), S_OK);
        EXPECT_EQ(back, t);
    }
}

TEST(Timing, ToolsSeeEachNoteTwiceAndTheTempo) {
    Engine engine;
    const auto tool = engine.addTool();
    engine.play(SongBuilder{}.tempo(0, 400000).note(768, 2, 64, 99, 384).segment());
    engine.advanceTo(5 * kSecond);

    const auto seen = tool->seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, DMUS_PMSGT_TEMPO);
    EXPECT_DOUBLE_EQ(seen[0].tempo, 150.0);
    for (int i : {1, 2}) {
        EXPECT_EQ(seen[i].type, DMUS_PMSGT_NOTE);
        EXPECT_EQ(seen[i].key, 64);
        EXPECT_EQ(seen[i].velocity, 99);
        EXPECT_EQ(seen[i].duration, 384);
        EXPECT_EQ(seen[i].pchannel, 2u);
    }
    EXPECT_EQ(seen[1].noteFlags & DMUS_NOTEF_NOTEON, DMUS_NOTEF_NOTEON);
    EXPECT_EQ(seen[1].mt, 768);
    EXPECT_EQ(seen[1].rt, 4'000'000);  // one quarter at 0.4 s
    EXPECT_EQ(seen[2].noteFlags & DMUS_NOTEF_NOTEON, 0);
    EXPECT_EQ(seen[2].mt, 768 + 384);
    EXPECT_EQ(seen[2].rt, 6'000'000);

    const auto sent = engine.port->played();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x92, 64, 99}));
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x82, 64, 0x40}));
}

TEST(Timing, NoteEndsGoBeforeNoteStartsAtTheSameTime) {
    Engine engine;
    const auto tool = engine.addTool();
    // A repeated key: the first note ends just when the second starts; a zero-length note in between.
    engine.play(SongBuilder{}.note(0, 0, 60, 100, 768).control(768, 0, 11, 100).note(768, 0, 60, 90, 768)
                    .note(768, 0, 62, 80, 0).segment());
    engine.advanceTo(3 * kSecond);

    std::vector<std::vector<BYTE>> at768;
    for (const Sent& s : engine.port->played()) {
        if (s.due == ExactTime({{0, 500000}}, 768)) at768.push_back(s.bytes);
    }
    const std::vector<std::vector<BYTE>> want = {
        {0x80, 60, 0x40},  // the first note's end
        {0xB0, 11, 100},   // then the song's own order
        {0x90, 60, 90},
        {0x90, 62, 80},
        {0x80, 62, 0x40},  // a zero-length note ends right after it starts
    };
    EXPECT_EQ(at768, want);
    // The tool sees the same order.
    std::vector<int> kinds;
    for (const Seen& s : tool->seen()) {
        if (s.mt == 768) kinds.push_back(s.type == DMUS_PMSGT_NOTE ? ((s.noteFlags & DMUS_NOTEF_NOTEON) ? s.key : -s.key) : 0);
    }
    EXPECT_EQ(kinds, (std::vector<int>{-60, 0, 60, 62, -62}));
}

struct StartCase {
    const char* name;
    REFERENCE_TIME playAt;     // clock reading when PlaySegment is called
    MUSIC_TIME startPoint;
    MUSIC_TIME wantStartTime;  // performance music time of the start point
};

class StartPoints : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPoints, TheStartPointPlaysAtTheStartTime) {
    const StartCase& c = GetParam();
    Engine engine;
    const auto tool = engine.addTool();
    engine.advanceTo(c.playAt);
    SongBuilder song;
    song.tempo(0, 500000).tempo(1536, 250000).program(0, 0, 5).note(0, 0, 50, 100, 100).note(1536, 0, 51, 100, 100)
        .note(2000, 0, 52, 100, 100).length(4000);
    const auto segment = song.segment();
    ASSERT_EQ(segment->SetStartPoint(c.startPoint), S_OK);
    const auto state = engine.play(segment);
    MUSIC_TIME start = -1;
    ASSERT_EQ(state->GetStartTime(&start), S_OK);
    EXPECT_EQ(start, c.wantStartTime);
    REFERENCE_TIME startRt = 0;
    ASSERT_EQ(engine.performance->MusicToReferenceTime(start, &startRt), S_OK);
    EXPECT_GE(startRt, c.playAt);
    EXPECT_LT(startRt - c.playAt, 6'600);  // within one tick at 120 beats per minute

    engine.advanceTo(c.playAt + 10 * kSecond);
    const SongDataPtr data = song.build();
    std::vector<int> keys;
    for (const Seen& s : tool->seen()) {
        if (s.type != DMUS_PMSGT_NOTE || (s.noteFlags & DMUS_NOTEF_NOTEON) == 0) continue;
        keys.push_back(s.key);
        // Song time s plays at the start time plus the song's own time from the start point.
        const MUSIC_TIME songTime = s.mt - start + c.startPoint;
        EXPECT_EQ(s.rt, startRt + ExactTime(data->tempoMap, songTime) - ExactTime(data->tempoMap, c.startPoint));
    }
    std::vector<int> want;
    for (const auto& [t, k] : std::vector<std::pair<int, int>>{{0, 50}, {1536, 51}, {2000, 52}}) {
        if (t >= c.startPoint) want.push_back(k);
    }
    EXPECT_EQ(keys, want);
    // Played from past the start, the tempo in force there reaches the tools first.
    const auto seen = tool->seen();
    ASSERT_FALSE(seen.empty());
    if (c.startPoint > 1536) {
        EXPECT_EQ(seen.front().type, DMUS_PMSGT_TEMPO);
        EXPECT_DOUBLE_EQ(seen.front().tempo, 240.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Timing, StartPoints, ::testing::Values(
    StartCase{"FromTheBeginningAtZero", 0, 0, 0},
    StartCase{"FromTheBeginningLater", kSecond, 0, 1536},
    StartCase{"BetweenTicks", kSecond + 1, 0, 1537},
    StartCase{"PastTheTempoChange", 0, 1800, 0},
    StartCase{"OnANote", 3 * kSecond, 1536, 4608}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string{p.param.name}; });

TEST(Timing, MusicTimeRunsOnAcrossSongsAndStops) {
    Engine engine;
    const auto fast = SongBuilder{}.tempo(0, 125000).note(0, 0, 60, 100, 768 * 8).segment();
    MUSIC_TIME last = engine.musicNow();
    const auto check = [&] {
        const MUSIC_TIME now = engine.musicNow();
        EXPECT_GE(now, last);
        last = now;
    };
    engine.play(fast);
    engine.advanceTo(kSecond);
    check();
    EXPECT_EQ(last, 768 * 8);  // 0.125 s per quarter
    ASSERT_EQ(engine.performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    // Stopped, the last tempo holds.
    engine.advanceTo(2 * kSecond);
    check();
    EXPECT_EQ(last, 768 * 16);
    const auto state = engine.play(fast);
    MUSIC_TIME start = 0;
    ASSERT_EQ(state->GetStartTime(&start), S_OK);
    EXPECT_EQ(start, last);
    engine.advanceTo(3 * kSecond);
    check();
}

}  // namespace
}  // namespace perftest
