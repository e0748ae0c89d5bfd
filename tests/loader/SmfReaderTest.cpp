// The Standard MIDI File reader: what it makes of each kind of event, of damaged files, and of the track
// layouts (formats 0, 1, 2, SMPTE time, RMID wrapping), and that every way of running it (threads, table
// sizes) builds the same song.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/loader/SmfReader.h"
#include "tests/loader/SongInvariants.h"
#include "tests/support/SmfBuilder.h"

namespace dmusic::engine {
namespace {

using testsupport::Bytes;
using testsupport::SmfBuilder;
using testsupport::TrackBuilder;

// An event as a test states it. Durations only for notes; payload for tempo events.
struct Ev {
    // Music time counts 768 ticks to a quarter note, whatever division the file uses.
    MUSIC_TIME time;
    EventKind kind;
    std::uint8_t status;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    MUSIC_TIME duration = 0;
    std::uint32_t payload = 0;
    // The comparison is memberwise, so an expected event has to be right in all seven fields,
    // including those left at zero.
    friend bool operator==(const Ev&, const Ev&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The one-byte
// fields are cast to int because a stream would print them as characters.
void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{t=" << e.time << " kind=" << static_cast<int>(e.kind) << " status=0x" << std::hex
        << static_cast<int>(e.status) << std::dec << " " << static_cast<int>(e.data1) << " "
        << static_cast<int>(e.data2) << " dur=" << e.duration << " payload=" << e.payload << "}";
}

// The status is rebuilt as a note-on with the channel in its low four bits, so channel 2 gives
// 0x92. The note-off leaves no event of its own and shows only in the duration.
Ev Note(MUSIC_TIME t, int ch, int key, int vel, MUSIC_TIME dur) {
    return {t, EventKind::Note, static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(key),
            static_cast<std::uint8_t>(vel), dur, 0};
}
// Messages with one data byte, such as program change and channel pressure, are expected with
// data2 at 0, which the default supplies.
Ev Chan(MUSIC_TIME t, int status, int d1, int d2 = 0) {
    return {t, EventKind::Channel, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
            static_cast<std::uint8_t>(d2), 0, 0};
}
// The form, 0xF0 or 0xF7, sits in the status field. The payload is the index of the blob in
// song.sysex, not an offset into the bytes.
Ev Sysex(MUSIC_TIME t, int form, std::uint32_t index) {
    return {t, EventKind::Sysex, static_cast<std::uint8_t>(form), 0, 0, 0, index};
}

// A tempo event gets payload 0 here, so comparing two lists checks where tempo events stand but
// not their values. Tests that care about the value read it from song->events directly. Sysex
// indexes are kept.
std::vector<Ev> EventsOf(const SongData& song) {
    std::vector<Ev> out;
    for (const SongEvent& e : song.events) {
        out.push_back({e.time, e.kind, e.status, e.data1, e.data2, e.duration, e.kind == EventKind::Tempo ? 0 : e.payload});
    }
    return out;
}

// Takes its list by value and erases from that copy, so it can be wrapped straight around
// EventsOf.
std::vector<Ev> WithoutTempo(std::vector<Ev> events) {
    std::erase_if(events, [](const Ev& e) { return e.kind == EventKind::Tempo; });
    return events;
}

// A failed read is recorded without ending the test, and the pointer returned may then be null.
// Callers therefore assert on it before they look inside.
SongDataPtr Load(const Bytes& bytes, SmfReadOptions options = {}) {
    SongDataPtr song;
    const HRESULT hr = ReadSmf(bytes.data(), bytes.size(), &song, options);
    EXPECT_EQ(hr, S_OK);
    return song;
}

// Music time of a file tick at 480 per quarter note.
constexpr MUSIC_TIME At480(std::int64_t tick) { return static_cast<MUSIC_TIME>((tick * 768 * 2 + 480) / 960); }

// ---- Events of one track: how each kind of message is read.

struct TrackCase {
    const char* name;
    // Writes the whole track, end-of-track event included, so a case can leave that event out or
    // put bytes after it.
    std::function<void(TrackBuilder&)> fill;
    std::vector<Ev> want;  // tempo events left out
    // In music time. At 480 ticks per quarter note, 480 file ticks make 768 and 240 make 384.
    MUSIC_TIME length;
};

class ReadTrack : public ::testing::TestWithParam<TrackCase> {};

// The length is checked apart from the events because a track may run on after its last event, or
// stop early on damaged data.
TEST_P(ReadTrack, GivesTheEvents) {
    const auto& c = GetParam();
    const auto song = Load(SmfBuilder{}.format(0).division(480).track(c.fill).bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(WithoutTempo(EventsOf(*song)), c.want);
    EXPECT_EQ(song->length, c.length);
}

// Each case gives the track, the events wanted from it and the song length. In the damaged tracks,
// what was read before the bad bytes is kept, and notes still open end at the last good event, so
// their duration is 0.
INSTANTIATE_TEST_SUITE_P(Smf, ReadTrack, ::testing::Values(
    TrackCase{"RunningStatusForNotesAndNoteOffs",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).raw(0, {64, 90}).raw(480, {60, 0}).raw(0, {64, 0}).endOfTrack(); },
              {Note(0, 0, 60, 100, 768), Note(0, 0, 64, 90, 768)}, 768},
    TrackCase{"RunningStatusCarriedAcrossMetaAndSysex",
              [](TrackBuilder& track) {
                  // The bare pairs after the text and after the sysex are still read under status
                  // 0x92. Key 62 starts at tick 240 (384) and both notes stop at tick 480 (768),
                  // so the durations are 768 and 384.
                  track.noteOn(0, 2, 60, 100).meta(240, 0x01, "text").raw(0, {62, 80}).sysex(240, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                      .raw(0, {60, 0}).raw(0, {62, 0}).endOfTrack();
              },
              {Note(0, 2, 60, 100, 768), Note(384, 2, 62, 80, 384), Sysex(768, 0xF0, 0)}, 768},
    TrackCase{"RunningStatusForOneDataByteMessages",
              [](TrackBuilder& track) { track.program(0, 3, 10).raw(10, {11}).raw(0, {0xD3, 50}).raw(0, {51}).endOfTrack(); },
              {Chan(0, 0xC3, 10), Chan(16, 0xC3, 11), Chan(16, 0xD3, 50), Chan(16, 0xD3, 51)}, 16},
    TrackCase{"VelocityZeroIsANoteOff",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).noteOn(960, 0, 60, 0).endOfTrack(480); },
              {Note(0, 0, 60, 100, 1536)}, 2304},
    TrackCase{"SameKeyPairsFirstInFirstOut",
              [](TrackBuilder& track) {
                  // The first note-off, at tick 960, closes the note from tick 0, and the second,
                  // at 1440, closes the one from 480. Both last 960 ticks, or 1536. Pairing the
                  // newest note first would give 2304 and 768 instead.
                  track.noteOn(0, 0, 60, 100).noteOn(480, 0, 60, 101).noteOff(480, 0, 60).noteOff(480, 0, 60).endOfTrack();
              },
              {Note(0, 0, 60, 100, 1536), Note(768, 0, 60, 101, 1536)}, 2304},
    TrackCase{"PairingIsPerChannelAndKey",
              [](TrackBuilder& track) {
                  // The offs come in another order than the ons: channel 1 at tick 480, key 61 at
                  // 960, channel 0 key 60 at 1440. The events still stand in note-on order, since
                  // a note is placed by its start.
                  track.noteOn(0, 0, 60, 100).noteOn(0, 1, 60, 100).noteOn(0, 0, 61, 100)
                      .noteOff(480, 1, 60).noteOff(480, 0, 61).noteOff(480, 0, 60).endOfTrack();
              },
              {Note(0, 0, 60, 100, 2304), Note(0, 1, 60, 100, 768), Note(0, 0, 61, 100, 1536)}, 2304},
    TrackCase{"NoteStillOpenAtTheEndEndsWithTheTrack",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).noteOn(240, 0, 62, 100).noteOff(240, 0, 62).endOfTrack(480); },
              {Note(0, 0, 60, 100, 1536), Note(384, 0, 62, 100, 384)}, 1536},
    TrackCase{"NoteOffWithoutANoteIsDropped",
              [](TrackBuilder& track) { track.noteOff(0, 0, 60).noteOn(480, 0, 60, 1).noteOff(480, 0, 60).noteOff(0, 0, 60).endOfTrack(); },
              {Note(768, 0, 60, 1, 768)}, 1536},
    TrackCase{"NoteOnAndOffAtOneTimeIsAZeroLengthNote",
              [](TrackBuilder& track) { track.noteOn(10, 0, 60, 100).noteOff(0, 0, 60).endOfTrack(); },
              {Note(16, 0, 60, 100, 0)}, 16},
    TrackCase{"EveryOtherChannelMessageIsKept",
              [](TrackBuilder& track) {
                  // 0xC1 and 0xD1 take one data byte, the others two. A wrong count would shift
                  // the bytes that follow, and the next delta time or status would be misread.
                  track.raw(0, {0xA1, 60, 30}).control(0, 1, 7, 100).program(0, 1, 5).raw(0, {0xD1, 40}).raw(0, {0xE1, 0x00, 0x40})
                      .endOfTrack();
              },
              {Chan(0, 0xA1, 60, 30), Chan(0, 0xB1, 7, 100), Chan(0, 0xC1, 5), Chan(0, 0xD1, 40), Chan(0, 0xE1, 0, 0x40)}, 0},
    TrackCase{"DataBytesWithTheTopBitSetKeepTheirPlaceAndLowBits",
              [](TrackBuilder& track) { track.raw(0, {0xB0, 0x07, 0xFF}).raw(90, {0x90, 0x2D, 0xFF}).raw(90, {0x80, 0x2D, 0xFF}).endOfTrack(); },
              {Chan(0, 0xB0, 7, 0x7F), Note(144, 0, 0x2D, 0x7F, 144)}, 288},
    TrackCase{"SystemCommonAndRealTimeBytesAreSkippedWithTheirData",
              [](TrackBuilder& track) {
                  // The data bytes to skip differ: two after F2, one after F3 and F1, none after
                  // F6, F8, FE and FA. If a data byte were left over it would be taken for a delta
                  // time and the note would move or be lost.
                  track.raw(0, {0xF2, 0x7F, 0x7F}).raw(0, {0xF3, 0x05}).raw(0, {0xF1, 0x10}).raw(0, {0xF6}).raw(0, {0xF8})
                      .raw(0, {0xFE}).noteOn(480, 0, 60, 100).raw(0, {0xFA}).noteOff(480, 0, 60).endOfTrack();
              },
              {Note(768, 0, 60, 100, 768)}, 1536},
    TrackCase{"EndOfTrackEndsTheTrackAndCountsForTheLength",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(960).noteOn(0, 0, 70, 100); },
              {Note(0, 0, 60, 100, 768)}, 2304},
    TrackCase{"TrackWithoutEndOfTrackEndsAtItsLastEvent",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).control(240, 0, 64, 0); },
              {Note(0, 0, 60, 100, 768), Chan(1152, 0xB0, 64, 0)}, 1152},
    TrackCase{"DeltaTimeLongerThanFourBytesEndsTheTrack",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).rawBytes({0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x40}).endOfTrack(); },
              {Note(0, 0, 60, 100, 0)}, 0},
    TrackCase{"DataByteWithNoRunningStatusEndsTheTrack",
              [](TrackBuilder& track) { track.raw(0, {0x3C, 0x40}).noteOn(0, 0, 60, 100).endOfTrack(); }, {}, 0},
    TrackCase{"MetaLengthPastTheEndEndsTheTrack",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).raw(480, {0xFF, 0x01, 0x7F, 'a'}); },
              {Note(0, 0, 60, 100, 0)}, 0},
    TrackCase{"EventCutShortAtTheEndIsDropped",
              [](TrackBuilder& track) { track.noteOn(0, 0, 60, 100).raw(480, {0x80, 0x3C}); },
              {Note(0, 0, 60, 100, 0)}, 0},
    TrackCase{"EveryMetaEventIsSkipped",
              [](TrackBuilder& track) {
                  // The 300-byte event needs a length of two variable-length bytes, and the one of
                  // type 0 has no data at all. Both must be stepped over exactly for the note to
                  // land at 768.
                  track.meta(0, 0x03, "Title").meta(0, 0x58, Bytes{4, 2, 24, 8}).meta(0, 0x7F, Bytes(300, 0x55)).meta(0, 0x00, Bytes{})
                      .meta(0, 0x20, Bytes{1}).noteOn(480, 0, 60, 100).noteOff(480, 0, 60).endOfTrack();
              },
              {Note(768, 0, 60, 100, 768)}, 1536}),
    [](const auto& param) { return std::string{param.param.name}; });

