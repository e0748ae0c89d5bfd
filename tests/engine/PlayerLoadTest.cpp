// Song loading: the order of its steps and reports, the two attempts, the length rule, the bank-select
// option, the extension rule, the General MIDI System On message, and unreadable files.

#include <cstring>

#include "engine/ReportResult.h"
#include "platform/vcl/Exceptions.h"
#include "tests/engine/PlayerFixture.h"

using namespace dmusic;
using enginetest::kSuccessText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class PlayerLoad : public enginetest::PlayerTest {};

// Spells a load request the way the fake engine logs it. The tests compare whole strings, so a
// file image of 80 bytes has to appear as "Loader.GetObject(0x402,len=80)". The entry for a
// request without data ends in ",nodata" and is written out by hand where it is needed.
std::string GetObjectCall(std::size_t length) { return "Loader.GetObject(0x402,len=" + std::to_string(length) + ")"; }
// The length here belongs to the image the loader was given last, not to the one about to be
// loaded. It is 0 until a first song has been requested.
std::string ForgetCall(std::int64_t length) { return "Loader.SetObject(0x602,len=" + std::to_string(length) + ")"; }

// The expected size is the whole structure plus the six data bytes. The data starts at bData
// inside the structure, so the block is somewhat larger than the message needs, and the
// expectation has to be built from sizeof in the same way.
const std::string kGmAlloc = "Performance.AllocPMsg(" + std::to_string(sizeof(DMUS_SYSEX_PMSG) + 6) + ")";

TEST_F(PlayerLoad, FirstLoadInOrder) {
    Start();
    // Constructing the player may log engine calls of its own. Clearing here leaves just those of
    // the load for the exact comparison below.
    engine.log.clear();
    const auto song = enginetest::TitledSong("My Title", "My Copyright");
    ASSERT_TRUE(player->OpenFile(folder.Write("first.mid", song), false));
    // ElementsAre fixes both order and number, so an additional engine call fails the test as
    // well. With no earlier song there is nothing to stop, unload or release, and the forget call
    // carries length 0.
    EXPECT_THAT(engine.log.calls(),
                ElementsAre(kGmAlloc, "Performance.GetTime", "Performance.SendPMsg", "Loader.ClearCache(AllTypes)",
                            ForgetCall(0), GetObjectCall(song.size()), "Segment.GetLength"));
    // The captured output was not cleared after Start, so this also requires that construction
    // wrote nothing. The forget and get steps answered S_OK and leave no report, while ClearCache
    // reports its success too.
    EXPECT_THAT(Writes(), ElementsAre("DMPLAYER:\nClearCache", kSuccessText));
    EXPECT_EQ(engine.loader()->lastImage, song) << "the whole file goes to the loader";
    EXPECT_EQ(player->Title, "My Title");
    EXPECT_EQ(player->Copyright, "My Copyright");
    EXPECT_TRUE(player->SongLoaded);
    EXPECT_EQ(player->SegmentLength, engine.segmentLength);
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
}

// Covers the longest path through a load: the player's own Stop, then the release of the old
// segment, then the steps of a first load. The old segment is unloaded from the performance while
// the player still holds it, and only afterwards is it released from the loader.
TEST_F(PlayerLoad, LoadingWhilePlayingStopsAndReleasesThePreviousSongFirst) {
    const auto first = enginetest::TitledSong("First");
    Start();
    ASSERT_TRUE(player->OpenFile(folder.Write("first.mid", first), false));
    player->Play();
    engine.log.clear();
    const auto second = enginetest::TitledSong("The second song");
    ASSERT_TRUE(player->OpenFile(folder.Write("second.mid", second), false));
    // The two titles differ by ten characters, so the two images differ in length. That lets the
    // list show that the forget call carries the old song's length and the get call the new one's;
    // with equal sizes a mix-up would pass unnoticed.
    EXPECT_THAT(engine.log.calls(),
                ElementsAre("Performance.Stop(null,null,0,0)", "Segment.SetStartPoint(0)",  // Stop
                            "Performance.Stop(null,null,0,0)",  // the previous song
                            "Segment.SetParam(Unload,ffffffff,0,0,performance)", "Segment.QueryInterface(Object)",
                            "Loader.ReleaseObject(" + engine.segments().front()->name() + ")", kGmAlloc,
                            "Performance.GetTime", "Performance.SendPMsg", "Loader.ClearCache(AllTypes)",
                            ForgetCall(static_cast<std::int64_t>(first.size())), GetObjectCall(second.size()),
                            "Segment.GetLength"));
    // The fake engine keeps its segment objects listed after their last reference is gone, which
    // is why the count can still be read here.
    EXPECT_EQ(engine.segments().front()->refs(), 0) << "the previous segment was given back";
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_TRUE(player->SongLoaded);
    EXPECT_EQ(player->Title, "The second song");
}

