// The image as a whole: its form, the title and track rules, the file types, damaged files and the
// expansion budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "rcpcv/RcpConverter.h"
#include "rcpcv/RcpReader.h"
#include "rcpcv/RcpToSmf.h"
#include "tests/rcpcv/Describe.h"
#include "tests/rcpcv/RcpBuilder.h"
#include "tests/rcpcv/SmfRead.h"

namespace {

using rcptest::Bytes;
using rcptest::Layout;
using rcptest::RcpBuilder;
using rcptest::RcpTrackBuilder;

// Converts and parses in one step. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the caller gets an empty SmfRead and runs on, so
// tests check sizes before they index.
rcptest::SmfRead Image(const Bytes& file) {
    const auto converted = rcpcv::ConvertBytes(file);
    EXPECT_TRUE(converted.ok) << converted.error;
    std::string why;
    const auto smf = rcptest::ReadSmfImage(converted.image, &why);
    EXPECT_TRUE(smf.has_value()) << why;
    return smf.value_or(rcptest::SmfRead{});
}

// Gives "none" for a track that is missing or empty, so a comparison fails with a readable text
// instead of reading out of range.
std::string FirstEvent(const rcptest::SmfRead& smf, std::size_t track) {
    if (track >= smf.tracks.size() || smf.tracks[track].empty()) return "none";
    return rcptest::Describe(smf.tracks[track].front());
}

// Counts over all tracks, leaving out note-ons with velocity 0, which end notes.
std::size_t NoteOns(const rcptest::SmfRead& smf) {
    std::size_t n = 0;
    for (const auto& t : smf.tracks) {
        n += static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](const auto& e) {
            return (e.status & 0xF0) == 0x90 && e.data[1] != 0;
        }));
    }
    return n;
}

TEST(Image, IsFormatOneAtTheFileTimebase) {
    for (const Layout layout : {Layout::Rcp, Layout::G36}) {
        const auto smf = Image(RcpBuilder(layout).timebase(480).track([](auto& tb) { tb.note(60, 480, 240, 100); }).bytes());
        EXPECT_EQ(smf.format, 1);
        EXPECT_EQ(smf.division, 480);
        ASSERT_EQ(smf.tracks.size(), 2U);
        // The gate of 240 sets the note-off, not the step of 480, which sets when the next record
        // begins.
        EXPECT_EQ(rcptest::Describe(smf.tracks[1]), (std::vector<std::string>{"0 on c1 60 100", "240 off c1 60"}));
    }
}

TEST(Image, HeaderDefaultsStandInForZeroAndInvalidValues) {
    // Timebase 0 plays at 48, tempo 0 at 120, a beat denominator that is no power of two as quarters.
    const auto smf = Image(RcpBuilder().timebase(0).tempo(0).beat(0, 3).track([](auto& tb) { tb.note(60, 48, 24, 100); }).bytes());
    EXPECT_EQ(smf.division, 48);
    // 500000 is 60000000 / 120. In the time event the denominator is a power of two, so "4 2"
    // means 4/4; the numerator 0 has become 4 as well.
    EXPECT_EQ(rcptest::Describe(smf.tracks[0]),
              (std::vector<std::string>{"0 name Test song", "0 tempo 500000", "0 time 4 2 24 8", "0 key 0 0"}));
}

