// MidiTool: the channel levels it makes of the passing messages, and its answers as a COM tool.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "monitor/tool/MidiTool.h"
#include "platform/win32/Win32.h"
#include "tests/fakes/FakeEngine.h"
#include "tests/monitor_tool/ToolMessages.h"

using namespace dmusic;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A tool with a fake performance (its message pool) and a fake graph (the stamping).
class ToolTest : public ::testing::Test {
protected:
    // LastMessageTime is one variable for the whole program, and levels fall by the time passed
    // since it. Without the reset, a test would start from the time the previous one left behind.
    ToolTest() {
        LastMessageTime = 0;
        performance = Ref<IDirectMusicPerformance>::adopt(engine.makePerformance());
        graph = Ref<IDirectMusicGraph>::adopt(engine.makeGraph());
        tool = Ref<MidiTool>::adopt(new MidiTool());
    }
    // Runs after each test while the tool is still alive, so a copy the tool kept until its own
    // destruction would be counted as live here.
    void TearDown() override {
        EXPECT_EQ(engine.liveMessages(), 0) << "every copy is freed";
        EXPECT_EQ(engine.badFrees(), 0);
        EXPECT_THAT(engine.log.matching("Performance.SendPMsg"), IsEmpty()) << "the tool sends nothing";
    }

    HRESULT Send(DMUS_PMSG& msg) { return tool->ProcessPMsg(performance.get(), &msg); }

    // The array starts at -1, which is no level, so a channel the tool did not write stands out
    // from a dark one.
    std::vector<std::int32_t> Levels() {
        std::vector<std::int32_t> levels(16, -1);
        tool->GetChannelLevels(levels.data(), 16);
        return levels;
    }

    // Declared first and so destroyed last: the references below are released while the engine
    // that made their objects still exists.
    fakes::FakeEngine engine;
    Ref<IDirectMusicPerformance> performance;
    Ref<IDirectMusicGraph> graph;
    Ref<MidiTool> tool;
};

// One message of a case: a note (with or without the note-on flag), a MIDI message or a tempo change.
struct Step {
    // NoteOn and NoteEnd both become note messages and differ in the note-on flag. A MIDI note-off
    // is a MidiMsg with status 0x80 instead.
    enum Kind { NoteOn, NoteEnd, MidiMsg, TempoMsg } kind;
    MUSIC_TIME time;
    // May be above 15. The tool keeps 16 channels, and PChannel 18 acts on channel 2.
    DWORD pchannel = 0;
    int a = 0;  // velocity, or status
    int b = 0;  // duration, or data byte 1
    int c = 0;  // data byte 2
};

// These helpers keep the case table to one short call for each message. They fill a, b and c by
// position, so their order has to match the fields of Step.
Step On(MUSIC_TIME t, DWORD pch, int velocity, int duration) { return {Step::NoteOn, t, pch, velocity, duration, 0}; }
Step End(MUSIC_TIME t, DWORD pch) { return {Step::NoteEnd, t, pch, 0, 0, 0}; }
// The status is given without its channel, which tooltest::Midi fills in from the PChannel.
Step Msg(MUSIC_TIME t, DWORD pch, int status, int b1 = 0, int b2 = 0) { return {Step::MidiMsg, t, pch, status, b1, b2}; }
Step Cc(MUSIC_TIME t, DWORD pch, int controller, int value) { return Msg(t, pch, 0xB0, controller, value); }
Step TempoAt(MUSIC_TIME t) { return {Step::TempoMsg, t, 0, 0, 0, 0}; }