TEST_F(PlayerLoad, PreviousSegmentWithoutObjectInterfaceIsStillReleased) {
    StartLoaded();
    // Scripted answers are used up one per call, so this one is queued after the first load and
    // meets the query made when that song is released. Without the object interface there is
    // nothing to hand to ReleaseObject, yet the player's own reference to the segment must still
    // go.
    engine.script.push("Segment.QueryInterface.Object", {E_NOINTERFACE});
    ASSERT_TRUE(player->OpenFile(folder.Write("next.mid", enginetest::TitledSong()), false));
    EXPECT_TRUE(engine.log.matching("Loader.ReleaseObject").empty());
    EXPECT_EQ(engine.segments().front()->refs(), 0);
}

// The two attempts to build the segment, with the loader's answers.
struct AttemptCase {
    const char* name;
    // Answers to the forget calls in the order they are made. An empty list leaves the fake its
    // default answer.
    std::vector<HRESULT> forgetAnswers;
    std::vector<HRESULT> getAnswers;
    bool loaded;
    // Besides the order, this list drives the expected lengths: the test turns each word into a
    // full log entry.
    std::vector<std::string> loaderCalls;  // "forget" / "get" in order
    // A report takes two entries, a heading that names the step and then the text for its result
    // code.
    std::vector<std::string> writes;       // after the ClearCache report
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures. Without it the row would be shown as raw bytes.
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class LoadAttempts : public enginetest::PlayerTest, public ::testing::WithParamInterface<AttemptCase> {};

// Loads one song normally, then a second one under the scripted answers, so the first forget call
// has a nonzero length to carry. The scripts are queued after the first load, which would
// otherwise use them up.
TEST_P(LoadAttempts, ReportAndOutcome) {
    const auto& c = GetParam();
    Start();
    const auto previous = enginetest::TitledSong("Before");
    ASSERT_TRUE(player->OpenFile(folder.Write("before.mid", previous), false));
    engine.log.clear();
    debug.clear();
    for (const HRESULT a : c.forgetAnswers) engine.script.push("Loader.SetObject", {a});
    for (const HRESULT a : c.getAnswers) engine.script.push("Loader.GetObject", {a});

    const auto song = enginetest::TitledSong("After the long title");
    EXPECT_EQ(player->OpenFile(folder.Write("after.mid", song), false), c.loaded);

    std::vector<std::string> expected;
    // For the steps forget, get, forget, get the expected lengths are the previous song's, then
    // the new song's three times. The first get has already replaced the remembered length, even
    // though that attempt failed.
    std::int64_t lastLength = static_cast<std::int64_t>(previous.size());
    for (const auto& step : c.loaderCalls) {
        if (step == "forget") {
            expected.push_back(ForgetCall(lastLength));
        } else {
            expected.push_back(GetObjectCall(song.size()));
            lastLength = static_cast<std::int64_t>(song.size());  // the forget form of the retry carries it
        }
    }
    auto loaderCalls = engine.log.matching("Loader.");
    // These two calls come from releasing the previous song and clearing the cache. They precede
    // the attempts in every row, so they are dropped before the comparison.
    loaderCalls.erase(loaderCalls.begin(), loaderCalls.begin() + 2);  // ReleaseObject, ClearCache
    EXPECT_THAT(loaderCalls, ElementsAreArray(expected));

    auto writes = Writes();
    // An assertion that ends the test here, because the lines below index and erase the first two
    // entries.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], "DMPLAYER:\nClearCache");
    writes.erase(writes.begin(), writes.begin() + 2);
    EXPECT_THAT(writes, ElementsAreArray(c.writes));

    EXPECT_EQ(player->SongLoaded, c.loaded);
    EXPECT_EQ(player->Title, "After the long title") << "the texts come from the image even when it fails";
    // A segment's length is asked for only after a successful attempt.
    EXPECT_EQ(engine.log.contains("Segment.GetLength"), c.loaded);
    if (!c.loaded) {
        // The song loaded before was released at the start of this load, so after a failure Play
        // has nothing to fall back on and must not reach the engine's PlaySegment.
        player->Play();
        EXPECT_EQ(player->PlayerState, PlayerStateStopped);
        EXPECT_TRUE(engine.log.matching("Performance.PlaySegment").empty());
    }
}

// A failed first attempt is silent; a report appears only when the second fails too, and it gives
// the second answer. With E_FAIL followed by DMUS_E_LOADER_FORMATNOTSUPPORTED, just the format
// text is written. Forget answers differ: each one other than S_OK is reported at once, S_FALSE
// included, and the attempt goes on to its get call. The last argument names the tests after the
// rows, so row names must be unique and contain only characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Player, LoadAttempts,
    ::testing::Values(
        AttemptCase{"FirstAttemptSucceeds", {}, {S_OK}, true, {"forget", "get"}, {}},
        AttemptCase{"SecondAttemptSucceeds", {}, {E_FAIL, S_OK}, true, {"forget", "get", "forget", "get"}, {}},
        AttemptCase{"BothAttemptsFail",
                    {},
                    {E_FAIL, DMUS_E_LOADER_FORMATNOTSUPPORTED},
                    false,
                    {"forget", "get", "forget", "get"},
                    {"DMPLAYER:\nGetObject", "The object cannot be loaded because the data format is not supported.\n"}},
        // Anything but S_OK counts as a failure, a success code included.
        AttemptCase{"SFalseIsNotGoodEnough",
                    {},
                    {S_FALSE, S_FALSE},
                    false,
                    {"forget", "get", "forget", "get"},
                    {"DMPLAYER:\nGetObject", "The method succeeded, but there was nothing to do.\n"}},
        AttemptCase{"ForgetFailuresAreReportedAndIgnored",
                    {DMUS_E_NOT_FOUND, S_FALSE},
                    {E_FAIL, S_OK},
                    true,
                    {"forget", "get", "forget", "get"},
                    {"DMPLAYER:\nSetObject!!", "A matching object was not found.\n", "DMPLAYER:\nSetObject!!",
                     "The method succeeded, but there was nothing to do.\n"}}),
    [](const auto& row) { return std::string{row.param.name}; });