TEST(Image, TitleIsCutAt127BytesWithoutSplittingACharacter) {
    struct Case {
        const char* name;
        std::string title;
        std::string want;
    };
    // With 126 bytes in front, a two-byte character would take bytes 127 and 128 and straddle the
    // limit, so it goes as a whole. With 125 in front it ends exactly at 127 and stays, and the B
    // after it is dropped.
    const std::string a126(126, 'A');
    const Case cases[] = {
        {"AsciiCutAt127", std::string(127, 'A') + "B", std::string(127, 'A')},
        {"DoubleByteCharacterAcrossTheLimitIsLeftOut", a126 + "\x82\xA0", a126},
        {"DoubleByteCharacterBeforeTheLimitStays", std::string(125, 'A') + "\x82\xA0" + "B", std::string(125, 'A') + "\x82\xA0"},
        {"TrailingSpacesGoLeadingStay", "  Song  ", "  Song"},
        {"EndsAtNul", std::string("Song\0Rest", 9), "Song"},
    };
    for (const Case& c : cases) {
        // The 6-byte layout is needed here: its title field is 128 bytes wide, while the 64 bytes
        // of the 4-byte layout could not reach the limit.
        const auto smf = Image(RcpBuilder(Layout::G36).title(c.title).track([](auto& tb) { tb.note(60, 48, 24, 100); }).bytes());
        ASSERT_FALSE(smf.tracks.empty()) << c.name;
        const auto& first = smf.tracks[0].front();
        EXPECT_EQ(first.metaType, 0x03) << c.name;
        EXPECT_EQ(std::string(first.data.begin(), first.data.end()), c.want) << c.name;
    }
}

TEST(Image, EndOfTrackComesAfterTrailingRests) {
    const auto smf = Image(RcpBuilder().track([](auto& tb) { tb.note(60, 48, 24, 100).rest(96); }).bytes());
    ASSERT_EQ(smf.endTicks.size(), 2U);
    // The note's step of 48 and the rest of 96 put the end at 144, long after the note-off at 24.
    // The conductor track ends at the same tick.
    EXPECT_EQ(smf.endTicks[1], 144U);
    EXPECT_EQ(smf.endTicks[0], 144U);
}

TEST(Image, EndOfTrackWaitsForANoteThatOutlastsTheTrack) {
    const auto smf = Image(RcpBuilder().track([](auto& tb) { tb.note(60, 24, 200, 100); }).bytes());
    ASSERT_EQ(smf.endTicks.size(), 2U);
    // The next record would start at tick 24, but the gate holds the note until 200, and a track
    // must not end before its last note-off.
    EXPECT_EQ(smf.endTicks[1], 200U);
    EXPECT_EQ(smf.endTicks[0], 200U);
}

TEST(Image, OneTrackPerSoundingTrackAndTheSongLastsUntilTheLongestEnds) {
    const auto smf = Image(RcpBuilder()
                               .track([](auto& tb) { tb.channel(0).comment("Lead").note(60, 48, 24, 100); })
                               .track([](auto& tb) { tb.channel(1).rest(240).rest(240); })       // sounds nothing
                               .track([](auto& tb) { tb.channel(0xFF).note(62, 48, 24, 100); })  // channel off
                               .track([](auto& tb) { tb.channel(2).mute(1).note(63, 48, 24, 100); })
                               .track([](auto& tb) { tb.channel(40).note(64, 48, 24, 100); })    // no such channel
                               .track([](auto& tb) { tb.channel(3).comment("Bass").note(36, 48, 24, 100); })
                               .bytes());
    // The conductor, Lead and Bass. The silent, switched-off, muted and out-of-range tracks get no
    // track in the image.
    ASSERT_EQ(smf.tracks.size(), 3U);
    EXPECT_EQ(FirstEvent(smf, 1), "0 name Lead");
    EXPECT_EQ(FirstEvent(smf, 2), "0 name Bass");
    // The two rests of the silent track add up to 480, while the sounding tracks end at 48: a
    // track left out of the image still counts towards the song's length.
    EXPECT_EQ(smf.endTicks[0], 480U);
}

TEST(Image, SongWithoutTracksIsTheConductorAlone) {
    // The header declares 18 tracks, but without padding no track data follows it, so the reader
    // meets the end of the file at once.
    const auto smf = Image(RcpBuilder().padTracks(false).declaredTracks(18).bytes());
    ASSERT_EQ(smf.tracks.size(), 1U);
    EXPECT_EQ(FirstEvent(smf, 0), "0 name Test song");
}