// ---- System exclusive: the bytes as they go to a port.

TEST(ReadSysex, KeepsBothFormsAndTheirBytesAcrossTracks) {
    // With 96 ticks per quarter note, one file tick is 8 in music time, so tick 48 is 384 and tick
    // 96 is 768. At 768 the sysex of the first track comes before that of the second.
    const auto song = Load(SmfBuilder{}.format(1).division(96)
        .track([](TrackBuilder& t) { t.sysex(0, {0x41, 0x10, 0x42, 0xF7}).sysex(96, {0x43, 0x10}, 0xF0).endOfTrack(); })
        .track([](TrackBuilder& t) { t.sysex(48, {0xF3, 0x01}, 0xF7).sysex(48, {0x7E, 0xF7}).sysex(0, {}, 0xF7).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    const auto blob = [&](std::uint32_t index) {
        // at() throws on an index out of range, which fails the test instead of reading past the
        // table. The blobs share one byte array, each with its own offset and length.
        const SysexBlob b = song->sysex.at(index);
        return Bytes(song->sysexBytes.begin() + b.offset, song->sysexBytes.begin() + b.offset + b.length);
    };
    std::vector<std::pair<MUSIC_TIME, Bytes>> got;
    std::vector<int> forms;
    for (const auto& e : song->events) {
        // Neither track has a tempo message, so no tempo event is expected in the list either.
        ASSERT_EQ(e.kind, EventKind::Sysex);
        got.emplace_back(e.time, blob(e.payload));
        forms.push_back(e.status);
    }
    // The F0 form gets its F0 back; the F7 form (escape or continuation) goes out as it is; an empty one is
    // nothing to send.
    const std::vector<std::pair<MUSIC_TIME, Bytes>> want{
        {0, {0xF0, 0x41, 0x10, 0x42, 0xF7}},
        {384, {0xF3, 0x01}},
        {768, {0xF0, 0x43, 0x10}},
        {768, {0xF0, 0x7E, 0xF7}},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(forms, (std::vector<int>{0xF0, 0xF7, 0xF0, 0xF0}));
    // Five messages went in. The empty one leaves neither an event nor an entry in the blob table.
    EXPECT_EQ(song->sysex.size(), 4u);
}

// ---- Tracks together: merge order, formats, time bases.

TEST(ReadTracks, EqualTimesKeepTrackOrderThenFileOrder) {
    // All three tracks have events at tick 96 (768). The first track's two come first in file
    // order, then the second track's one, then the third's two.
    const auto song = Load(SmfBuilder{}.format(1).division(96)
        .track([](TrackBuilder& t) { t.control(0, 0, 1, 1).control(96, 0, 1, 2).control(0, 0, 1, 3).endOfTrack(); })
        .track([](TrackBuilder& t) { t.control(0, 1, 2, 1).control(96, 1, 2, 2).endOfTrack(); })
        .track([](TrackBuilder& t) { t.control(96, 2, 3, 1).control(0, 2, 3, 2).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    const std::vector<Ev> want{Chan(0, 0xB0, 1, 1), Chan(0, 0xB1, 2, 1),  Chan(768, 0xB0, 1, 2), Chan(768, 0xB0, 1, 3),
                               Chan(768, 0xB1, 2, 2), Chan(768, 0xB2, 3, 1), Chan(768, 0xB2, 3, 2)};
    // Compared with tempo events left in: a file that sets no tempo gets none added.
    EXPECT_EQ(EventsOf(*song), want);
    EXPECT_EQ(song->format, 1);
    EXPECT_EQ(song->trackCount, 3);
    EXPECT_EQ(song->division, 96);
}

TEST(ReadTracks, LengthIsTheEndOfTheLongestTrack) {
    // The tracks end at ticks 4800, 480 + 9600 = 10080, and 1. The second sets the song's length.
    // The open note of the third lasts one tick, 1.6 in music time, which rounds to 2.
    const auto song = Load(SmfBuilder{}.format(1).division(480)
        .track([](TrackBuilder& t) { t.tempo(0, 500000).endOfTrack(4800); })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack(9600); })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).endOfTrack(1); })
        .bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->length, At480(10080));
    // 10080 ticks are 21 quarter notes, at half a second each 10.5 seconds.
    EXPECT_NEAR(SongSeconds(*song, song->length), 10.5, 1e-9);
    // An open note ends with its own track, not the song.
    EXPECT_EQ(WithoutTempo(EventsOf(*song)), (std::vector<Ev>{Note(0, 0, 60, 100, 768), Note(0, 0, 60, 100, 2)}));
}

TEST(ReadTracks, FormatTwoPlaysTheTracksOneAfterAnotherEachWithItsOwnTempo) {
    // The first track lasts 192 ticks (1536) because its end-of-track comes 96 ticks after the
    // note-off. The second therefore starts at 1536 and the third at 2304, where its note waits
    // another 48 ticks (384) and begins at 2688.
    const auto song = Load(SmfBuilder{}.format(2).division(96)
        .track([](TrackBuilder& t) { t.tempo(0, 1000000).noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack(96); })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 62, 100).noteOff(96, 0, 62).endOfTrack(); })
        .track([](TrackBuilder& t) { t.tempo(0, 250000).noteOn(48, 0, 64, 100).noteOff(48, 0, 64).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(WithoutTempo(EventsOf(*song)),
              (std::vector<Ev>{Note(0, 0, 60, 100, 768), Note(1536, 0, 62, 100, 768), Note(2688, 0, 64, 100, 384)}));
    // The sum of the three tracks, 1536 + 768 + 768, where format 1 would take the longest.
    EXPECT_EQ(song->length, 3072);
    // Track 1: 2 quarters at 60 bpm; track 2: 1 quarter at 120 bpm (the default again); track 3 at 240 bpm.
    EXPECT_NEAR(SongSeconds(*song, 1536), 2.0, 1e-9);
    // The second track sets no tempo and must not inherit the 1000000 of the first: one quarter
    // note adds 0.5 seconds, not 1.
    EXPECT_NEAR(SongSeconds(*song, 2304), 2.5, 1e-9);
    EXPECT_NEAR(SongSeconds(*song, song->length), 2.75, 1e-9);
    // The tempo events the performance sees say the same: at one time, all carry the tempo then in force.
    std::vector<std::pair<MUSIC_TIME, std::uint32_t>> tempos;
    for (const auto& e : song->events)
        if (e.kind == EventKind::Tempo) tempos.emplace_back(e.time, e.payload);
    // The entry at 1536 is the return to the default tempo, for a track that has no tempo message
    // itself. At 2304 there are two entries although the third track writes one message, and both
    // carry 250000.
    EXPECT_EQ(tempos, (std::vector<std::pair<MUSIC_TIME, std::uint32_t>>{{0, 1000000}, {1536, 500000}, {2304, 250000}, {2304, 250000}}));
}

struct SmpteCase {
    const char* name;
    // The high byte is the negative frame rate and the low byte the ticks per frame. 0xE728 is -25
    // and 40, so 1000 ticks make a second.
    int division;
    std::uint32_t tick;
    // The time at which the note-off and the track end.
    double seconds;
};

class ReadSmpte : public ::testing::TestWithParam<SmpteCase> {};

TEST_P(ReadSmpte, PlaysAtTheRealFrameRate) {
    const auto& c = GetParam();
    const std::uint32_t tick = c.tick;
    const auto song = Load(SmfBuilder{}.format(0).division(c.division).track([tick](TrackBuilder& t) {
        // The file's tempo has no say in SMPTE time.
        t.tempo(0, 2000000).noteOn(0, 0, 60, 100).noteOff(tick, 0, 60).endOfTrack();
    }).bytes());
    ASSERT_NE(song, nullptr);
    // With a single event left, and that one at time 0, its duration is also the song's end. This
    // is what lets the check below turn the duration into seconds.
    ASSERT_EQ(WithoutTempo(EventsOf(*song)).size(), 1u);
    EXPECT_NEAR(SongSeconds(*song, song->length), c.seconds, 0.00014);  // within a music-time tick
    EXPECT_NEAR(SongSeconds(*song, song->events.back().duration), c.seconds, 0.00014);
    // The division is kept as the raw 16-bit word of the header, not as a frame rate.
    EXPECT_EQ(song->division, c.division);
}

// The nominal rates divide evenly: 24 times 100 ticks is 2400 a second, so 2400 * 60 ticks last 60
// seconds. Drop frame (0xE3, -29) runs at 30000/1001 frames, so 1440000 ticks of 80 to a frame are
// 18000 frames, or 600.6 seconds rather than 600.
INSTANTIATE_TEST_SUITE_P(Smf, ReadSmpte, ::testing::Values(
    SmpteCase{"TwentyFiveFramesOfForty", 0xE728, 1000, 1.0},
    SmpteCase{"TwentyFourFramesOfOneHundred", 0xE864, 2400 * 60, 60.0},
    SmpteCase{"ThirtyFramesOfEighty", 0xE250, 2400 * 90 + 1, 90.0 + 1.0 / 2400},
    SmpteCase{"DropFrameIsThirtyThousandOver1001", 0xE350, 80 * 30 * 600, 600.6}),
    [](const auto& param) { return std::string{param.param.name}; });

// ---- The tempo map: exact seconds however the file's ticks round to music time.

TEST(ReadTempo, EveryTempoChangeAndTheEndLandOnTheirExactTime) {
    // 500 changes between 40 and 200 bpm at ticks that do not fall on whole music-time ticks (480 per
    // quarter against 768): a map of the file's own values would drift by milliseconds.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;  // delta, tempo
    std::mt19937 rng(7);
    // A delta is at least 1, so no two changes share a tick, and one tick is 1.6 in music time, so
    // they stay apart after rounding too. Tempos run from 300000 to 1499999.
    for (int i = 0; i < 500; ++i) changes.emplace_back(1 + rng() % 997, 300000 + rng() % 1200000);
    const auto song = Load(SmfBuilder{}.format(1).division(480)
        .track([&](TrackBuilder& t) {
            for (const auto& [delta, us] : changes) t.tempo(delta, us);
            t.endOfTrack(333);
        })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    double exact = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = 500000;
    for (const auto& [delta, us] : changes) {
        // The stretch up to a change is played at the tempo before it, so the time is added first
        // and the tempo replaced afterwards. The sum uses file ticks alone and takes over none of
        // the rounding it is there to check.
        exact += static_cast<double>(delta) * tempo / 480 / 1e6;
        tick += delta;
        tempo = us;
        // SongSeconds is asked at the rounded music time, yet must give the exact time of the
        // unrounded tick to within 5 microseconds. The map has to make up for the rounding.
        EXPECT_NEAR(SongSeconds(*song, At480(static_cast<std::int64_t>(tick))), exact, 5e-6) << "at tick " << tick;
    }
    exact += 333.0 * tempo / 480 / 1e6;
    EXPECT_EQ(song->length, At480(static_cast<std::int64_t>(tick + 333)));
    EXPECT_NEAR(SongSeconds(*song, song->length), exact, 5e-6);
    // 500 tempo messages make 499 changes: the step from the default to the first message is not
    // counted.
    EXPECT_EQ(song->tempoChanges, 499);
}

TEST(ReadTempo, MapStartsAtZeroAndKeepsTheLastTempoOfATime) {
    // In ticks, the first track has 600000 and 400000 at 96 and 400000 again at 192, and ends at
    // 288. The second track has 300000 at 96.
    const auto song = Load(SmfBuilder{}.format(1).division(96)
        .track([](TrackBuilder& t) { t.tempo(96, 600000).tempo(0, 400000).tempo(96, 400000).endOfTrack(96); })
        .track([](TrackBuilder& t) { t.tempo(96, 300000).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    // 120 bpm until the first tempo; at tick 96 the track order decides: track 2's 300000 comes last.
    ASSERT_EQ(song->tempoMap.size(), 3u);
    EXPECT_EQ(song->tempoMap[0].time, 0);
    EXPECT_EQ(song->tempoMap[0].microsecondsPerQuarter, 500000u);
    EXPECT_EQ(song->tempoMap[1].time, 768);
    EXPECT_EQ(song->tempoMap[1].microsecondsPerQuarter, 300000u);
    EXPECT_EQ(song->tempoMap[2].time, 1536);
    EXPECT_EQ(song->tempoMap[2].microsecondsPerQuarter, 400000u);
    // One quarter note passes under each of the three tempos.
    EXPECT_NEAR(SongSeconds(*song, song->length), 0.5 + 0.3 + 0.4, 1e-9);
    EXPECT_EQ(song->tempoChanges, 3);  // 600000 -> 400000 -> 300000 -> 400000, in time order
    // Every tempo event carries the tempo in force at its time.
    for (const auto& e : song->events) {
        if (e.kind != EventKind::Tempo) continue;
        // upper_bound finds the first point later than the event, so the one before it is in
        // force, also when the times are equal. Stepping back is valid because the map starts at 0
        // and no event is earlier.
        const auto in = std::upper_bound(song->tempoMap.begin(), song->tempoMap.end(), e.time,
                                         [](MUSIC_TIME t, const TempoPoint& p) { return t < p.time; });
        EXPECT_EQ(e.payload, std::prev(in)->microsecondsPerQuarter) << "at " << e.time;
    }
}

TEST(ReadTempo, TempoZeroOrTooShortIsIgnored) {
    const auto song = Load(SmfBuilder{}.format(0).division(96).track([](TrackBuilder& t) {
        // A tempo of 0 would make time stand still, and the second message has two data bytes
        // where a tempo needs three. Both leave the default, so 192 ticks, two quarter notes, last
        // one second.
        t.tempo(0, 0).meta(0, 0x51, Bytes{0x07, 0xA1}).noteOn(96, 0, 60, 100).endOfTrack(96);
    }).bytes());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->tempoMap.size(), 1u);
    EXPECT_EQ(song->tempoMap[0].microsecondsPerQuarter, 500000u);
    EXPECT_NEAR(SongSeconds(*song, song->length), 1.0, 1e-9);
}

// ---- Containers and chunks.

TEST(ReadContainer, RmidFileGivesTheSongOfItsDataChunk) {
    // The same builder produces both the wrapped and the plain file, so any difference between the
    // songs comes from the container.
    SmfBuilder smf;
    smf.format(1).division(480)
        .track([](TrackBuilder& t) { t.tempo(0, 400000).endOfTrack(); })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).noteOff(481, 0, 60).endOfTrack(1); });
    // The size of 5 covers INFO and the x. The zero after it is the pad byte that brings a RIFF
    // chunk to an even length, and a reader that did not step over it would look for the next
    // chunk one byte early.
    const Bytes info{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};  // odd length, padded
    // An INFO list before the data chunk, and a sound bank after it.
    Bytes rmid = smf.rmid(Bytes{'s', 'f', 'b', 'k', 2, 0, 0, 0, 1, 2});
    // Offset 12 is just behind the RIFF tag, its size and the RMID type, so the list becomes the
    // first chunk.
    rmid.insert(rmid.begin() + 12, info.begin(), info.end());
    const auto wrapped = Load(rmid);
    const auto plain = Load(smf.bytes());
    ASSERT_NE(wrapped, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(EventsOf(*wrapped), EventsOf(*plain));
    EXPECT_EQ(wrapped->length, plain->length);
    EXPECT_EQ(wrapped->format, 1);
}

TEST(ReadContainer, OtherChunksAreSkippedAndOnlyTheDeclaredTracksRead) {
    // The header declares one track though two follow. Reading the second would add key 70 and
    // stretch the song from 768 to 7680.
    const auto song = Load(SmfBuilder{}.format(0).division(96).declaredTracks(1)
        .chunk("Junk", Bytes(17, 0xFF))
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack(); })
        .chunk("MThd", Bytes{0, 0, 0, 1, 0, 96})
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 70, 100).noteOff(960, 0, 70).endOfTrack(); })
        .bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(EventsOf(*song), (std::vector<Ev>{Note(0, 0, 60, 100, 768)}));
    EXPECT_EQ(song->length, 768);
}