// The messages to send, and what one channel must look like afterwards. The level is checked in
// each case; an optional field left empty is not compared, so a row names just what it is about.
struct LevelCase {
    const char* name;
    std::vector<Step> steps;
    int channel;
    // The level as GetChannelLevels gives it. It can differ from levelValue: expression 90 on a
    // note of velocity 100 shows 90 while levelValue stays 100.
    std::int32_t level;
    // Follows the longest note on the channel. A note of 768 ticks at 0 and one of 50 ticks at 100
    // leave 768 - 125 = 643 at time 125.
    std::optional<std::int32_t> ticksLeft = std::nullopt;
    // The level before it is made whole. Velocity 127 over 480 ticks has lost 127 / 480 x 120 =
    // 31.75 after 120 ticks, so this is 95.25 while the shown level is 95.
    std::optional<double> levelValue = std::nullopt;
    // All notes off (controller 123) leaves this true, so a later expression lights the channel
    // again. Volume (controller 7) clears it, so expression after volume shows nothing.
    std::optional<bool> noteOn = std::nullopt;
    // Levels lost per tick, which is velocity over duration of the latest note: 60 over 50 ticks
    // gives 1.2, even while an older and longer note still runs.
    std::optional<double> decayRate = std::nullopt;
    std::optional<std::int32_t> otherChannels = std::nullopt;  // the level of every other channel
};

// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class ToolLevels : public ToolTest, public ::testing::WithParamInterface<LevelCase> {};

// Sends the steps of one case in order to a fresh tool, then reads the result twice: the shown
// levels of all channels, and the inner state of the one channel the case names.
TEST_P(ToolLevels, AfterTheMessages) {
    const auto& c = GetParam();
    for (const Step& s : c.steps) {
        HRESULT answer = S_OK;
        switch (s.kind) {
        case Step::NoteOn:
        case Step::NoteEnd: {
            // For a note, a is the velocity and b the duration. End leaves both at 0, so its
            // message differs from a note-on in more than the flag.
            auto m = tooltest::Note(s.time, s.pchannel, s.a, s.b, graph.get(), s.kind == Step::NoteOn);
            answer = Send(m);
            break;
        }
        case Step::MidiMsg: {
            auto m = tooltest::Midi(s.time, s.pchannel, s.a, s.b, s.c, graph.get());
            answer = Send(m);
            break;
        }
        case Step::TempoMsg: {
            // The tempo itself plays no part in the cases. They check that a tempo message leaves
            // both the levels and the time they fall from alone.
            auto m = tooltest::Tempo(s.time, 90.0, graph.get());
            answer = Send(m);
            break;
        }
        }
        // Checked after each step, because a message that did not pass on would leave the rest of
        // the case testing something else.
        ASSERT_EQ(answer, DMUS_S_REQUEUE);
    }
    // Taken once, so the level of the channel and those of the others come from the same moment.
    const auto levels = Levels();
    EXPECT_EQ(levels[static_cast<std::size_t>(c.channel)], c.level);
    const auto state = tool->Channel(c.channel);
    if (c.ticksLeft) {
        EXPECT_EQ(state.ticksLeft, *c.ticksLeft);
    }
    if (c.levelValue) {
        // Compared within a few units in the last place, since the fall is worked out in floating
        // point.
        EXPECT_DOUBLE_EQ(state.levelValue, *c.levelValue);
    }
    if (c.noteOn) {
        EXPECT_EQ(state.noteOn, *c.noteOn);
    }
    if (c.decayRate) {
        EXPECT_DOUBLE_EQ(state.decayRate, *c.decayRate);
    }
    if (c.otherChannels) {
        for (int i = 0; i < 16; ++i) {
            if (i != c.channel) {
                EXPECT_EQ(levels[static_cast<std::size_t>(i)], *c.otherChannels) << "channel " << i;
            }
        }
    }
}

// A program change has no effect of its own on a level, so the cases use it to let time pass: its
// arrival makes the tool work out the fall.
constexpr int kProgram = 0xC0;