TEST(FileType, IsToldByTheHeaderAndItsTrackCount) {
    struct Case {
        const char* name;
        Layout layout;
        std::uint32_t declared;
        rcpcv::FileType want;
    };
    const Case cases[] = {
        {"Rcp18", Layout::Rcp, 18, rcpcv::FileType::Rcp},
        {"RcpCountZeroMeans18", Layout::Rcp, 0, rcpcv::FileType::Rcp},
        {"R36", Layout::Rcp, 36, rcpcv::FileType::R36},
        {"G36", Layout::G36, 36, rcpcv::FileType::G36},
        {"G18", Layout::G36, 18, rcpcv::FileType::G18},
    };
    for (const Case& c : cases) {
        // declaredTracks changes the header field alone; the builder still pads to 18 tracks in
        // the 4-byte layout and 36 in the other. The R36 case therefore holds 18 tracks, and its
        // type follows from the declared count.
        const auto converted = rcpcv::ConvertBytes(RcpBuilder(c.layout).declaredTracks(c.declared).bytes());
        ASSERT_TRUE(converted.ok) << c.name << ": " << converted.error;
        EXPECT_EQ(converted.type, c.want) << c.name;
    }
}

// Damaged files: a bad header fails; damage after it gives what could be read.
struct DamageCase {
    const char* name;
    // A function rather than the bytes, so that each file is built when its test runs and not when
    // the suite is registered.
    std::function<Bytes()> file;
    bool converts;
    std::size_t notes;  // note-ons in the image when it converts
};

// GoogleTest prints a parameter through this operator; without it, failure messages would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

// Becomes part of the test's name, so case names must be unique and hold only letters, digits and
// underscores.
std::string CaseName(const ::testing::TestParamInfo<DamageCase>& param) { return param.param.name; }

// Padding is off so that the file ends with this one track; otherwise cutting bytes from the end
// would damage an empty padding track and leave the notes whole.
Bytes FourNotes(Layout layout = Layout::Rcp) {
    return RcpBuilder(layout).padTracks(false).track([](auto& tb) {
        tb.note(60, 48, 24, 100).note(62, 48, 24, 100).note(64, 48, 24, 100).note(65, 48, 24, 100);
    }).bytes();
}

// The file without its last bytes.
Bytes Cut(const Bytes& b, std::size_t drop) {
    // Dropping as many bytes as there are, or more, gives an empty file instead of wrapping the
    // unsigned subtraction.
    const std::size_t keep = b.size() > drop ? b.size() - drop : 0;
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep));
}

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, FailsOrGivesWhatWasRead) {
    const DamageCase& c = GetParam();
    const auto converted = rcpcv::ConvertBytes(c.file());
    // This has to stop the test on a mismatch, as the checks below read either the error or the
    // image depending on the expected outcome.
    ASSERT_EQ(converted.ok, c.converts) << converted.error;
    if (!c.converts) {
        EXPECT_FALSE(converted.error.empty());
        return;
    }
    std::string why;
    const auto smf = rcptest::ReadSmfImage(converted.image, &why);
    ASSERT_TRUE(smf.has_value()) << why;
    EXPECT_EQ(NoteOns(*smf), c.notes);
}