TEST(ReadContainer, TrackChunkLongerThanTheFileKeepsWhatIsThere) {
    Bytes smf = SmfBuilder{}.format(1).division(96)
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack(); })
        .track([](TrackBuilder& t) { t.noteOn(0, 0, 62, 100).noteOff(192, 0, 62).noteOn(0, 0, 64, 100).noteOff(96, 0, 64).endOfTrack(); })
        .bytes();
    // What is left of the note-off is no event, and its delta does not lengthen the track. Key 64
    // starts at tick 192 (1536) and the track ends there, hence its duration of 0.
    smf.resize(smf.size() - 7);  // into the last note-off: the second track's length now points past the end
    const auto song = Load(smf);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(EventsOf(*song), (std::vector<Ev>{Note(0, 0, 60, 100, 768), Note(0, 0, 62, 100, 1536), Note(1536, 0, 64, 100, 0)}));
    EXPECT_EQ(song->length, 1536);
}

TEST(ReadContainer, HeaderWithoutTracksIsAnEmptySong) {
    const auto song = Load(SmfBuilder{}.format(1).division(96).bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->events.empty());
    EXPECT_EQ(song->length, 0);
    // Even a song without events has a map with one point at 0, so the tempo in force can be
    // looked up at any time.
    ASSERT_EQ(song->tempoMap.size(), 1u);
    EXPECT_EQ(song->tempoMap[0].time, 0);
}