INSTANTIATE_TEST_SUITE_P(
    MidiTool, ToolLevels,
    ::testing::Values(
        LevelCase{"NoteSetsItsVelocity", {On(0, 2, 100, 768)}, 2, 100, 768, 100.0, true, 100.0 / 768, 0},
        LevelCase{"Velocity100Duration768Then384Ticks", {On(0, 2, 100, 768), Msg(384, 9, kProgram, 1)}, 2, 50, 384, 50.0},
        LevelCase{"Velocity127Duration480Then120Ticks", {On(0, 0, 127, 480), Msg(120, 0, kProgram, 1)}, 0, 95, 360, 95.25},
        LevelCase{"PerformanceChannel18ActsOnChannel2", {On(0, 18, 100, 768)}, 2, 100, 768, std::nullopt, true,
                  std::nullopt, 0},
        LevelCase{"FallIsOnlyWorkedOutWhenAMessagePasses", {On(0, 1, 100, 768), On(384, 5, 10, 10)}, 1, 50},
        // The tempo message neither falls nor moves the time of the last message: the fall to 384 counts from 0.
        LevelCase{"TempoChangesNothing", {On(0, 1, 100, 768), TempoAt(300)}, 1, 100, 768, 100.0},
        LevelCase{"TempoIsNotAMomentOfTheFall", {On(0, 1, 100, 768), TempoAt(300), Msg(384, 1, kProgram, 1)}, 1, 50},
        LevelCase{"ShorterSecondNoteFallsAtItsOwnRate", {On(0, 1, 100, 768), On(100, 1, 60, 50), Msg(125, 1, kProgram)},
                  1, 30, 643, 30.0, true, 1.2},
        LevelCase{"DarkWhenTheLongestNoteRanOut",
                  {On(0, 1, 100, 100), Msg(90, 1, 0xD0, 60), Msg(100, 1, kProgram)}, 1, 0, 0, 50.0},
        LevelCase{"ExpressionShowsOnASoundingChannel", {On(0, 3, 100, 768), Cc(0, 3, 11, 90)}, 3, 90, 768, 100.0},
        LevelCase{"ExpressionLastsOnlyUntilTheNextMessage", {On(0, 3, 100, 768), Cc(0, 3, 11, 90), Msg(0, 3, kProgram)},
                  3, 100},
        LevelCase{"ExpressionOnASilentChannel", {Cc(0, 4, 11, 90)}, 4, 0},
        LevelCase{"ExpressionAfterTheNoteRanOut", {On(0, 3, 100, 100), Msg(200, 3, kProgram), Cc(200, 3, 11, 90)}, 3, 0},
        LevelCase{"AllNotesOffDarkensEveryChannel", {On(0, 1, 100, 768), On(0, 2, 90, 768), Cc(10, 5, 123, 0)}, 1, 0, 758,
                  0.0, true, std::nullopt, 0},
        LevelCase{"AllSoundOffDarkensEveryChannel", {On(0, 1, 100, 768), On(0, 2, 90, 768), Cc(10, 5, 120, 0)}, 2, 0, 758,
                  0.0, true},
        // Notes stay on and keep their time, so expression lights a channel again.
        LevelCase{"ExpressionAfterAllNotesOff", {On(0, 1, 100, 768), Cc(10, 5, 123, 0), Cc(20, 1, 11, 80)}, 1, 80},
        LevelCase{"VolumeDarkensItsChannel", {On(0, 1, 100, 768), On(0, 2, 90, 768), Cc(0, 1, 7, 100)}, 1, 0, 768, 0.0,
                  false},
        LevelCase{"VolumeLeavesOtherChannels", {On(0, 1, 100, 768), On(0, 2, 90, 768), Cc(0, 1, 7, 100)}, 2, 90},
        LevelCase{"ExpressionAfterVolume", {On(0, 1, 100, 768), Cc(0, 1, 7, 100), Cc(0, 1, 11, 80)}, 1, 0},
        LevelCase{"OtherControllersDoNothing", {On(0, 1, 100, 768), Cc(0, 1, 10, 5), Cc(0, 1, 64, 127)}, 1, 100, 768, 100.0},
        LevelCase{"PressureOnASoundingChannel", {On(0, 1, 100, 768), Msg(0, 1, 0xD0, 60)}, 1, 60, 768, 60.0, true},
        LevelCase{"PressureOnASilentChannel", {Msg(0, 1, 0xD0, 60)}, 1, 0, 0, 0.0, false},
        LevelCase{"NoteOffMessage", {On(0, 1, 100, 768), Msg(0, 1, 0x80, 60, 0)}, 1, 0, 768, 0.0, false},
        LevelCase{"NoteEndClearsTheChannel", {On(0, 1, 100, 768), End(10, 1)}, 1, 0, 0, 0.0, false, 127.0},
        // Time going back makes the notes longer and the levels higher.
        LevelCase{"NegativeDt", {On(1000, 0, 100, 768), Msg(1384, 0, kProgram), Msg(1000, 0, kProgram)}, 0, 100, 768,
                  100.0},
        // The fall stops at 0.0, so time going back afterwards raises the level from 0, not from below it.
        LevelCase{"FallStopsAtZeroBeforeTimeGoesBack",
                  {On(0, 0, 100, 100), Msg(200, 0, kProgram), Msg(150, 0, kProgram)}, 0, 50, 50, 50.0},
        LevelCase{"ZeroDurationShowsAtItsVelocity", {On(0, 1, 100, 0)}, 1, 100, 1, 100.0, true, 100.0},
        LevelCase{"ZeroDurationIsDarkAtTheNextMessage", {On(0, 1, 100, 0), Msg(1, 1, kProgram)}, 1, 0, 0, 0.0},
        LevelCase{"NegativeDurationIsTakenAsOneTick", {On(0, 1, 100, -50), Msg(1, 1, kProgram)}, 1, 0, 0, 0.0},
        LevelCase{"FallClampsLevelsAbove127", {On(0, 1, 200, 768), Msg(0, 1, kProgram)}, 1, 127}),
    [](const auto& row) { return std::string{row.param.name}; });

