// A play from inside a song: the channels' state there is chased, so that it equals the state of a play
// from the start that reached the same point, and nothing of what sounded before is left hanging.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <vector>

#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

constexpr MUSIC_TIME kBeat = DMUS_PPQ;

// What a synthesizer keeps of the messages it was sent, channel by channel.
struct ChannelState {
    int bankMsb = -1, bankLsb = -1;                // the bank select in force now
    int program = -1, programMsb = -1, programLsb = -1;  // the program, and the bank it was chosen from
    std::array<int, 128> controllers{};            // -1: never set
    int bend = -1, pressure = -1;
    int parameterMsb = 127, parameterLsb = 127, parameterIsRegistered = 1;
    std::map<std::array<int, 3>, int> parameters;  // (registered, msb, lsb) -> data entry
    ChannelState() { controllers.fill(-1); }
    bool operator==(const ChannelState&) const = default;
};

struct SynthState {
    std::array<ChannelState, 16> channels;
    std::set<std::vector<BYTE>> sysex;  // every distinct system exclusive received
    bool operator==(const SynthState&) const = default;
};

void Apply(SynthState& state, const Sent& s) {
    if (s.bytes.empty()) return;
    if (s.status() == 0xF0) {
        state.sysex.insert(s.bytes);
        return;
    }
    ChannelState& c = state.channels[s.status() & 0x0F];
    const int d1 = s.bytes.size() > 1 ? s.bytes[1] : 0;
    const int d2 = s.bytes.size() > 2 ? s.bytes[2] : 0;
    switch (s.status() & 0xF0) {
    case 0xB0:
        c.controllers[static_cast<std::size_t>(d1)] = d2;
        if (d1 == 0) c.bankMsb = d2;
        if (d1 == 32) c.bankLsb = d2;
        if (d1 == 101 || d1 == 99) c.parameterMsb = d2, c.parameterIsRegistered = d1 == 101;
        if (d1 == 100 || d1 == 98) c.parameterLsb = d2, c.parameterIsRegistered = d1 == 100;
        if (d1 == 6) c.parameters[{c.parameterIsRegistered, c.parameterMsb, c.parameterLsb}] = d2;
        break;
    case 0xC0:
        c.program = d1;
        c.programMsb = c.bankMsb;
        c.programLsb = c.bankLsb;
        break;
    case 0xD0: c.pressure = d1; break;
    case 0xE0: c.bend = d1 | (d2 << 7); break;
    default: break;
    }
}

bool IsNoteOn(const Sent& s) { return (s.status() & 0xF0) == 0x90 && s.bytes.size() == 3 && s.bytes[2] != 0; }
bool IsNoteEnd(const Sent& s) { return (s.status() & 0xF0) == 0x80 || ((s.status() & 0xF0) == 0x90 && !IsNoteOn(s)); }

// Every kind of lasting state on several channels, changed again and again, with three tempos; the seek
// point lies at beat 10, and what changes after it must not be chased.
SongBuilder Changes() {
    SongBuilder b;
    b.tempo(0, 500000).tempo(4 * kBeat, 400000).tempo(8 * kBeat, 600000).tempo(12 * kBeat, 300000);
    b.sysex(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});                                  // General MIDI on
    b.sysex(3 * kBeat, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x01, 0x0E, 0xF7});  // reverb type 1
    b.sysex(7 * kBeat, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7});  // reverb type 4
    // Channel 1: a program from bank 1, then a bank select for a program that never comes.
    b.control(0, 0, 0, 1).control(0, 0, 32, 3).program(0, 0, 5).control(9 * kBeat, 0, 0, 2);
    b.control(0, 0, 7, 100).control(4 * kBeat, 0, 7, 80).control(2 * kBeat, 0, 11, 90);
    b.message(1 * kBeat, 0xE0, 0, 0x40).message(6 * kBeat, 0xE0, 0x11, 0x50);
    // Pitch bend range 12, then fine tuning through a second parameter, then the range again at 2.
    b.control(kBeat, 0, 101, 0).control(kBeat, 0, 100, 0).control(kBeat, 0, 6, 12);
    b.control(5 * kBeat, 0, 101, 0).control(5 * kBeat, 0, 100, 1).control(5 * kBeat, 0, 6, 70);
    b.control(8 * kBeat, 0, 101, 0).control(8 * kBeat, 0, 100, 0).control(8 * kBeat, 0, 6, 2);
    // Channel 2: program, pan, pressure, the pedal held down over the seek point.
    b.program(2 * kBeat, 1, 10).control(3 * kBeat, 1, 10, 30).message(5 * kBeat, 0xD1, 60, 0);
    b.control(7 * kBeat, 1, 64, 127).program(6 * kBeat, 1, 11);
    // Channel 10: a drum kit chosen once; a non-registered parameter.
    b.program(0, 9, 16).control(2 * kBeat, 9, 99, 1).control(2 * kBeat, 9, 98, 8).control(2 * kBeat, 9, 6, 40);
    // After the seek point.
    b.control(12 * kBeat, 0, 7, 20).program(12 * kBeat, 1, 99).message(13 * kBeat, 0xE0, 0, 0);
    // Notes all along, one of them sounding over the seek point.
    for (int beat = 0; beat < 16; ++beat) b.note(beat * kBeat, 0, 60 + beat, 100, kBeat / 2);
    b.note(9 * kBeat, 1, 48, 90, 5 * kBeat);
    b.note(10 * kBeat, 1, 50, 90, kBeat);
    return b.length(16 * kBeat);
}

SynthState StateOf(const std::vector<Sent>& sent) {
    SynthState state;
    for (const Sent& s : sent) Apply(state, s);
    return state;
}