TEST(ReadContainer, LongerHeaderIsAccepted) {
    Bytes smf = SmfBuilder{}.format(0).division(96).track([](TrackBuilder& t) { t.noteOn(0, 0, 60, 1).endOfTrack(96); }).bytes();
    // Byte 7 is the low byte of the big-endian header length, raised from 6 to 8. The two extra
    // bytes go in at 14, after the three known fields, so the first track is found only by
    // following the declared length.
    smf[7] = 8;
    smf.insert(smf.begin() + 14, {0xAB, 0xCD});
    const auto song = Load(smf);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->length, 768);
}

// ---- What is not a MIDI file.

struct BadCase {
    const char* name;
    Bytes bytes;
};

class ReadBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ReadBad, FailsWithAnErrorCodeAndNoSong) {
    const Bytes& bytes = GetParam().bytes;
    // Starts out with a song so that the check for null shows that a failed read clears the
    // caller's pointer.
    SongDataPtr song = std::make_shared<SongData>();
    // The empty case may pass a null pointer, since an empty vector's data() can be null. With
    // size 0 that must still be reported as an unsupported format, not as E_POINTER.
    EXPECT_EQ(ReadSmf(bytes.data(), bytes.size(), &song), DMUS_E_LOADER_FORMATNOTSUPPORTED);
    EXPECT_EQ(song, nullptr);
}