// The length rule: one retry, and never below 1.
struct LengthCase {
    const char* name;
    std::vector<HRESULT> answers;
    // The length the fake engine is set to hold. It counts only if a call is answered with S_OK.
    MUSIC_TIME length;
    // The number of GetLength calls expected, 2 when the first answer is not S_OK.
    int calls;
    MUSIC_TIME expected;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LoadLength : public enginetest::PlayerTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LoadLength, SegmentLength) {
    const auto& c = GetParam();
    Start();
    engine.segmentLength = c.length;
    for (const HRESULT a : c.answers) engine.script.push("Segment.GetLength", {a});
    // The load must succeed in every row, even when the length is never learned.
    ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    EXPECT_EQ(engine.log.count("Segment.GetLength"), c.calls);
    EXPECT_EQ(player->SegmentLength, c.expected);
}

// Traced through the rows: E_FAIL then S_OK makes two calls and keeps 500; two failures leave 1
// although the engine holds 500; 0 and -20 come with S_OK, so there is no retry and they are
// raised to 1.
INSTANTIATE_TEST_SUITE_P(Player, LoadLength,
                         ::testing::Values(LengthCase{"Answered", {S_OK}, 3072, 1, 3072},
                                           LengthCase{"AnsweredOnTheRetry", {E_FAIL, S_OK}, 500, 2, 500},
                                           LengthCase{"NeverAnswered", {E_FAIL, DMUS_E_NOT_INIT}, 500, 2, 1},
                                           LengthCase{"SuccessCodeIsNotAnAnswer", {S_FALSE, S_FALSE}, 500, 2, 1},
                                           LengthCase{"ZeroLength", {S_OK}, 0, 1, 1},
                                           LengthCase{"NegativeLength", {S_OK}, -20, 1, 1}),
                         [](const auto& row) { return std::string{row.param.name}; });

