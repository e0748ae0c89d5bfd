// The main window's small rules on their own: title cutting, control states, settings codes
// and their reading and writing order, list-file names.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlStates.h"
#include "app/FileKinds.h"
#include "app/SettingsCodes.h"
#include "app/SongTextCut.h"

namespace {

std::string Ascii(std::size_t n) { return std::string(n, 'a'); }

// ---- Title cutting

struct CutCase {
    // Doubles as the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string text;
    // Length of the expected caption, counted in bytes from the start of text, not in characters.
    std::size_t captionBytes;
    // True when the whole text is expected as the hint, false when the hint must be empty.
    bool hint;
    vcl::SongTextEncoding encoding = vcl::SongTextEncoding::ShiftJis;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of dumping
// the raw Shift-JIS bytes.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutSongTextCase : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutSongTextCase, KeepsWholeCharactersAndTheWholeTextAsHint) {
    const CutCase& c = GetParam();
    const SongTextCut cut = CutSongText(c.text, c.encoding);
    // The expected caption is cut from the input itself, so a caption can only be a prefix: no
    // ellipsis or replacement character may be added.
    EXPECT_EQ(cut.caption, c.text.substr(0, c.captionBytes));
    EXPECT_EQ(cut.hint, c.hint ? c.text : std::string());
}

// "亜" is 0x88 0x9F: its second byte has the value of a lead byte. "ｱ" (0xB1) is a one-byte character.
const std::string Kanji = "\x88\x9F";
const std::string HalfWidthKana = "\xB1";
// Three bytes long, so after 47 ASCII bytes it fills bytes 48 to 50.
const std::string Hiragana = "\xE3\x81\x82";  // "あ" in UTF-8
constexpr auto Utf8 = vcl::SongTextEncoding::Utf8;
constexpr auto Latin = vcl::SongTextEncoding::Windows1252;

// Byte numbers in the names count from 1. The limit is 48 bytes, but a character that starts by
// byte 48 is kept whole: 47 ASCII bytes and a two-byte character give a caption of 49, a
// three-byte one 50. The hint depends on the text being longer than 48 bytes, not on anything
// being lost: the 49-byte text ending in a two-byte character is shown whole and still has a hint.
INSTANTIATE_TEST_SUITE_P(
    Label, CutSongTextCase,
    ::testing::Values(CutCase{"Empty", "", 0, false}, CutCase{"Exactly48Bytes", Ascii(48), 48, false},
                      CutCase{"FortyNineAsciiBytes", Ascii(49), 48, true},
                      CutCase{"SixtyAsciiBytes", Ascii(60), 48, true},
                      CutCase{"DoubleByteStartingAtByte48", Ascii(47) + Kanji + Ascii(11), 49, true},
                      CutCase{"DoubleByteEndingAtByte48", Ascii(46) + Kanji + Ascii(12), 48, true},
                      // Byte 48 looks like a lead byte, but it is the second half of the character at 47.
                      CutCase{"TrailByteInLeadRangeAtByte48", Ascii(46) + Kanji + Kanji + Ascii(8), 48, true},
                      CutCase{"AllDoubleByteSixtyBytes", [] { std::string s; for (int i = 0; i < 30; ++i) s += Kanji; return s; }(), 48, true},
                      CutCase{"OneByteKanaAtByte48", Ascii(47) + HalfWidthKana + Kanji + Ascii(10), 48, true},
                      CutCase{"DoubleByteAtByte48OfA49ByteText", Ascii(47) + Kanji, 49, true},
                      CutCase{"Utf8CharacterAcrossByte48", Ascii(47) + Hiragana + Ascii(10), 50, true, Utf8},
                      CutCase{"Utf8CharacterEndingAtByte48", Ascii(45) + Hiragana + Ascii(10), 48, true, Utf8},
                      // One byte a character: a byte in the lead range is a letter ("ü" is 0xFC).
                      CutCase{"Windows1252LeadRangeByteAtByte48", Ascii(47) + "\xFC" + Ascii(10), 48, true, Latin},
                      CutCase{"Windows1252Exactly48Bytes", Ascii(47) + "\xA9", 48, false, Latin}),
    [](const auto& row) { return std::string(row.param.name); });

// Probes the edges of the two lead ranges. The values from 0xA1 to 0xDF between them are one-byte
// half-width katakana, and taking one for a lead byte would pull the next character into the
// caption.
TEST(SongTextBytes, ShiftJisLeadBytes) {
    EXPECT_TRUE(IsShiftJisLeadByte(0x81));
    EXPECT_TRUE(IsShiftJisLeadByte(0xFC));
    EXPECT_FALSE(IsShiftJisLeadByte(0xA0));
    EXPECT_FALSE(IsShiftJisLeadByte(0xDF));
}

// ---- Control states

struct StateCase {
    const char* name;
    int state;
    bool loaded;
    // Empty when the player state is expected to give no control states at all.
    std::optional<ControlStates> want;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class ControlStateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(ControlStateTable, MatchesThePlayerState) {
    const StateCase& c = GetParam();
    const auto got = ControlStatesFor(c.state, c.loaded);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // The assertion above made both sides agree, so an empty result ends the case here, before
    // either optional is dereferenced.
    if (!got) return;
    EXPECT_EQ(got->portMenu, c.want->portMenu);
    EXPECT_EQ(got->stop, c.want->stop);
    EXPECT_EQ(got->pause, c.want->pause);
    EXPECT_EQ(got->play, c.want->play);
    // Compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(got->status, c.want->status);
}

// Whether a song is loaded matters in the stopped state, where it decides the fourth flag and the
// status text; the two playing rows expect the same result with and without a song. States 0 and 3
// must give nothing rather than a guess at the nearest known state.
INSTANTIATE_TEST_SUITE_P(
    UpdateControls, ControlStateTable,
    ::testing::Values(
        StateCase{"StoppedWithSong", 1, true, ControlStates{true, false, false, true, "File is Opened.  Player is Stopped..."}},
        StateCase{"StoppedWithoutSong", 1, false, ControlStates{true, false, false, false, "File is not Opened.  Player is Stopped..."}},
        StateCase{"Playing", 2, false, ControlStates{false, true, true, false, "Playing..."}},
        StateCase{"PlayingWithSong", 2, true, ControlStates{false, true, true, false, "Playing..."}},
        StateCase{"Paused", 4, true, ControlStates{false, true, false, true, "Paused..."}},
        StateCase{"NotStarted", 0, false, std::nullopt}, StateCase{"UnknownState", 3, true, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// A missing player outranks a missing port, so the port number makes no difference while the first
// argument is false. Port 0 is a valid choice; -1 stands for none.
TEST(StartupStatus, NamesWhatIsMissing) {
    EXPECT_STREQ(StartupStatusText(false, 0), "Player is not Initialized.");
    EXPECT_STREQ(StartupStatusText(false, -1), "Player is not Initialized.");
    EXPECT_STREQ(StartupStatusText(true, -1), "Player Initialized...but Port not Selected");
    EXPECT_STREQ(StartupStatusText(true, 0), "Player Initialized...OK");
    EXPECT_STREQ(StartupStatusText(true, 3), "Player Initialized...OK");
}

// ---- Settings codes

TEST(SettingsCodes, ChannelBarsTimerAndColours) {
    EXPECT_EQ(ChannelBarsModeFromCode(1), ChannelBarsMode::Normal);
    EXPECT_EQ(ChannelBarsModeFromCode(2), ChannelBarsMode::BarsOnly);
    EXPECT_EQ(ChannelBarsModeFromCode(3), ChannelBarsMode::LinesOnly);
    // Codes outside 1 to 3, as a settings file may hold, fall back to Normal instead of failing.
    EXPECT_EQ(ChannelBarsModeFromCode(7), ChannelBarsMode::Normal);
    EXPECT_EQ(ChannelBarsModeFromCode(0), ChannelBarsMode::Normal);
    EXPECT_EQ(TimerIntervalFor(ChannelBarsMode::BarsOnly), 100);
    EXPECT_EQ(TimerIntervalFor(ChannelBarsMode::Normal), 50);
    EXPECT_EQ(TimerIntervalFor(ChannelBarsMode::LinesOnly), 50);
    EXPECT_EQ(ChannelBarsCode(true, false, false), 1);
    EXPECT_EQ(ChannelBarsCode(false, true, false), 2);
    EXPECT_EQ(ChannelBarsCode(false, false, true), 3);
    // With no choice ticked the code is still 1, the code that reads back as Normal.
    EXPECT_EQ(ChannelBarsCode(false, false, false), 1);
    EXPECT_EQ(ChannelColorBaseFromCode(10), 10);
    // The two colour settings accept different codes: 10 is kept for the channels but becomes 0
    // for the time, while 1 is kept for the time but becomes 0 for the channels.
    EXPECT_EQ(ChannelColorBaseFromCode(5), 0);
    EXPECT_EQ(ChannelColorBaseFromCode(1), 0);
    EXPECT_EQ(TimeColorRowFromCode(1), 1);
    EXPECT_EQ(TimeColorRowFromCode(10), 0);
}

TEST(SettingsCodes, RepeatModes) {
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(RepeatTicksFromCode(1));
    EXPECT_TRUE(RepeatTicksFromCode(1)->single);
    EXPECT_FALSE(RepeatTicksFromCode(1)->multi);
    ASSERT_TRUE(RepeatTicksFromCode(2));
    EXPECT_FALSE(RepeatTicksFromCode(2)->single);
    EXPECT_TRUE(RepeatTicksFromCode(2)->multi);
    // Code 0 is what PlayerModeCode gives when neither mode is ticked, and reading it back yields
    // no ticks to set, just like the unknown code 3.
    EXPECT_FALSE(RepeatTicksFromCode(0));
    EXPECT_FALSE(RepeatTicksFromCode(3));
    EXPECT_EQ(PlayerModeCode(true, false), 1);
    EXPECT_EQ(PlayerModeCode(false, true), 2);
    EXPECT_EQ(PlayerModeCode(false, false), 0);
    // If both are ticked, single wins.
    EXPECT_EQ(PlayerModeCode(true, true), 1);
}

// The converter's entry is appended last, so the positions of the first two entries are the same
// with and without it.
TEST(SettingsCodes, OpenDialogFilterOffersRcpFilesOnlyWithTheConverter) {
    EXPECT_EQ(OpenDialogFilter(false), "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt");
    EXPECT_EQ(OpenDialogFilter(true),
              "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt|RCPファイル|*.rcp;*.r36;*.g36;*.g18");
}

// The filter's song patterns are the table's: every extension of every kind, in the entry of its loader.
TEST(SettingsCodes, OpenDialogFilterOffersEveryExtensionOfTheSongKinds) {
    const std::string filter = OpenDialogFilter(true);
    // The filter is split at its labels so that a pattern listed under the wrong entry fails,
    // which a search of the whole filter would miss.
    const std::string rcpEntry = filter.substr(filter.find("|RCPファイル|"));
    const std::string midiEntry = filter.substr(0, filter.find("|リストファイル|"));
    for (const SongKind& kind : SongKinds()) {
        for (const std::string_view ext : kind.extensions) {
            const std::string pattern = "*" + std::string(ext);
            const std::string& entry = kind.image == SongImageSource::Converter ? rcpEntry : midiEntry;
            EXPECT_NE(entry.find(pattern), std::string::npos) << pattern << " in " << filter;
        }
    }
}

// A settings store that logs each access and fails at one value.
struct LoggingStore {
    std::map<std::string, std::string> values;
    // Name of the one value whose access throws, on reading as well as on writing.
    std::string failAt;
    std::vector<std::string> log;

    // Logs before it throws, so the failing name is the last one in the log. Each accessor calls
    // this first, so a failed write leaves values unchanged.
    void check(const std::string& name) {
        log.push_back(name);
        if (name == failAt) throw std::runtime_error("unreadable " + name);
    }
    // A missing name gives the caller's default; a stored text other than "0" counts as true.
    bool ReadBool(const std::string& name, bool def) { check(name); return values.count(name) ? values[name] != "0" : def; }
    int ReadInteger(const std::string& name, int def) { check(name); return values.count(name) ? std::stoi(values[name]) : def; }
    std::string ReadString(const std::string& name, const std::string& def) { check(name); return values.count(name) ? values[name] : def; }
    void WriteBool(const std::string& name, bool v) { check(name); values[name] = v ? "1" : "0"; }
    void WriteInteger(const std::string& name, int v) { check(name); values[name] = std::to_string(v); }
    void WriteString(const std::string& name, const std::string& v) { check(name); values[name] = v; }
};

TEST(StoredSettingsOrder, ReadsEightValuesInOrderAndStopsAtAnUnreadableOne) {
    LoggingStore store;
    // The map sorts its keys, so the order written here has no effect; the log alone shows the
    // order of reading.
    store.values = {{"MSMB", "0"}, {"clBar", "0"}, {"channelBars", "2"}, {"channelColor", "10"},
                    {"TimeColor", "1"}, {"RecentLists", "/x.txt"}, {"LASTTITLE", "T"}, {"PlayerMode", "2"}};
    StoredSettings all;
    ReadStoredSettings(store, all);
    EXPECT_EQ(store.log, (std::vector<std::string>{"MSMB", "clBar", "channelBars", "channelColor", "TimeColor",
                                                   "RecentLists", "LASTTITLE", "PlayerMode"}));
    EXPECT_FALSE(all.msmb);
    EXPECT_EQ(all.playerMode, 2);
    EXPECT_EQ(all.recentLists, "/x.txt");

    store.log.clear();
    store.failAt = "TimeColor";
    StoredSettings partial;
    // The settings are filled in through a reference, so what was read before the exception is
    // still there to be checked afterwards.
    EXPECT_THROW(ReadStoredSettings(store, partial), std::runtime_error);
    EXPECT_EQ(store.log.back(), "TimeColor");
    // Read before the failure: as stored. From it on: the defaults.
    EXPECT_FALSE(partial.msmb);
    EXPECT_EQ(partial.channelBars, 2);
    EXPECT_EQ(partial.channelColor, 10);
    // The store holds 1 for this value, so 0 shows that the failed read left the default in place.
    EXPECT_EQ(partial.timeColor, 0);
    EXPECT_EQ(partial.recentLists, "NotExistList");
    EXPECT_EQ(partial.lastTitle, "NOTITLE");
    EXPECT_EQ(partial.playerMode, 0);
}

// Compared with the eight names read, RecentLists is the one absent here.
TEST(StoredSettingsOrder, WritesSevenValuesInOrderWithoutTheRecentList) {
    LoggingStore store;
    StoredSettings values;
    values.channelBars = 3;
    values.lastTitle = "Last";
    WriteStoredSettings(store, values);
    EXPECT_EQ(store.log, (std::vector<std::string>{"MSMB", "clBar", "channelBars", "channelColor", "TimeColor",
                                                   "LASTTITLE", "PlayerMode"}));
    // msmb was not set above, so this also pins its default to true.
    EXPECT_EQ(store.values.at("MSMB"), "1");
    EXPECT_EQ(store.values.at("channelBars"), "3");
    EXPECT_EQ(store.values.at("LASTTITLE"), "Last");

    LoggingStore failing;
    failing.failAt = "channelColor";
    EXPECT_THROW(WriteStoredSettings(failing, values), std::runtime_error);
    // Three writes succeed and the fourth, channelColor, is logged and then throws. Nothing after
    // it is attempted, and the three earlier values stay written.
    EXPECT_EQ(failing.log.size(), 4u);
    EXPECT_EQ(failing.values.count("TimeColor"), 0u);
}

// ---- List files

TEST(FileKinds, ListFilesByExtensionIgnoringCase) {
    EXPECT_TRUE(IsListFile("/songs/list.txt"));
    EXPECT_TRUE(IsListFile("/songs/LIST.TXT"));
    EXPECT_TRUE(IsListFile("/songs/List.TxT"));
    // Only the last extension counts, so a list name followed by ".mid" is a song.
    EXPECT_FALSE(IsListFile("/songs/list.txt.mid"));
    EXPECT_FALSE(IsListFile("/songs/song.mid"));
    EXPECT_FALSE(IsListFile("/songs/txt"));
    // The dot belongs to a folder, and the search stops at the slash after it.
    EXPECT_FALSE(IsListFile("/songs.txt/song"));
    EXPECT_FALSE(IsListFile("/songs/list.text"));
    // The case is kept as written; ignoring it is left to the comparison.
    EXPECT_EQ(ExtractFileExt("/a/b.MID"), ".MID");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    // A name that is nothing but an extension still has one.
    EXPECT_EQ(ExtractFileExt("/a/.txt"), ".txt");
}

}  // namespace