// Builds 14 bytes with no tracks after them. The length is written as given, whatever the real
// size, so that a case can state one that is too small or too large.
Bytes Header(std::uint32_t length, int format, int tracks, int division) {
    Bytes b{'M', 'T', 'h', 'd'};
    testsupport::putBE(b, length, 4);
    testsupport::putBE(b, static_cast<std::uint32_t>(format), 2);
    testsupport::putBE(b, static_cast<std::uint32_t>(tracks), 2);
    testsupport::putBE(b, static_cast<std::uint32_t>(division), 2);
    return b;
}

// Keeps the first n bytes. An n above the size would pad with zeros instead.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Some cases turn on one number. 0xE700 has a frame rate but zero ticks per frame, so a tick would
// have no length. The RMID without data holds a list claiming 65535 bytes at the very end of the
// file, so the search for the data chunk has to stop there.
INSTANTIATE_TEST_SUITE_P(Smf, ReadBad, ::testing::Values(
    BadCase{"Empty", {}},
    BadCase{"Text", {'H', 'e', 'l', 'l', 'o', ' ', 'M', 'I', 'D', 'I', '\n'}},
    BadCase{"HeaderTagOnly", {'M', 'T', 'h', 'd'}},
    BadCase{"HeaderCutShort", Cut(Header(6, 1, 1, 96), 12)},
    BadCase{"HeaderLengthBelowSix", Header(4, 1, 1, 96)},
    BadCase{"HeaderLengthPastTheEnd", Header(0x7FFFFFFF, 1, 1, 96)},
    BadCase{"FormatThree", Header(6, 3, 1, 96)},
    BadCase{"DivisionZero", Header(6, 1, 1, 0)},
    BadCase{"SmpteWithNoTicksPerFrame", Header(6, 1, 1, 0xE700)},
    BadCase{"RiffThatIsNotRmid", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    BadCase{"RmidWithoutDataChunk", {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0}},
    BadCase{"RmidWhoseDataIsNotMidi", {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4}},
    BadCase{"RcpFile", {'R', 'C', 'M', '-', 'P', 'C', '9', '8', 'V', '2', '.', '0', '(', 'C', ')', ' '}}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(ReadArguments, NullPointersAreRefused) {
    const Bytes smf = SmfBuilder{}.format(0).track([](TrackBuilder& t) { t.endOfTrack(); }).bytes();
    EXPECT_EQ(ReadSmf(smf.data(), smf.size(), nullptr), E_POINTER);
    SongDataPtr song;
    // A size of 10 with no image must be refused before a byte is read.
    EXPECT_EQ(ReadSmf(nullptr, 10, &song), E_POINTER);
}

TEST(ReadArguments, TheImageMayBeFreedAfterTheCall) {
    auto image = std::make_unique<Bytes>(SmfBuilder{}.format(0).division(96).track([](TrackBuilder& t) {
        t.sysex(0, {0x41, 0xF7}).noteOn(0, 0, 60, 100).noteOff(96, 0, 60).endOfTrack();
    }).bytes());
    const auto song = Load(*image);
    // Overwritten before it is freed, so that a song still pointing into the image would show
    // zeros here and not the old bytes by luck.
    std::fill(image->begin(), image->end(), 0);
    image.reset();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(EventsOf(*song), (std::vector<Ev>{Sysex(0, 0xF0, 0), Note(0, 0, 60, 100, 768)}));
    // The song holds its own copy, with the F0 in front that the sysex data in the track does not
    // include.
    EXPECT_EQ(song->sysexBytes, (Bytes{0xF0, 0x41, 0xF7}));
}

// ---- Scale.

TEST(ReadScale, FileOf65535TracksLoadsWithEveryNoteInTrackOrder) {
    // Track i holds one note that names it: channel, key and velocity carry the bits of i.
    SmfBuilder smf;
    smf.format(1).division(96);
    // 65535 is the most the header's 16-bit track count can state.
    for (int i = 0; i < 65535; ++i) {
        smf.track([i](TrackBuilder& t) {
            // The low four bits of i go to the channel, the next seven to the key and the top five
            // to the velocity, plus 1 because velocity 0 would be a note-off. Track 5000 gets
            // channel 8, key 56 and velocity 3, and starts at tick 2.
            t.noteOn(static_cast<std::uint32_t>(i % 7), i & 15, (i >> 4) & 127, 1 + (i >> 11)).noteOff(96, i & 15, (i >> 4) & 127)
                .endOfTrack();
        });
    }
    const auto song = Load(smf.bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->trackCount, 65535);
    ASSERT_EQ(song->events.size(), 65535u);
    EXPECT_EQ(song->noteCount, 65535u);
    // Ordered by time (track i starts at tick i % 7), and at one time by track.
    std::vector<bool> seen(65535, false);
    // Lies before every real pair, so the first event passes the order check.
    std::pair<MUSIC_TIME, int> previous{-1, -1};
    for (const SongEvent& e : song->events) {
        // Puts i together again: 8 | 56 << 4 | 2 << 11 is 5000. The bound checked next also
        // protects the index into seen.
        const int track = (e.status & 15) | e.data1 << 4 | (e.data2 - 1) << 11;
        ASSERT_LT(track, 65535);
        EXPECT_EQ(e.time, track % 7 * 8);
        EXPECT_EQ(e.duration, 768);
        // Pairs compare by time and then by track. Being strictly less also rules out a track that
        // appears twice.
        ASSERT_LT(previous, std::make_pair(e.time, track));
        previous = {e.time, track};
        seen[static_cast<std::size_t>(track)] = true;
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

// ---- The same song whatever the threads and the size of the merge table: checked against a plain model
// of the semantics (per track: FIFO note pairing, then a stable merge by time) on random files.

struct ModelEvent {
    // In file ticks, before rounding. The sort uses this, while the event itself holds music time.
    std::uint64_t tick;
    int track;
    int order;
    Ev ev;
};

struct RandomFile {
    Bytes bytes;
    std::vector<Ev> want;
};

// Writes the file and its expected events side by side from one random sequence, so the
// expectation does not come from the reader. The same seed gives the same file again.
RandomFile MakeRandomFile(std::uint32_t seed, int tracks, int eventsPerTrack) {
    std::mt19937 rng(seed);
    SmfBuilder smf;
    smf.format(1).division(120);
    std::vector<ModelEvent> model;
    for (int track = 0; track < tracks; ++track) {
        // May be 0, so tracks with nothing but an end-of-track can occur among the others.
        const int count = static_cast<int>(rng() % static_cast<unsigned>(eventsPerTrack + 1));
        // The callback adds to the model and draws from rng through references, so the model
        // relies on it running within this call, track after track.
        smf.track([&](TrackBuilder& t) {
            std::uint64_t tick = 0;
            std::map<int, std::vector<std::size_t>> open;  // (channel << 7 | key) -> model indexes, oldest first
            int order = 0;
            // Rounds k * 768 / 120 to the nearest tick: k = 1 is 6.4 and gives 6, k = 4 is 25.6
            // and gives 26.
            const auto mt = [](std::uint64_t k) { return static_cast<MUSIC_TIME>((k * 768 * 2 + 120) / 240); };
            for (int i = 0; i < count; ++i) {
                // Mostly short deltas, sometimes long ones (several VLQ bytes) and bursts at one time.
                const std::uint32_t r = rng() % 100;
                const std::uint32_t delta = r < 40 ? 0 : r < 90 ? rng() % 30 : rng() % 100000;
                tick += delta;
                // Three channels and four keys make just twelve combinations, so notes often
                // overlap on the same key and the pairing order matters.
                const int channel = static_cast<int>(rng() % 3);
                const int key = 60 + static_cast<int>(rng() % 4);
                switch (rng() % 4) {
                case 0:
                case 1: {
                    const int velocity = 1 + static_cast<int>(rng() % 127);
                    t.noteOn(delta, channel, key, velocity);
                    // The index has to be taken before the event is added, when size() is still
                    // the place it will get. Indexes stay valid as the model grows, where pointers
                    // could dangle.
                    open[channel << 7 | key].push_back(model.size());
                    model.push_back({tick, track, order++, Note(mt(tick), channel, key, velocity, 0)});
                    break;
                }
                case 2: {
                    // Both ways of ending a note are written, and the model treats them alike.
                    if (rng() % 2) t.noteOff(delta, channel, key);
                    else t.noteOn(delta, channel, key, 0);
                    auto& q = open[channel << 7 | key];
                    // A note-off with no open note changes nothing in the model, but its delta has
                    // already moved the tick on.
                    if (!q.empty()) {
                        // The duration is the difference of the two rounded times, not the rounded
                        // difference. A note from tick 1 to 4 lasts 26 - 6 = 20, although three
                        // ticks alone would round to 19.
                        model[q.front()].ev.duration = mt(tick) - model[q.front()].ev.time;
                        q.erase(q.begin());
                    }
                    break;
                }
                default:
                    t.control(delta, channel, 7, key);
                    model.push_back({tick, track, order++, Chan(mt(tick), 0xB0 | channel, 7, key)});
                    break;
                }
            }
            t.endOfTrack();
            // Notes still open end where their own track does, at the tick of its last event.
            for (auto& [k, q] : open)
                for (const std::size_t m : q) model[m].ev.duration = mt(tick) - model[m].ev.time;
        });
    }
    // The stable sort keeps events of one track at one tick in the order they were added, which is
    // file order. Sorting by tick agrees with music time because a tick is 6.4 there, so different
    // ticks do not round to the same value.
    std::stable_sort(model.begin(), model.end(), [](const ModelEvent& a, const ModelEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    RandomFile out{smf.bytes(), {}};
    for (const auto& m : model) out.want.push_back(m.ev);
    return out;
}

struct WayCase {
    const char* name;
    // The thread count comes first, then the bucket budget of the merge table.
    SmfReadOptions options;
};

class ReadAnyWay : public ::testing::TestWithParam<WayCase> {};

TEST_P(ReadAnyWay, BuildsTheSongOfTheModel) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        // Seeds 4, 8 and 12 give a single track, the others from 7 to 57. That stays below the 64
        // threads of one of the cases.
        const RandomFile file = MakeRandomFile(seed, seed % 4 == 0 ? 1 : static_cast<int>(2 + seed * 5), 400);
        SongDataPtr song;
        ASSERT_EQ(ReadSmf(file.bytes.data(), file.bytes.size(), &song, GetParam().options), S_OK);
        // Compares the whole list in order, so a merge that only reorders events of equal time
        // fails as well.
        ASSERT_EQ(EventsOf(*song), file.want) << "seed " << seed;
        EXPECT_EQ(loadertest::SongProblem(*song), "");
    }
}

// The budgets of 7 and 1 are no larger than the track count of any file here with several tracks,
// so the table starts out tight.
INSTANTIATE_TEST_SUITE_P(Smf, ReadAnyWay, ::testing::Values(
    WayCase{"OneThread", {1, 0}},
    WayCase{"FourThreads", {4, 0}},
    WayCase{"MoreThreadsThanTracks", {64, 0}},
    WayCase{"TinyTableManyWidenings", {3, 7}},
    WayCase{"OneBucketPerTrack", {2, 1}}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(ReadAnyWay, LargeFileIsTheSameSongEveryWay) {
    // Large enough for buckets sorted in several radix rounds, threads sharing the tracks, and (with a
    // one-bucket table) a bucket too large for the radix scratch.
    const RandomFile file = MakeRandomFile(99, 40, 20000);
    // The last budget, 40 * 4, is four buckets for each of the 40 tracks. The first entry is the
    // single-threaded run. All are compared with the model, not with one another.
    for (const SmfReadOptions options : {SmfReadOptions{1, 0}, SmfReadOptions{8, 0}, SmfReadOptions{8, 1}, SmfReadOptions{3, 40 * 4}}) {
        SongDataPtr song;
        ASSERT_EQ(ReadSmf(file.bytes.data(), file.bytes.size(), &song, options), S_OK);
        EXPECT_EQ(EventsOf(*song), file.want) << options.threads << " threads, table " << options.bucketBudget;
    }
}

TEST(ReadAnyWay, LoadsOnTwoThreadsAtOnceAreBothRight) {
    // One load gets the program's worker threads, the other starts its own.
    const RandomFile file = MakeRandomFile(5, 30, 20000);
    // Sized before the threads start, so the elements do not move while each thread writes to its
    // own. The file is shared but only read.
    std::vector<SongDataPtr> songs(2);
    std::vector<std::thread> loaders;
    for (auto& song : songs) {
        // The result code is dropped here. A load that fails shows up below as a null song.
        loaders.emplace_back([&file, &song] { (void)ReadSmf(file.bytes.data(), file.bytes.size(), &song, {4, 0}); });
    }
    // The songs may be looked at only after both threads have been joined.
    for (auto& t : loaders) t.join();
    for (const auto& song : songs) {
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(EventsOf(*song), file.want);
    }
}

TEST(SongSecondsOf, FollowsTheMapPieceByPiece) {
    SongData song;
    // A map set by hand with no events: the time depends on the map alone. The pieces last 0.5 and
    // 1 second, and the last has no end.
    song.tempoMap = {{0, 500000}, {768, 1000000}, {1536, 250000}};
    EXPECT_DOUBLE_EQ(SongSeconds(song, 0), 0.0);
    EXPECT_DOUBLE_EQ(SongSeconds(song, 384), 0.25);
    EXPECT_DOUBLE_EQ(SongSeconds(song, 768), 0.5);
    // Half of the second piece: 0.5 + 384 / 768 * 1.0.
    EXPECT_DOUBLE_EQ(SongSeconds(song, 1152), 1.0);
    EXPECT_DOUBLE_EQ(SongSeconds(song, 1536), 1.5);
    // Past the last point its tempo simply goes on: 1.5 seconds plus four quarter notes of 0.25.
    EXPECT_DOUBLE_EQ(SongSeconds(song, 1536 + 768 * 4), 2.5);
}

}  // namespace
}  // namespace dmusic::engine