// The option shows up twice: once during the load and again at each Play. Play, Pause, Play
// therefore gives one entry with the performance and two with null, while with the option off
// there must be none at all.
TEST_F(PlayerLoad, BankSelectParameterOnlyWithTheOption) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "option on" : "option off");
        Start();
        engine.log.clear();
        ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), cut));
        player->Play();
        player->Pause();
        player->Play();
        const auto params = engine.log.matching("Segment.SetParam(StandardMIDIFile");
        if (cut) {
            // Right after loading with the performance, then before each download with no parameter object.
            EXPECT_THAT(params, ElementsAre("Segment.SetParam(StandardMIDIFile,ffffffff,0,0,performance)",
                                            "Segment.SetParam(StandardMIDIFile,ffffffff,0,0,null)",
                                            "Segment.SetParam(StandardMIDIFile,ffffffff,0,0,null)"));
            // Placed after the load's get step and before the length is read, so the parameter is
            // already set when the segment is asked for its length.
            EXPECT_LT(engine.log.indexOf("Segment.SetParam(StandardMIDIFile,ffffffff,0,0,performance)"),
                      engine.log.indexOf("Segment.GetLength"));
            // The setting must reach the segment before the download it is meant to affect.
            EXPECT_LT(engine.log.indexOf("Segment.SetParam(StandardMIDIFile,ffffffff,0,0,null)"),
                      engine.log.indexOf("Segment.SetParam(Download,ffffffff,0,0,performance)"));
        } else {
            EXPECT_THAT(params, IsEmpty());
        }
        // Start builds the new player before the assignment destroys the old one. Ending the old
        // player and its watcher thread here keeps two of them from sharing the fake engine in the
        // next round.
        DestroyPlayer();
    }
}

TEST_F(PlayerLoad, ClearCacheIsReportedOnEveryLoadAndNeverStopsIt) {
    Start();
    // The first load takes S_OK and the second E_FAIL. Both loads must return true, and the
    // failure appears only as text in the debug output.
    engine.script.push("Loader.ClearCache", {S_OK, E_FAIL});
    ASSERT_TRUE(player->OpenFile(folder.Write("a.mid", enginetest::TitledSong()), false));
    ASSERT_TRUE(player->OpenFile(folder.Write("b.mid", enginetest::TitledSong()), false));
    EXPECT_THAT(Writes(), ElementsAre("DMPLAYER:\nClearCache", kSuccessText, "DMPLAYER:\nClearCache",
                                      "The method did not succeed.\n"));
}

