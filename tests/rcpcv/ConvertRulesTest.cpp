// The conversion's rules, one table row each: a small file built from the documented layout, and the
// events the image must hold on one of its tracks (track 0 is the conductor, 1 the first that sounds).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rcpcv/RcpConverter.h"
#include "tests/rcpcv/Describe.h"
#include "tests/rcpcv/RcpBuilder.h"
#include "tests/rcpcv/SmfRead.h"

namespace {

using rcptest::Bytes;
using rcptest::Layout;
using rcptest::RcpBuilder;
using rcptest::RcpTrackBuilder;
using Strings = std::vector<std::string>;

// One row of a table: how to build the input, which image track to look at, and the full list of
// events expected there.
struct RuleCase {
    const char* name;
    // A function rather than finished bytes, so the file is built when the case runs and not while
    // the tables are set up before main.
    std::function<Bytes()> file;
    std::size_t track;
    Strings want;
};

// GoogleTest finds this through the type's namespace and prints the case name in failures; without
// it the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const RuleCase& c) { return os << c.name; }

// GoogleTest needs these names to be unique within a suite and made of letters, digits and
// underscores, so a new row's name must keep to that.
std::string CaseName(const ::testing::TestParamInfo<RuleCase>& param) { return param.param.name; }

// One track on channel 1 in the given layout.
std::function<Bytes()> OneTrack(Layout layout, std::function<void(RcpTrackBuilder&)> build,
                                std::function<void(RcpBuilder&)> song = {}) {
    // Captured by copy, because the returned function runs long after the parameters of OneTrack
    // are gone.
    return [=] {
        RcpBuilder b(layout);
        // Most cases leave the song settings at the builder's defaults; calling an empty
        // std::function would throw.
        if (song) song(b);
        b.track([&](RcpTrackBuilder& tb) {
            // Set before the case's own records, so a case can still choose another channel.
            // Channel 0 here shows as c1 in the expected text.
            tb.channel(0);
            build(tb);
        });
        return b.bytes();
    };
}

std::function<Bytes()> Rcp(std::function<void(RcpTrackBuilder&)> build, std::function<void(RcpBuilder&)> song = {}) {
    return OneTrack(Layout::Rcp, std::move(build), std::move(song));
}

std::function<Bytes()> G36(std::function<void(RcpTrackBuilder&)> build, std::function<void(RcpBuilder&)> song = {}) {
    return OneTrack(Layout::G36, std::move(build), std::move(song));
}

// Channel, meta and exclusive events of one image track, track names left out unless asked for.
Strings EventsOf(const Bytes& file, std::size_t track) {
    const auto converted = rcpcv::ConvertBytes(file);
    // Failures come back as a one-line list, which matches no expected list, so the mismatch
    // printed by the test carries the reason.
    if (!converted.ok) return {"conversion failed: " + converted.error};
    std::string why;
    const auto smf = rcptest::ReadSmfImage(converted.image, &why);
    if (!smf) return {"image does not parse: " + why};
    if (track >= smf->tracks.size()) return {"no track " + std::to_string(track)};
    return rcptest::Describe(smf->tracks[track]);
}

// Holds no state of its own; the tables below supply the parameters, and each row becomes a
// separate test.
class ConversionRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ConversionRule, ImageHoldsTheExpectedEvents) {
    const RuleCase& c = GetParam();
    // The lists must match completely and in order, so an extra event fails as surely as a missing
    // one. Order matters within a tick too: a note of step 48 and gate 48 followed by the same key
    // gives its off at 48 before the new on. With gate 60 the first note is still sounding when
    // the key returns, so the two join: one on at 0, one off at 48 + 24 = 72.
    EXPECT_EQ(EventsOf(c.file(), c.track), c.want);
}