// The headers are 0x586 and 0xC98 bytes long, so the two short ones stop one byte early. A
// timebase of 0x8000 fails because the top bit of the division field in a MIDI file marks SMPTE
// time, leaving 15 bits for ticks. In the 6-byte layout, cutting 7 bytes removes the track end and
// one byte of the fourth note, so three notes remain.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::Values(
    DamageCase{"NotARecomposerFile", [] { return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}; }, false, 0},
    DamageCase{"EmptyFile", [] { return Bytes{}; }, false, 0},
    DamageCase{"RcpHeaderCutShort", [] { const auto f = FourNotes(); return Bytes(f.begin(), f.begin() + 0x585); }, false, 0},
    DamageCase{"G36HeaderCutShort", [] { const auto f = FourNotes(Layout::G36); return Bytes(f.begin(), f.begin() + 0xC97); }, false, 0},
    DamageCase{"TimebaseTooLargeForTheImage", [] { return RcpBuilder().timebase(0x8000).bytes(); }, false, 0},
    DamageCase{"HeaderOnly", [] { const auto f = FourNotes(); return Bytes(f.begin(), f.begin() + 0x586); }, true, 0},
    // Four notes and the track end: cutting 5 bytes leaves three whole notes and a partial record.
    DamageCase{"TrackCutInsideARecord", [] { return Cut(FourNotes(), 5); }, true, 3},
    DamageCase{"G36TrackCutInsideARecord", [] { return Cut(FourNotes(Layout::G36), 7); }, true, 3},
    DamageCase{"TrackHeaderCutShort", [] { const auto f = FourNotes(); return Bytes(f.begin(), f.begin() + 0x586 + 20); }, true, 0},
    DamageCase{"TrackSizeSmallerThanItsHeader",
               [] { return RcpBuilder().track([](auto& tb) { tb.sizeField(8).note(60, 48, 24, 100); }).bytes(); }, true, 0},
    DamageCase{"TrackSizePastTheEndOfTheFile",
               [] { return RcpBuilder().padTracks(false).track([](auto& tb) { tb.sizeField(0xFFFC).note(60, 48, 24, 100); }).bytes(); }, true, 1},
    DamageCase{"G36TrackSizeOfFourGigabytes",
               [] { return RcpBuilder(Layout::G36).padTracks(false).track([](auto& tb) { tb.sizeField(0xFFFFFFF0).note(60, 48, 24, 100); }).bytes(); }, true, 1},
    DamageCase{"MoreTracksDeclaredThanThereAre",
               [] { return RcpBuilder().padTracks(false).declaredTracks(200).track([](auto& tb) { tb.note(60, 48, 24, 100); }).bytes(); }, true, 1},
    DamageCase{"EveryRecordASameMeasureToItself", [] {
                   return RcpBuilder().track([](auto& tb) {
                       // Record i points at its own offset: 44 for the first, 48 for the second,
                       // and so on. The reader has to get past all 64 to reach the note, which
                       // sounds once.
                       for (std::size_t i = 0; i < 64; ++i) tb.sameMeasure(static_cast<std::uint32_t>(i), tb.offsetOf(i));
                       tb.note(60, 48, 24, 100);
                   }).bytes();
               }, true, 1},
    DamageCase{"SameMeasuresReferringToEachOther", [] {
                   return RcpBuilder().track([](auto& tb) {
                       // The note is record 0, so the two references are records 1 and 2, at
                       // offsets 48 and 52, each pointing at the other. Following them must end
                       // without repeating the note.
                       tb.note(60, 48, 24, 100).sameMeasure(2, tb.offsetOf(2)).sameMeasure(1, tb.offsetOf(1)).measureEnd();
                   }).bytes();
               }, true, 1}),
    CaseName);

// The budget: runaway loops end, in bounded time, memory and length.
rcpcv::RcpSong Read(const Bytes& file) {
    // Reading is kept apart from converting so that the tests can hand ConvertSong their own
    // Limits.
    const auto read = rcpcv::ReadRcp(file);
    EXPECT_TRUE(read.ok) << read.error;
    return read.song;
}

// Wraps the body's records in depth loops, all ending with the same count, so the body plays count
// to the power of depth times: 254 at depth 2 makes 64516 passes. A count of 0 makes the loops
// infinite.
Bytes NestedLoops(int depth, std::uint32_t count, std::function<void(RcpTrackBuilder&)> body) {
    return RcpBuilder().track([&](auto& tb) {
        for (int i = 0; i < depth; ++i) tb.loopStart();
        body(tb);
        for (int i = 0; i < depth; ++i) tb.loopEnd(count);
    }).bytes();
}