// Which names take the converter: the extension from the file name's last dot, in any case.
struct ExtensionCase {
    const char* name;
    // Relative to the test's folder, and it may contain a folder part of its own.
    const char* file;
    bool converter;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class LoadExtension : public enginetest::PlayerTest, public ::testing::WithParamInterface<ExtensionCase> {};

// Tells the two paths apart by how they fail on a missing file: the converter path returns false
// after asking the loader, the file path throws before the loader is asked.
TEST_P(LoadExtension, ChoosesThePath) {
    const auto& c = GetParam();
    Start();
    // A name that does not exist: the file path cannot open it, the converter path converts nothing.
    const std::string path = folder.PathOf(c.file);
    if (c.converter) {
        EXPECT_FALSE(player->OpenFile(path, false));
        // An empty conversion still goes through both attempts, each with length 0 and no data.
        EXPECT_THAT(engine.log.matching("Loader.GetObject"),
                    ElementsAre("Loader.GetObject(0x402,len=0,nodata)", "Loader.GetObject(0x402,len=0,nodata)"));
        const auto writes = Writes();
        // The last report is a heading followed by its result text, so the heading is the last
        // entry but one.
        EXPECT_EQ(writes[writes.size() - 2], "DMPLAYER:\nGetObject");
    } else {
        EXPECT_THROW((void)player->OpenFile(path, false), vcl::EFOpenError);
        EXPECT_TRUE(engine.log.matching("Loader.GetObject").empty());
    }
}

// In "old.rcp/song" the only dot is in the folder part, so the file counts as having no extension.
// In "song.rcp.mid" the last dot gives "mid". Both therefore take the file path.
INSTANTIATE_TEST_SUITE_P(Player, LoadExtension,
                         ::testing::Values(ExtensionCase{"UpperRcp", "SONG.RCP", true},
                                           ExtensionCase{"MixedRcp", "song.Rcp", true},
                                           ExtensionCase{"R36", "song.R36", true},
                                           ExtensionCase{"G36", "song.g36", true},
                                           ExtensionCase{"G18", "song.g18", true},
                                           ExtensionCase{"UpperG18", "SONG.G18", true},
                                           ExtensionCase{"Mid", "song.mid", false},
                                           ExtensionCase{"Rmi", "song.rmi", false},
                                           ExtensionCase{"Txt", "song.txt", false},
                                           ExtensionCase{"NoDot", "song", false},
                                           ExtensionCase{"RcpOnlyInTheFolder", "old.rcp/song", false},
                                           ExtensionCase{"RcpBeforeTheLastDot", "song.rcp.mid", false}),
                         [](const auto& row) { return std::string{row.param.name}; });

// The file is opened only after the old song has been released and the cache cleared, so a failed
// open does not bring the old song back. Callers have to expect a player without a segment after
// this exception.
TEST_F(PlayerLoad, UnopenableFileRaisesAfterTheOldSongWasReleased) {
    StartLoaded();
    const std::string missing = folder.PathOf("missing.mid");
    try {
        (void)player->OpenFile(missing, false);
        ADD_FAILURE() << "no error raised";
    } catch (const vcl::EFOpenError& error) {
        EXPECT_EQ(error.path(), missing);
        // A search limited to position 0 is a test for the beginning of the text. What follows the
        // prefix is not compared.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << error.what();
    }
    EXPECT_TRUE(engine.log.contains("Loader.ClearCache(AllTypes)"));
    EXPECT_EQ(engine.segments().front()->refs(), 0) << "the previous song is already gone";
    EXPECT_THAT(Writes(), ElementsAre("DMPLAYER:\nClearCache", kSuccessText));
    // SongLoaded keeps its value: Play finds no segment and only sets the stopped state.
    EXPECT_TRUE(player->SongLoaded);
    // Emptied so that the check below sees Play alone, which must make no engine call when there
    // is no segment.
    engine.log.clear();
    player->Play();
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_THAT(engine.log.calls(), IsEmpty());
}

// Here the load first has to stop a playing song, and that is what resets SongLoaded. In the test
// above the player was already stopped, and the flag stayed true after the same error.
TEST_F(PlayerLoad, UnopenableFileWhilePlayingLeavesNoSongToPlay) {
    StartLoaded();
    player->Play();
    EXPECT_THROW((void)player->OpenFile(folder.PathOf("missing.mid"), false), vcl::EFOpenError);
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_FALSE(player->SongLoaded) << "the load stopped the song and cleared it";
    engine.log.clear();
    player->Play();
    EXPECT_THAT(engine.log.calls(), IsEmpty());
}

// Writing a file below "folder.mid" creates a directory of that name. The path then exists and has
// a song's extension but cannot be read as a file, and it must raise the same error as a missing
// one.
TEST_F(PlayerLoad, FolderInsteadOfAFileIsAnOpenError) {
    Start();
    (void)folder.Write("folder.mid/inside", {0});
    EXPECT_THROW((void)player->OpenFile(folder.PathOf("folder.mid"), false), vcl::EFOpenError);
}

TEST_F(PlayerLoad, NotInitializedWarnsWithOneYesButton) {
    // Queued before Start because the performance is created while the player is constructed.
    engine.script.push("Create.Performance", {REGDB_E_CLASSNOTREG});
    Start();
    ASSERT_FALSE(player->Initialized);
    engine.log.clear();
    // The song file exists and is valid, so the false result comes from the missing initialization
    // and not from the file.
    EXPECT_FALSE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), true));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "MessageDlg");
    EXPECT_EQ(dialogs.calls[0].text, "Player is not Initialized!!\nPlease restart Application");
    EXPECT_EQ(dialogs.calls[0].type, vcl::MsgDlgType::Warning);
    EXPECT_EQ(dialogs.calls[0].buttons, static_cast<unsigned>(vcl::mbYes));
    // The refusal comes before any engine work, the General MIDI message included.
    EXPECT_THAT(engine.log.calls(), IsEmpty());
    // The watcher is created all the same; with no notification event its first wait fails.
    EXPECT_TRUE(enginetest::PumpUntil([this] {
        // Fetched again on each round, since the watcher thread adds its writes while this thread
        // waits.
        const auto w = Writes();
        return std::find(w.begin(), w.end(), "DMThread Killed HERE") != w.end();
    }));
    const auto w = Writes();
    EXPECT_NE(std::find(w.begin(), w.end(), "DMThread:: Killed\nReason is Unknown"), w.end());
}