// The 4-byte layout: records are (command, step, p1, p2); a note is (key, step, gate, velocity).
INSTANTIATE_TEST_SUITE_P(Notes, ConversionRule, ::testing::Values(
    RuleCase{"NoteTakesStepGateAndVelocity", Rcp([](auto& tb) { tb.note(60, 48, 24, 100).note(62, 48, 30, 90); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 90", "78 off c1 62"}},
    RuleCase{"GateZeroIsARest", Rcp([](auto& tb) { tb.note(60, 48, 0, 100).note(62, 48, 24, 100); }), 1,
             {"48 on c1 62 100", "72 off c1 62"}},
    RuleCase{"VelocityZeroIsARest", Rcp([](auto& tb) { tb.note(60, 48, 24, 0).note(62, 48, 24, 100); }), 1,
             {"48 on c1 62 100", "72 off c1 62"}},
    RuleCase{"VelocityAbove127IsClamped", Rcp([](auto& tb) { tb.note(60, 48, 24, 200); }), 1,
             {"0 on c1 60 127", "24 off c1 60"}},
    RuleCase{"TieJoinsSamePitchNotes", Rcp([](auto& tb) { tb.note(60, 48, 60, 100).note(60, 48, 24, 90); }), 1,
             {"0 on c1 60 100", "72 off c1 60"}},
    RuleCase{"SamePitchStruckAtItsEndIsStruckAgain", Rcp([](auto& tb) { tb.note(62, 48, 48, 100).note(62, 48, 24, 100); }), 1,
             {"0 on c1 62 100", "48 off c1 62", "48 on c1 62 100", "72 off c1 62"}},
    RuleCase{"TieDoesNotJoinOtherPitches", Rcp([](auto& tb) { tb.note(60, 24, 48, 100).note(64, 24, 24, 100); }), 1,
             {"0 on c1 60 100", "24 on c1 64 100", "48 off c1 60", "48 off c1 64"}},
    RuleCase{"ChordOfStepZeroNotes", Rcp([](auto& tb) { tb.note(60, 0, 24, 100).note(64, 0, 24, 100).note(67, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "0 on c1 64 100", "0 on c1 67 100", "24 off c1 60", "24 off c1 64", "24 off c1 67"}}),
    CaseName);

// Checks which records move the clock. Commands from 0xF0 up carry 48 or 1 in the step byte, yet
// the second note still falls at 24, the step of the first. Below 0xF0 the steps add up: 10 + 5 +
// 3 puts the note at 18. The step bias is a signed byte, so 0xF6 is -10: a note from -10 to 14 is
// cut to 0 to 14, and the next starts at 48 - 10 = 38. One of gate 5 ends at -5 and is dropped,
// but its step of 8 still counts, so the following note runs from -2 to 22.
INSTANTIATE_TEST_SUITE_P(Time, ConversionRule, ::testing::Values(
    RuleCase{"CommandsFromF0TakeNoTime",
             Rcp([](auto& tb) { tb.record(0xF9, 48, 0, 0).note(60, 24, 12, 100).record(0xF8, 1, 0, 0).record(0xF5, 48, 0, 0)
                                  .record(0xF7, 48, 0, 0).note(61, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 61 100", "36 off c1 61"}},
    RuleCase{"CommandsBelowF0TakeTheirStep",
             Rcp([](auto& tb) { tb.record(0xEB, 10, 7, 100).record(0x85, 5, 0, 0).record(0xE5, 3, 0, 0).note(60, 48, 24, 100); }), 1,
             {"0 cc c1 7 100", "18 on c1 60 100", "42 off c1 60"}},
    RuleCase{"TrackEndEndsTheTrack", Rcp([](auto& tb) { tb.note(60, 48, 24, 100).trackEnd().note(62, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60"}},
    RuleCase{"TrackWithoutTrackEndEndsWithItsData", Rcp([](auto& tb) { tb.note(60, 48, 24, 100).noTrackEnd(); }), 1,
             {"0 on c1 60 100", "24 off c1 60"}},
    RuleCase{"StepBiasDelaysTheTrack", Rcp([](auto& tb) { tb.stepBias(10).note(60, 48, 24, 100); }), 1,
             {"10 on c1 60 100", "34 off c1 60"}},
    RuleCase{"NegativeStepBiasKeepsWhatFallsAfterTheStart",
             Rcp([](auto& tb) { tb.stepBias(0xF6).note(70, 48, 24, 100).note(71, 48, 24, 100); }), 1,
             {"0 on c1 70 100", "14 off c1 70", "38 on c1 71 100", "62 off c1 71"}},
    RuleCase{"NoteWhollyBeforeTheStartIsDropped",
             Rcp([](auto& tb) { tb.stepBias(0xF6).note(70, 8, 5, 100).note(71, 48, 24, 100); }), 1,
             {"0 on c1 71 100", "22 off c1 71"}}),
    CaseName);

// The count gives all passes, the first included: 3 means ticks 0, 24 and 48, with the next note
// at 72. In the nested case an outer pass lasts 24 + 2 x 12 = 48 ticks, so the second begins at 48
// and the inner loop starts afresh within it. Counts 0 and 255 stand for an endless loop, which a
// file of finite length cannot hold, so both are cut to two passes. An end with no open start
// takes no time and changes nothing.
INSTANTIATE_TEST_SUITE_P(Loops, ConversionRule, ::testing::Values(
    RuleCase{"LoopCountIsTheNumberOfPasses",
             Rcp([](auto& tb) { tb.loopStart().note(60, 24, 12, 100).loopEnd(3).note(62, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 60 100", "36 off c1 60", "48 on c1 60 100", "60 off c1 60",
              "72 on c1 62 100", "84 off c1 62"}},
    RuleCase{"LoopsNest",
             Rcp([](auto& tb) { tb.loopStart().note(60, 24, 12, 100).loopStart().note(64, 12, 6, 100).loopEnd(2).loopEnd(2); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 64 100", "30 off c1 64", "36 on c1 64 100", "42 off c1 64",
              "48 on c1 60 100", "60 off c1 60", "72 on c1 64 100", "78 off c1 64", "84 on c1 64 100", "90 off c1 64"}},
    RuleCase{"InfiniteLoopOfCountZeroPlaysTwice",
             Rcp([](auto& tb) { tb.loopStart().note(60, 24, 12, 100).loopEnd(0).note(62, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 60 100", "36 off c1 60", "48 on c1 62 100", "60 off c1 62"}},
    RuleCase{"InfiniteLoopOfCount255PlaysTwice",
             Rcp([](auto& tb) { tb.loopStart().note(60, 24, 12, 100).loopEnd(255).note(62, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 60 100", "36 off c1 60", "48 on c1 62 100", "60 off c1 62"}},
    RuleCase{"LoopEndWithoutStartIsPassedOver",
             Rcp([](auto& tb) { tb.note(60, 24, 12, 100).loopEnd(3).note(62, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 62 100", "36 off c1 62"}},
    RuleCase{"LoopsDeeperThanSixteenLevelsAreNotRepeated",
             Rcp([](auto& tb) {
                 // One start more than the sixteen levels that are kept.
                 for (int i = 0; i < 17; ++i) tb.loopStart();
                 // This end belongs to the seventeenth start, so its count of 3 is ignored and the
                 // note sounds once. If it were paired with the sixteenth start instead, the note
                 // would return at 24 and 48.
                 tb.note(60, 24, 12, 100).loopEnd(3);
                 // Closes the sixteen outer loops with a single pass each, so they add no repeats
                 // to the result.
                 for (int i = 0; i < 16; ++i) tb.loopEnd(1);
             }), 1,
             {"0 on c1 60 100", "12 off c1 60"}},
    RuleCase{"G36LoopCountIsInTheStepWord",
             G36([](auto& tb) { tb.loopStart().note(60, 24, 12, 100).loopEnd(2).note(62, 24, 12, 100); }), 1,
             {"0 on c1 60 100", "12 off c1 60", "24 on c1 60 100", "36 off c1 60", "48 on c1 62 100", "60 off c1 62"}}),
    CaseName);

// Records: 0 note 60, 1 measure end, 2 note 62, 3 measure end, then the case's own.
std::function<Bytes()> TwoMeasuresThen(std::function<void(RcpTrackBuilder&)> more, Layout layout = Layout::Rcp) {
    // The function passed in is copied along with the layout, since the result is called later.
    return OneTrack(layout, [=](RcpTrackBuilder& tb) {
        // The measures last 48 ticks each and measure ends take no time, so the case's own records
        // begin at tick 96. Their first record has index 4, which the offsetOf calls in the table
        // rely on.
        tb.note(60, 48, 24, 100).measureEnd().note(62, 48, 24, 100).measureEnd();
        more(tb);
    });
}

// With the 4-byte layout the offset decides and the measure number is the fallback: number 0 with
// the offset of record 2 plays note 62, not 60. Offset 0xFFFC lies outside the track, so number 1,
// counted from zero, leads to note 62 again; number 900 has no measure, and note 64 follows at
// once at 96. A target that is itself a same-measure record is followed further, so the chain
// reaches record 2 through record 4. A record pointing at itself must end rather than hang, and
// takes no time.
INSTANTIATE_TEST_SUITE_P(SameMeasure, ConversionRule, ::testing::Values(
    RuleCase{"SameMeasurePlaysTheMeasureAtItsOffset",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(0, tb.offsetOf(0)).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 60 100", "120 off c1 60",
              "144 on c1 64 100", "168 off c1 64"}},
    RuleCase{"SameMeasureFollowsTheOffsetOverTheMeasureNumber",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(0, tb.offsetOf(2)).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 62 100", "120 off c1 62",
              "144 on c1 64 100", "168 off c1 64"}},
    RuleCase{"SameMeasureChainIsFollowed",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(1, tb.offsetOf(2)).sameMeasure(2, tb.offsetOf(4)).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 62 100", "120 off c1 62",
              "144 on c1 62 100", "168 off c1 62", "192 on c1 64 100", "216 off c1 64"}},
    RuleCase{"SameMeasureCycleEndsAsAnEmptyMeasure",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(2, tb.offsetOf(4)).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 64 100", "120 off c1 64"}},
    RuleCase{"SameMeasureOffsetOutsideTheTrackFallsBackToTheMeasureNumber",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(1, 0xFFFC).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 62 100", "120 off c1 62",
              "144 on c1 64 100", "168 off c1 64"}},
    RuleCase{"SameMeasureWithNoValidTargetPlaysNothing",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(900, 0xFFFC).note(64, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 64 100", "120 off c1 64"}},
    // Records: 0 note 60, 1 measure end, 2 same measure (to 5), 3 note 64, 4 track end, 5 note 62, 6 track end.
    RuleCase{"TrackEndInsideAReplayedMeasureEndsOnlyTheMeasure",
             Rcp([](auto& tb) { tb.note(60, 48, 24, 100).measureEnd().sameMeasure(9, tb.offsetOf(5)).note(64, 48, 24, 100)
                                  .trackEnd().note(62, 48, 24, 100); }), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 64 100", "120 off c1 64"}},
    RuleCase{"G36SameMeasureFindsTheMeasureByNumber",
             TwoMeasuresThen([](auto& tb) { tb.sameMeasure(1, 0).note(64, 48, 24, 100); }, Layout::G36), 1,
             {"0 on c1 60 100", "24 off c1 60", "48 on c1 62 100", "72 off c1 62", "96 on c1 62 100", "120 off c1 62",
              "144 on c1 64 100", "168 off c1 64"}}),
    CaseName);

// The low seven bits of the key bias are signed: 0x7E is 126 - 128 = -2, so 60 becomes 58. The
// song's play bias is added on top, 60 + 2 + 3 = 65, unless bit 7 is set, as in 0x82: there only
// the 2 counts and 36 becomes 38, not 41. A rhythm track stays at 36 too. Keys pushed past 127 are
// dropped, not clamped: 100 + 63 = 163 is lost, though its step still passes, so 20 + 63 = 83
// sounds at 48.
INSTANTIATE_TEST_SUITE_P(Bias, ConversionRule, ::testing::Values(
    RuleCase{"KeyBiasTransposesUp", Rcp([](auto& tb) { tb.keyBias(5).note(60, 48, 24, 100); }), 1,
             {"0 on c1 65 100", "24 off c1 65"}},
    RuleCase{"KeyBiasIsSignedSevenBits", Rcp([](auto& tb) { tb.keyBias(0x7E).note(60, 48, 24, 100); }), 1,
             {"0 on c1 58 100", "24 off c1 58"}},
    RuleCase{"PlayBiasTransposesTheSong", Rcp([](auto& tb) { tb.keyBias(2).note(60, 48, 24, 100); }, [](auto& s) { s.playBias(3); }), 1,
             {"0 on c1 65 100", "24 off c1 65"}},
    RuleCase{"PlayBiasLeavesTracksMarkedInTheirKeyBias",
             Rcp([](auto& tb) { tb.keyBias(0x82).note(36, 48, 1, 100); }, [](auto& s) { s.playBias(3); }), 1,
             {"0 on c1 38 100", "1 off c1 38"}},
    RuleCase{"PlayBiasLeavesRhythmTracksAlone",
             Rcp([](auto& tb) { tb.rhythm(0x80).note(36, 48, 1, 100); }, [](auto& s) { s.playBias(-3); }), 1,
             {"0 on c1 36 100", "1 off c1 36"}},
    RuleCase{"NoteMovedOutOfRangeIsDropped", Rcp([](auto& tb) { tb.keyBias(0x3F).note(100, 48, 24, 100).note(20, 48, 24, 100); }), 1,
             {"48 on c1 83 100", "72 off c1 83"}},
    RuleCase{"PolyPressureFollowsTheTransposedKey", Rcp([](auto& tb) { tb.keyBias(2).record(0xED, 0, 60, 5); }), 1,
             {"0 poly c1 62 5"}}),
    CaseName);

// Channel numbers have two bases. The builder's channel() counts from 0, so 17 is the second
// channel of the second port and folds to c2. The 0xE6 record counts from 1: 5 gives c5, 20 gives
// 20 - 16 = c4, and 0 silences the track, which is why note 62 is absent. Data bytes of channel
// events are masked to seven bits, 0x87 to 7 and 0xFF to 127. A bank number must come out before
// its program change, since the program is chosen with the bank already set. In the G36 layout,
// step 300 and gate 200 show that both are wider than a 7-bit value.
INSTANTIATE_TEST_SUITE_P(Channels, ConversionRule, ::testing::Values(
    RuleCase{"ChannelChangeMovesTheTrack",
             Rcp([](auto& tb) { tb.record(0xE6, 0, 5, 0).note(60, 48, 24, 100).record(0xE6, 0, 20, 0).note(61, 48, 24, 100)
                                  .record(0xE6, 0, 0, 0).note(62, 48, 24, 100); }), 1,
             {"0 on c5 60 100", "24 off c5 60", "48 on c4 61 100", "72 off c4 61"}},
    RuleCase{"PortBChannelsFoldOntoPortA", Rcp([](auto& tb) { tb.channel(17).note(60, 48, 24, 100); }), 1,
             {"0 on c2 60 100", "24 off c2 60"}},
    RuleCase{"ProgramWithBankMsb", Rcp([](auto& tb) { tb.record(0xE2, 0, 10, 3); }), 1, {"0 cc c1 0 3", "0 prog c1 10"}},
    RuleCase{"ProgramWithBankLsb", Rcp([](auto& tb) { tb.record(0xE1, 0, 9, 4); }), 1, {"0 cc c1 32 4", "0 prog c1 9"}},
    RuleCase{"ProgramChange", Rcp([](auto& tb) { tb.record(0xEC, 0, 5, 0); }), 1, {"0 prog c1 5"}},
    RuleCase{"ControlChange", Rcp([](auto& tb) { tb.record(0xEB, 0, 7, 100); }), 1, {"0 cc c1 7 100"}},
    RuleCase{"PitchBendKeepsBothBytes", Rcp([](auto& tb) { tb.record(0xEE, 0, 0x11, 0x50); }), 1, {"0 bend c1 17 80"}},
    RuleCase{"ChannelPressure", Rcp([](auto& tb) { tb.record(0xEA, 0, 0x33, 0); }), 1, {"0 press c1 51"}},
    RuleCase{"DataBytesAreSevenBits", Rcp([](auto& tb) { tb.record(0xEB, 0, 0x87, 0xFF); }), 1, {"0 cc c1 7 127"}},
    RuleCase{"G36ControlChangeHasItsValueInTheSecondByte", G36([](auto& tb) { tb.record(0xEB, 0, 7, 100); }), 1,
             {"0 cc c1 7 100"}},
    RuleCase{"G36NoteHasWordStepAndGate", G36([](auto& tb) { tb.note(60, 300, 200, 100).note(62, 10, 5, 90); }), 1,
             {"0 on c1 60 100", "200 off c1 60", "300 on c1 62 90", "305 off c1 62"}}),
    CaseName);

// Expected bytes are listed without the leading F0. The checksum brings the sum of the address and
// data bytes to a multiple of 128: 40 + 00 + 7F + 00 is BF hex, 191, which leaves 63, so 128 - 63
// = 65, or 41 hex. In templates 0x83 starts that sum and 0x84 writes it, 0x80 and 0x81 insert the
// record's two parameters, and 0x82 the channel counted from 0. None of these codes may reach the
// image. Address and device records send nothing themselves; they set values that the next data
// record uses, so their order matters.
INSTANTIATE_TEST_SUITE_P(Exclusives, ConversionRule, ::testing::Values(
    RuleCase{"RolandParameterSendsADataSetWithItsChecksum",
             Rcp([](auto& tb) { tb.record(0xDF, 0, 0x10, 0x42).record(0xDD, 0, 0x40, 0x00).record(0xDE, 0, 0x7F, 0x00); }), 1,
             {"0 sysex 41 10 42 12 40 00 7F 00 41 F7"}},
    RuleCase{"RolandParameterStartsFromDevice10Model16",
             Rcp([](auto& tb) { tb.record(0xDE, 0, 0x05, 0x20); }), 1, {"0 sysex 41 10 16 12 00 00 05 20 5B F7"}},
    RuleCase{"UserExclusiveFillsItsTemplate",
             Rcp([](auto& tb) { tb.record(0x91, 0, 0x15, 0x20); },
                 [](auto& s) { s.userExclusive(1, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84, 0xF7}); }), 1,
             {"0 sysex 41 10 42 12 40 15 20 0B F7"}},
    RuleCase{"UserExclusiveChannelCode",
             Rcp([](auto& tb) { tb.channel(3).record(0x90, 0, 0, 0); }, [](auto& s) { s.userExclusive(0, {0x7E, 0x82, 0x09, 0x01, 0xF7}); }), 1,
             {"0 sysex 7E 03 09 01 F7"}},
    RuleCase{"TrackExclusiveTakesItsContinuationRecords",
             Rcp([](auto& tb) { tb.trackExclusive(12, 0, 0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7}).note(60, 48, 24, 100); }), 1,
             {"0 sysex 41 10 42 12 40 00 7F 00 41 F7", "12 on c1 60 100", "36 off c1 60"}},
    RuleCase{"TrackExclusiveLeavesOutALeadingF0",
             Rcp([](auto& tb) { tb.trackExclusive(0, 0, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}); }), 1,
             {"0 sysex 7E 7F 09 01 F7"}},
    RuleCase{"TrackExclusiveWithoutItsEndIsClosed",
             Rcp([](auto& tb) { tb.trackExclusive(0, 0, 0, {0x7E, 0x7F, 0x09, 0x01}).note(60, 48, 24, 100); }), 1,
             {"0 sysex 7E 7F 09 01 F7", "0 on c1 60 100", "24 off c1 60"}},
    RuleCase{"G36TrackExclusiveHasFiveBytesPerRecord",
             G36([](auto& tb) { tb.trackExclusive(0, 0x05, 0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x30, 0x80, 0x84, 0xF7}); }), 1,
             {"0 sysex 41 10 42 12 40 01 30 05 0A F7"}},
    RuleCase{"YamahaXgParameter",
             Rcp([](auto& tb) { tb.record(0xD0, 0, 0x00, 0x00).record(0xD3, 0, 0x7E, 0x00); }), 1, {"0 sysex 43 10 4C 00 00 7E 00 F7"}},
    RuleCase{"YamahaParameterToItsDevice",
             Rcp([](auto& tb) { tb.record(0xD1, 0, 0x11, 0x4C).record(0xD0, 0, 0x08, 0x01).record(0xD2, 0, 0x07, 0x40); }), 1,
             {"0 sysex 43 11 4C 08 01 07 40 F7"}},
    RuleCase{"Dx7FunctionParameter",
             Rcp([](auto& tb) { tb.channel(2).record(0xC0, 0, 0x41, 0x05); }), 1, {"0 sysex 43 12 08 41 05 F7"}}),
    CaseName);

// A tempo event holds microseconds per quarter note, 60,000,000 divided by the beats per minute:
// 150 gives 400000. A change scales the header tempo and not the current one, so 128/64 of 120
// gives 250000, and the following 32/64 gives 1000000 rather than a return to 500000. The field
// has 24 bits, hence the limit of 16777215. The time signature stores its lower number as a power
// of two, 8 as 3. In key bytes, 0x0A is two flats, 0x11 one sharp in minor and 0x13 three sharps
// in minor.
INSTANTIATE_TEST_SUITE_P(Conductor, ConversionRule, ::testing::Values(
    RuleCase{"ConductorStartsWithTitleTempoAndSignatures", Rcp([](auto& tb) { tb.note(60, 48, 24, 100); }), 0,
             {"0 name Test song", "0 tempo 500000", "0 time 4 2 24 8", "0 key 0 0"}},
    RuleCase{"HeaderTempoAndSignatures", Rcp([](auto& tb) { tb.note(60, 48, 24, 100); },
                                             [](auto& s) { s.title("Song  ").tempo(150).beat(3, 8).key(0x11); }), 0,
             {"0 name Song", "0 tempo 400000", "0 time 3 3 24 8", "0 key 1 1"}},
    RuleCase{"TempoChangeIsTheHeaderTempoTimesRateOver64",
             Rcp([](auto& tb) { tb.note(60, 48, 24, 100).record(0xE7, 0, 128, 0).record(0xE7, 0, 32, 0); }), 0,
             {"0 name Test song", "0 tempo 500000", "0 time 4 2 24 8", "0 key 0 0", "48 tempo 250000", "48 tempo 1000000"}},
    RuleCase{"GradualTempoChangeIsTakenAtOnce",
             Rcp([](auto& tb) { tb.note(60, 48, 24, 100).record(0xE7, 0, 32, 10).note(60, 48, 24, 100); }), 0,
             {"0 name Test song", "0 tempo 500000", "0 time 4 2 24 8", "0 key 0 0", "48 tempo 1000000"}},
    RuleCase{"TempoBeyondWhatAnEventHoldsIsClamped",
             Rcp([](auto& tb) { tb.record(0xE7, 0, 1, 0); }, [](auto& s) { s.tempo(1); }), 0,
             {"0 name Test song", "0 tempo 16777215", "0 time 4 2 24 8", "0 key 0 0", "0 tempo 16777215"}},
    RuleCase{"KeyChangeGoesToTheConductor",
             Rcp([](auto& tb) { tb.note(60, 48, 24, 100).record(0xF5, 0x0A, 0, 0).note(60, 48, 24, 100).record(0xF5, 0x13, 0, 0); }), 0,
             {"0 name Test song", "0 tempo 500000", "0 time 4 2 24 8", "0 key 0 0", "48 key -2 0", "96 key 3 1"}},
    RuleCase{"G36HeaderTempoIsAWord", G36([](auto& tb) { tb.note(60, 48, 24, 100); }, [](auto& s) { s.tempo(300); }), 0,
             {"0 name Test song", "0 tempo 200000", "0 time 4 2 24 8", "0 key 0 0"}},
    RuleCase{"TrackIsNamedByItsComment", Rcp([](auto& tb) { tb.comment("Piano   ").note(60, 48, 24, 100); }), 1,
             {"0 name Piano", "0 on c1 60 100", "24 off c1 60"}},
    RuleCase{"CommentBecomesATextEvent", Rcp([](auto& tb) { tb.textComment("Intro A").note(60, 48, 24, 100); }), 1,
             {"0 text Intro A", "0 on c1 60 100", "24 off c1 60"}},
    RuleCase{"G36CommentHasFiveBytesPerRecord", G36([](auto& tb) { tb.textComment("Second verse").note(60, 48, 24, 100); }), 1,
             {"0 text Second verse", "0 on c1 60 100", "24 off c1 60"}}),
    CaseName);

}  // namespace