// Two tools share LastMessageTime but not their levels. The note here lands at 5000, the other
// tool moves the shared time to 9000, and the message at 9384 makes this tool fall by 384 ticks,
// half of the note.
TEST_F(ToolTest, TheTimeOfTheLastMessageIsOneForTheWholeProgram) {
    auto note = tooltest::Note(5000, 1, 100, 768, graph.get());
    ASSERT_EQ(Send(note), DMUS_S_REQUEUE);
    EXPECT_EQ(LastMessageTime, 5000);
    // Another tool's message moves the time this tool falls from.
    Ref<MidiTool> other = Ref<MidiTool>::adopt(new MidiTool());
    // Sent to the other tool, so this tool's channels have not yet fallen when the next message
    // arrives.
    auto elsewhere = tooltest::Midi(9000, 4, kProgram, 0, 0, graph.get());
    ASSERT_EQ(other->ProcessPMsg(performance.get(), &elsewhere), DMUS_S_REQUEUE);
    // Counted from this tool's own note, the gap would be 4384 ticks, longer than the note's 768,
    // and the channel would be dark.
    auto next = tooltest::Midi(9384, 1, kProgram, 0, 0, graph.get());
    ASSERT_EQ(Send(next), DMUS_S_REQUEUE);
    EXPECT_EQ(Levels()[1], 50) << "fell 384 ticks, from the other tool's message on";
}

// Sends one message of each handled kind and one sysex, then checks the log for the order of
// calls: one stamp for each message, and an allocation directly followed by its release for each
// copy.
TEST_F(ToolTest, EveryMessagePassesOnOnceThroughTheGraph) {
    auto note = tooltest::Note(0, 1, 100, 768, graph.get());
    auto midi = tooltest::Midi(10, 1, 0x90, 60, 100, graph.get());
    auto tempo = tooltest::Tempo(20, 120.0, graph.get());
    // Sysex is not among the media types the tool asks for, yet it must still be stamped and
    // passed on if one arrives.
    auto sysex = tooltest::Blank<DMUS_SYSEX_PMSG>(DMUS_PMSGT_SYSEX, 30, 0, graph.get());
    EXPECT_EQ(Send(note), DMUS_S_REQUEUE);
    EXPECT_EQ(Send(midi), DMUS_S_REQUEUE);
    EXPECT_EQ(Send(tempo), DMUS_S_REQUEUE);
    EXPECT_EQ(Send(sysex), DMUS_S_REQUEUE);
    EXPECT_EQ(engine.log.count("Graph.StampPMsg"), 4);
    // A copy of each message of the three kinds is taken from the pool, read, and given back; other kinds
    // are not copied at all.
    EXPECT_THAT(engine.log.matching("Performance."),
                ElementsAre("Performance.AllocPMsg(" + std::to_string(sizeof(DMUS_NOTE_PMSG)) + ")", "Performance.FreePMsg",
                            "Performance.AllocPMsg(" + std::to_string(sizeof(DMUS_MIDI_PMSG)) + ")", "Performance.FreePMsg",
                            "Performance.AllocPMsg(" + std::to_string(sizeof(DMUS_TEMPO_PMSG)) + ")", "Performance.FreePMsg"));
    // The received message itself is untouched, and keeps its graph.
    EXPECT_EQ(note.pGraph, graph.get());
    EXPECT_EQ(note.bVelocity, 100);
    // AddRef returns the new count: one reference held by the fixture and the one just taken. The
    // Release below gives that one back.
    EXPECT_EQ(graph->AddRef(), 2u) << "the copies took no references of the graph";
    graph->Release();
}