TEST(Seek, ChasedStateEqualsThatOfAPlayFromTheStart) {
    const SongBuilder song = Changes();
    const auto tempoMap = song.build()->tempoMap;
    const MUSIC_TIME at = 10 * kBeat;

    // From the start to just before the seek point's own events.
    Engine whole;
    const auto wholeTool = whole.addTool();
    whole.play(song.segment());
    whole.advanceTo(ExactTime(tempoMap, at) - kMillisecond);
    const SynthState expected = StateOf(whole.port->sent());
    double expectedTempo = 0;
    for (const Seen& s : wholeTool->seen()) {
        if (s.type == DMUS_PMSGT_TEMPO) expectedTempo = s.tempo;
    }
    ASSERT_EQ(expectedTempo, 100.0);

    // From the seek point: everything up to its first note.
    Engine sought;
    const auto soughtTool = sought.addTool();
    const auto segment = song.segment();
    ASSERT_EQ(segment->SetStartPoint(at), S_OK);
    sought.play(segment);
    sought.advanceTo(2 * kSecond);
    const auto sent = sought.port->sent();
    const auto firstNote = std::find_if(sent.begin(), sent.end(), IsNoteOn);
    ASSERT_NE(firstNote, sent.end());
    const std::vector<Sent> beforeNotes(sent.begin(), firstNote);
    EXPECT_EQ(StateOf(beforeNotes), expected);
    // All of it at the start, with the first notes.
    for (const Sent& s : beforeNotes) EXPECT_EQ(s.due, firstNote->due);
    // The long note begun before the point is not struck again; the point's own notes are.
    std::set<int> startKeys;
    for (auto it = firstNote; it != sent.end() && it->due == firstNote->due; ++it) {
        if (IsNoteOn(*it)) startKeys.insert(it->bytes[0] << 8 | it->bytes[1]);
    }
    EXPECT_EQ(startKeys, (std::set<int>{0x90 << 8 | 70, 0x91 << 8 | 50}));

    // The tempo in force goes first, and the clock follows it: the next beat comes 0.6 s later.
    const auto seen = soughtTool->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().type, static_cast<DWORD>(DMUS_PMSGT_TEMPO));
    EXPECT_EQ(seen.front().tempo, 100.0);
    const auto nextBeat = std::find_if(sent.begin(), sent.end(), [](const Sent& s) {
        return IsNoteOn(s) && s.bytes[1] == 71;
    });
    ASSERT_NE(nextBeat, sent.end());
    EXPECT_NEAR(static_cast<double>(nextBeat->due - firstNote->due), 0.6 * kSecond, 2.0);
}

TEST(Seek, ChasedMessagesKeepSongOrder) {
    // Only the last value of a kind is chased, but in the order the song sent them: a reset that came after
    // a controller still resets it, a controller after the reset still stands.
    const SongBuilder song = SongBuilder{}
                                 .control(0, 0, 7, 50)
                                 .control(kBeat, 0, 121, 0)  // reset all controllers
                                 .control(2 * kBeat, 0, 10, 20)
                                 .note(4 * kBeat, 0, 60, 100, kBeat)
                                 .length(5 * kBeat);
    Engine sought;
    const auto segment = song.segment();
    ASSERT_EQ(segment->SetStartPoint(4 * kBeat), S_OK);
    sought.play(segment);
    sought.advanceTo(kSecond);
    std::vector<std::vector<BYTE>> controllers;
    for (const Sent& s : sought.port->sent()) {
        if ((s.status() & 0xF0) == 0xB0) controllers.push_back(s.bytes);
    }
    EXPECT_EQ(controllers, (std::vector<std::vector<BYTE>>{{0xB0, 7, 50}, {0xB0, 121, 0}, {0xB0, 10, 20}}));
}

// A stop in the middle of notes and a play from elsewhere, as the player's seek does it: every note struck
// before is ended before the new point's messages, none is sounding just after them, and none at the end.
TEST(Seek, NoNoteIsLeftSoundingAcrossASeek) {
    for (const MUSIC_TIME to : {2 * kBeat, 11 * kBeat, 15 * kBeat}) {
        SCOPED_TRACE(to);
        Engine engine;
        engine.play(Changes().segment());
        engine.advanceTo(ExactTime(Changes().build()->tempoMap, 11 * kBeat) + 100 * kMillisecond);
        ASSERT_EQ(engine.performance->Stop(nullptr, nullptr, 0, 0), S_OK);
        const REFERENCE_TIME stoppedAt = engine.clock->Now();
        const std::size_t sentByTheStop = engine.port->sent().size();
        const auto segment = Changes().segment();
        ASSERT_EQ(segment->SetStartPoint(to), S_OK);
        engine.play(segment);
        engine.advanceTo(stoppedAt + 20 * kSecond);

        std::map<int, int> sounding;  // channel << 8 | key -> notes struck and not ended
        const auto sent = engine.port->sent();
        ASSERT_GT(sent.size(), sentByTheStop);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const Sent& s = sent[i];
            const int key = s.bytes.size() > 1 ? (s.status() & 0x0F) << 8 | s.bytes[1] : 0;
            if (i == sentByTheStop) {
                // The first message of the new play: nothing of the old one sounds any more.
                for (const auto& [k, n] : sounding) EXPECT_EQ(n, 0) << "note " << k << " was left sounding";
            }
            if (IsNoteOn(s)) ++sounding[key];
            if (IsNoteEnd(s) && sounding[key] > 0) --sounding[key];
        }
        for (const auto& [k, n] : sounding) EXPECT_EQ(n, 0) << "note " << k << " still sounds at the end";
    }
}

}  // namespace
}  // namespace perftest