TEST(Budget, EventsEndARunawaySong) {
    const Bytes file = NestedLoops(16, 254, [](auto& tb) { tb.note(60, 1, 1, 100); });
    const rcpcv::RcpSong song = Read(file);
    rcpcv::Limits limits;
    limits.maxEvents = 1000;
    const auto conversion = rcpcv::ConvertSong(song, limits);
    EXPECT_TRUE(conversion.cut);
    const auto smf = rcptest::ReadSmfImage(conversion.image);
    ASSERT_TRUE(smf.has_value());
    std::size_t events = 0;
    for (const auto& t : smf->tracks) events += t.size();
    EXPECT_LE(events, 1000U + 8U);  // the conductor's opening and the track names come on top
    // Each note takes two events, on and off, so 1000 events hold about 500 notes. The lower bound
    // shows that the cut came from the budget and not from an early stop.
    EXPECT_GE(NoteOns(*smf), 400U);
}

TEST(Budget, StepsEndLoopsThatSoundNothing) {
    // A comment record adds no events and no time, so neither the event limit nor the length limit
    // could end these loops; the count of steps has to.
    const Bytes file = NestedLoops(16, 254, [](auto& tb) { tb.record(0xF6, 0, 0x20, 0x20); });
    rcpcv::Limits limits;
    limits.maxSteps = 100'000;
    const auto conversion = rcpcv::ConvertSong(Read(file), limits);
    EXPECT_TRUE(conversion.cut);
    EXPECT_TRUE(rcptest::ReadSmfImage(conversion.image).has_value());
}

TEST(Budget, SongEndsAfterTwoHoursOfMusic) {
    // 254^2 passes of a whole note at 120 quarters a minute would last about 36 hours.
    const Bytes file = NestedLoops(2, 254, [](auto& tb) { tb.note(60, 192, 96, 100); });
    // No limits are passed, so this checks the default ones.
    const auto conversion = rcpcv::ConvertSong(Read(file));
    EXPECT_TRUE(conversion.cut);
    const auto smf = rcptest::ReadSmfImage(conversion.image);
    ASSERT_TRUE(smf.has_value());
    const std::uint32_t twoHours = 2 * 60 * 60 * 2 * 48;  // seconds * quarters a second * ticks a quarter
    EXPECT_GE(smf->endTicks[0], twoHours);
    // The song may run over by one whole note of 192 ticks, the one being played when the limit is
    // reached.
    EXPECT_LE(smf->endTicks[0], twoHours + 192);
}

TEST(Budget, TempoChangesCountTowardsTheTwoHours) {
    // At four times the tempo the same two hours hold four times the ticks.
    const Bytes file = RcpBuilder().track([](auto& tb) {
        // The tempo record scales by p1 / 64, so 255 gives 120 * 255 / 64 = 478.125 quarters a
        // minute, slightly under four times. The loops hold 254 * 254 * 192 = 12387072 ticks,
        // enough to run into the limit.
        tb.record(0xE7, 0, 255, 0).loopStart().loopStart().note(60, 192, 96, 100).loopEnd(254).loopEnd(254);
    }).bytes();
    const auto conversion = rcpcv::ConvertSong(Read(file));
    const auto smf = rcptest::ReadSmfImage(conversion.image);
    ASSERT_TRUE(smf.has_value());
    const double ticks = 2.0 * 60 * 60 * (120.0 * 255 / 64 / 60) * 48;
    // The expected end is 2754000 ticks; the tolerance of 200 leaves room for the last note of
    // 192.
    EXPECT_NEAR(smf->endTicks[0], ticks, 200);
}

TEST(Budget, InfiniteLoopsNestedSixteenDeepFinish) {
    // Every level infinite: each plays twice, 2^16 passes in all, within the default budget.
    const Bytes file = NestedLoops(16, 0, [](auto& tb) { tb.note(60, 0, 1, 100).record(0xEB, 0, 7, 100); });
    // The note has step 0, so all 65536 passes fall on the same tick and the length limit cannot
    // shorten the work. The test asks for a readable image and leaves open whether it was cut.
    const auto conversion = rcpcv::ConvertBytes(file);
    ASSERT_TRUE(conversion.ok);
    EXPECT_TRUE(rcptest::ReadSmfImage(conversion.image).has_value());
}

}  // namespace