// A message that cannot go on, for want of a graph or because stamping failed, is answered with
// DMUS_S_FREE before any of its content is used. The levels, the shared time and the ticks left
// must all stay as the first note left them.
TEST_F(ToolTest, MessageThatCannotPassOnChangesNothing) {
    std::vector<std::int32_t> lit(16);
    // The values 10 to 25 differ from channel to channel, so any channel that was written or
    // swapped would show.
    std::iota(lit.begin(), lit.end(), 10);
    auto note = tooltest::Note(0, 1, 100, 768, graph.get());
    ASSERT_EQ(Send(note), DMUS_S_REQUEUE);
    tool->SetChannelLevels(lit.data(), 16);

    auto orphan = tooltest::Note(300, 1, 20, 10, nullptr);
    EXPECT_EQ(Send(orphan), DMUS_S_FREE);
    // Scripts the fake so that the next stamp fails.
    engine.script.push("Graph.StampPMsg", {E_FAIL});
    // Controller 123 would darken every channel if it took effect, which makes a wrongly handled
    // message easy to see.
    auto refused = tooltest::Midi(400, 1, 0xB0, 123, 0, graph.get());
    EXPECT_EQ(Send(refused), DMUS_S_FREE);

    EXPECT_EQ(Levels(), lit) << "the levels are not written";
    EXPECT_EQ(LastMessageTime, 0);
    EXPECT_EQ(tool->Channel(1).ticksLeft, 768);
    // The one allocation belongs to the first note.
    EXPECT_TRUE(engine.log.matching("Performance.AllocPMsg").size() == 1u) << "no copy for a dropped message";
}

// When the pool gives no copy, the message still goes on to the next tool, but the tool's own
// state does not move: no fall, no effect of the controller and no new time.
TEST_F(ToolTest, FailedCopyChangesNothingButStillPassesOn) {
    auto note = tooltest::Note(0, 1, 100, 768, graph.get());
    ASSERT_EQ(Send(note), DMUS_S_REQUEUE);
    std::vector<std::int32_t> lit(16, 33);
    tool->SetChannelLevels(lit.data(), 16);
    engine.script.push("Performance.AllocPMsg", {E_OUTOFMEMORY});
    // Had it been handled, this message would have both passed 384 ticks and darkened all
    // channels.
    auto midi = tooltest::Midi(384, 1, 0xB0, 123, 0, graph.get());
    EXPECT_EQ(Send(midi), DMUS_S_REQUEUE);
    EXPECT_EQ(Levels(), lit) << "written back as they were read";
    EXPECT_EQ(LastMessageTime, 0);
    // The value the tool counts with is still the velocity of the note, although the shown level
    // was set to 33.
    EXPECT_DOUBLE_EQ(tool->Channel(1).levelValue, 100.0);
}

// SetChannelLevels changes the shown levels but not the values the tool falls from. After zeros
// are set, the next message works the level out anew from the note: 100 - 384 x 100 / 768 = 50.
TEST_F(ToolTest, LevelsSetBetweenMessagesGiveWayToTheNextMessage) {
    auto note = tooltest::Note(0, 1, 100, 768, graph.get());
    ASSERT_EQ(Send(note), DMUS_S_REQUEUE);
    const std::vector<std::int32_t> zeros(16, 0);
    tool->SetChannelLevels(zeros.data(), 16);
    EXPECT_THAT(Levels(), Each(0));
    auto midi = tooltest::Midi(384, 9, kProgram, 0, 0, graph.get());
    ASSERT_EQ(Send(midi), DMUS_S_REQUEUE);
    EXPECT_EQ(Levels()[1], 50);
}