TEST_F(PlayerLoad, GeneralMidiSystemOnBeforeEveryLoad) {
    // A recognizable time, so that the mtTime check below proves the message carries the
    // performance's clock.
    engine.nowMusic = 4321;
    Start();
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    }
    const auto sent = engine.sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& m : sent) {
        // Must hold before the copy below, which reads a full header from these bytes.
        ASSERT_EQ(m.bytes.size(), sizeof(DMUS_SYSEX_PMSG) + 6);
        DMUS_SYSEX_PMSG header;
        // Copied into a real structure because the recorded message is a plain byte vector; its
        // fields can then be read without casting the buffer.
        std::memcpy(&header, m.bytes.data(), sizeof header);
        // The size field covers the structure alone, without the six extra bytes of the
        // allocation.
        EXPECT_EQ(header.dwSize, sizeof(DMUS_SYSEX_PMSG));
        EXPECT_EQ(header.dwType, DMUS_PMSGT_SYSEX);
        EXPECT_EQ(header.dwFlags, DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_TOOL_IMMEDIATE);
        EXPECT_EQ(header.mtTime, 4321);
        EXPECT_EQ(header.dwPChannel, 0u);
        EXPECT_EQ(header.dwVirtualTrackID, 0u);
        EXPECT_EQ(header.dwVoiceID, 0u);
        EXPECT_EQ(header.dwGroupID, 0xFFFFFFFFu);
        EXPECT_EQ(header.dwLen, 6u);
        // The offset is taken from the structure itself because the data begins at bData, before
        // the end of the structure. Reading from sizeof(header) instead would start too late and
        // miss the beginning of the message.
        const std::size_t dataAt = static_cast<std::size_t>(header.bData - reinterpret_cast<const BYTE*>(&header));
        EXPECT_THAT(std::vector<std::uint8_t>(m.bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                              m.bytes.begin() + static_cast<std::ptrdiff_t>(dataAt) + 6),
                    ElementsAre(0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7));
    }
    // Before the new song exists: the send comes before the loader is asked.
    EXPECT_LT(engine.log.indexOf("Performance.SendPMsg"), engine.log.indexOf("Loader.ClearCache(AllTypes)"));
}

TEST_F(PlayerLoad, GeneralMidiSystemOnFailuresNeverStopTheLoad) {
    struct Case {
        const char* name;
        const char* method;
        HRESULT answer;
        // Whether the engine ends up with the message. Only the missing clock leaves it sent.
        bool sent;
    };
    for (const Case c : {Case{"AllocFails", "Performance.AllocPMsg", E_OUTOFMEMORY, false},
                         Case{"SendRefused", "Performance.SendPMsg", E_FAIL, false},
                         Case{"NoClock", "Performance.GetTime", DMUS_E_NO_MASTER_CLOCK, true}}) {
        SCOPED_TRACE(c.name);
        Start();
        // Queued after construction, so that the answer meets the send made by this load.
        engine.script.push(c.method, {c.answer});
        // The engine is shared by all three rows and its list of sent messages grows, so the test
        // counts the difference.
        const auto before = engine.sent().size();
        EXPECT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
        EXPECT_EQ(engine.sent().size() - before, c.sent ? 1u : 0u);
        if (std::string(c.method) == "Performance.GetTime") {
            // When GetTime fails the message still goes out, but with neither the music-time flag
            // nor the immediate flag that a normal send carries.
            EXPECT_EQ(engine.sent().back().flags, 0u) << "no time flags without a time";
        }
        // A refused message stays the sender's: it must be freed, not lost.
        EXPECT_EQ(engine.liveMessages(), 0);
        DestroyPlayer();
    }
}

// The result code comes back unchanged: S_FALSE is not turned into S_OK or into a failure, and a
// failed allocation is returned as it is. No song has to be loaded for the call, and the fixture's
// check after the test covers the messages allocated here.
TEST_F(PlayerLoad, SendGMResetAnswersWhatTheSendAnswered) {
    Start();
    engine.script.push("Performance.SendPMsg", {S_FALSE});
    EXPECT_EQ(player->SendGMReset(), S_FALSE);
    engine.script.push("Performance.AllocPMsg", {E_OUTOFMEMORY});
    EXPECT_EQ(player->SendGMReset(), E_OUTOFMEMORY);
}

}  // namespace