// Both calls stop at 16 values whatever count is passed, and a smaller count touches just the
// first values. The -1 entries show where writing stopped.
TEST_F(ToolTest, LevelsPassAtMostSixteenValues) {
    std::vector<std::int32_t> in(20);
    std::iota(in.begin(), in.end(), 1);
    tool->SetChannelLevels(in.data(), 20);
    std::vector<std::int32_t> out(20, -1);
    tool->GetChannelLevels(out.data(), 20);
    EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + 16), std::vector<std::int32_t>(in.begin(), in.begin() + 16));
    EXPECT_THAT(std::vector<std::int32_t>(out.begin() + 16, out.end()), Each(-1));
    // One element longer than the count asked for, so a write past the fifth value would replace
    // the last -1.
    std::vector<std::int32_t> five(6, -1);
    tool->GetChannelLevels(five.data(), 5);
    EXPECT_THAT(five, ElementsAre(1, 2, 3, 4, 5, -1));
    // Setting three values leaves the remaining channels as they were, hence 4 and 5 after the
    // sevens.
    const std::vector<std::int32_t> three{7, 7, 7};
    tool->SetChannelLevels(three.data(), 3);
    tool->GetChannelLevels(five.data(), 5);
    EXPECT_THAT(five, ElementsAre(7, 7, 7, 4, 5, -1));
}

// Follows the reference count by hand from construction to the last Release, with the fixed
// answers of the tool interface checked in between.
TEST(MidiToolCom, Answers) {
    // Held by a plain pointer, because a Ref would add or release references of its own and upset
    // the counts below.
    auto* tool = new MidiTool();
    // Starts as something other than null, so the check after the failed query proves that the
    // tool cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(tool->QueryInterface(IID_IDirectMusicGraph, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(tool->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDirectMusicTool*>(tool));
    EXPECT_EQ(tool->QueryInterface(IID_IDirectMusicTool, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDirectMusicTool*>(tool));
    // The fourth reference is the one this call takes.
    EXPECT_EQ(tool->AddRef(), 4u) << "one for construction, two for the interfaces";

    DWORD value = 0;
    EXPECT_EQ(tool->GetMsgDeliveryType(&value), S_OK);
    EXPECT_EQ(value, DMUS_PMSGF_TOOL_ATTIME);
    EXPECT_EQ(tool->GetMediaTypeArraySize(&value), S_OK);
    EXPECT_EQ(value, 3u);
    // One entry more than the tool has types, so a write past the third would show.
    DWORD types[4] = {99, 99, 99, 99};
    DWORD* array = types;
    // The count has to be exactly 3: a larger array is refused just like a smaller one.
    EXPECT_EQ(tool->GetMediaTypes(&array, 2), E_FAIL);
    EXPECT_EQ(tool->GetMediaTypes(&array, 4), E_FAIL);
    EXPECT_THAT(types, ElementsAre(99, 99, 99, 99)) << "untouched on a wrong count";
    EXPECT_EQ(tool->GetMediaTypes(&array, 3), S_OK);
    EXPECT_THAT(types, ElementsAre(DMUS_PMSGT_NOTE, DMUS_PMSGT_MIDI, DMUS_PMSGT_TEMPO, 99));
    EXPECT_EQ(tool->Init(nullptr), E_NOTIMPL);
    EXPECT_EQ(tool->Flush(nullptr, nullptr, 0), E_NOTIMPL);

    // Started before the first Release, so that the text can be tied to the last reference and not
    // to an earlier one.
    win32::DebugOutputCapture capture;
    EXPECT_EQ(tool->Release(), 3u);
    EXPECT_EQ(tool->Release(), 2u);
    EXPECT_EQ(tool->Release(), 1u);
    EXPECT_THAT(capture.writes(), IsEmpty());
    // The last Release destroys the tool, so the pointer must not be used after this line.
    EXPECT_EQ(tool->Release(), 0u);
    EXPECT_THAT(capture.writes(), ElementsAre("Tool::BYE～"));
}

}  // namespace
