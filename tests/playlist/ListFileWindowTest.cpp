// Saving and loading list files through the playlist window: byte-exact fixtures, the load button's
// choices, failures shown through the exception display, and the whole corpus saved and loaded back.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <map>

#include "playlist/ListFile.h"
#include "songtext/SMFText.h"
#include "tests/playlist/PlaylistTestSupport.h"
#include "tests/support/Corpus.h"

namespace {

namespace fs = std::filesystem;
using playlisttest::FakeHost;
using playlisttest::PlaylistTest;
using playlisttest::Entry;
using Play = FakeHost::Play;
using namespace std::string_literals;

// A list file fixture: its bytes with {A} and {B} standing for two songs of the test's folder, {M} for a
// song that does not exist and {D} for a folder; the entries it must give, as (title, name) with the
// same names.
struct LoadCase {
    const char* name;
    // A std::string rather than a C string, because one case carries a NUL in the middle of its
    // bytes.
    std::string bytes;
    // The second half of each pair is a placeholder key, not a path. The test looks it up with
    // at(), so a key that Names() does not provide throws instead of comparing against an empty
    // path.
    std::vector<std::pair<std::string, std::string>> entries;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of
    // dumping its members.
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class LoadFixture : public PlaylistTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    // Has side effects: it creates the folder and the songs for {A} and {B}, so it must run before
    // the list is loaded. {M} only gets a path and nothing is written there. The space in "b
    // b.mid" checks that a path line is taken whole.
    std::map<std::string, std::string> Names() {
        fs::create_directories(dir_ / "folder");
        return {{"{A}", Song("a.mid")}, {"{B}", Song("b b.mid")}, {"{M}", Path("deleted.mid")}, {"{D}", Path("folder")}};
    }
    // Replaces each key wherever it occurs. It works on std::string lengths, so placeholders after
    // an embedded NUL are expanded too.
    static std::string Expand(std::string text, const std::map<std::string, std::string>& names) {
        for (const auto& [key, value] : names) {
            // The search goes on behind the inserted value, so a path that happened to contain the
            // key would not be expanded again without end.
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
                text.replace(at, key.size(), value);
            }
        }
        return text;
    }
};

TEST_P(LoadFixture, GivesItsEntries) {
    const auto names = Names();
    playlisttest::WriteBytes(dir_ / "list.txt", Expand(GetParam().bytes, names));
    // The expected entries are built from the same map that filled the file, so both sides hold
    // the same absolute paths. The comparison includes the order.
    std::vector<Entry> expected;
    for (const auto& [title, name] : GetParam().entries) expected.push_back({title, names.at(name)});

    form_->LoadListFile(Path("list.txt"));

    EXPECT_EQ(Entries(), expected);
    EXPECT_TRUE(host_.plays.empty()) << "loading plays nothing";
    EXPECT_EQ(RecentLists(), "<none>") << "and records nothing";
}

// Lines are read in pairs, path first and title second, and a pair whose path is no existing file
// is dropped. In EmptyLineShiftsThePairing the pairs are ({A}, TA), (empty, {B}) and (TB, {A}),
// with TA2 left over, so one entry remains. In NulEndsTheText the text stops inside the second
// title, giving "T", and the third pair is not read. That literal needs the s suffix, since a
// plain C string would already end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    ListFile, LoadFixture,
    ::testing::Values(
        LoadCase{"CrLf", "{A}\r\nTitle A\r\n{B}\r\nTitle B\r\n", {{"Title A", "{A}"}, {"Title B", "{B}"}}},
        LoadCase{"LfOnly", "{A}\nTitle A\n{B}\nTitle B\n", {{"Title A", "{A}"}, {"Title B", "{B}"}}},
        LoadCase{"CrOnly", "{A}\rTitle A\r{B}\rTitle B\r", {{"Title A", "{A}"}, {"Title B", "{B}"}}},
        LoadCase{"LastTitleWithoutLineEnd", "{A}\r\nTitle A", {{"Title A", "{A}"}}},
        LoadCase{"OddLineCountDropsTheLastPath", "{A}\r\nTitle A\r\n{B}\r\n", {{"Title A", "{A}"}}},
        LoadCase{"DeletedSongSkippedWithItsTitle", "{A}\r\nTA\r\n{M}\r\nTM\r\n{B}\r\nTB\r\n", {{"TA", "{A}"}, {"TB", "{B}"}}},
        LoadCase{"DeletedLastPathWithoutTitle", "{A}\r\nTA\r\n{M}", {{"TA", "{A}"}}},
        LoadCase{"FolderIsNoSong", "{D}\r\nTD\r\n{A}\r\nTA\r\n", {{"TA", "{A}"}}},
        LoadCase{"EmptyTitle", "{A}\r\n\r\n{B}\r\nTB\r\n", {{"", "{A}"}, {"TB", "{B}"}}},
        // The empty line pairs with {B}; every later pair is shifted by one line.
        LoadCase{"EmptyLineShiftsThePairing", "{A}\r\nTA\r\n\r\n{B}\r\nTB\r\n{A}\r\nTA2\r\n", {{"TA", "{A}"}}},
        LoadCase{"NulEndsTheText", "{A}\r\nTA\r\n{B}\r\nT\0B\r\n{A}\r\nTA\r\n"s, {{"TA", "{A}"}, {"T", "{B}"}}},
        LoadCase{"SameSongTwice", "{A}\r\nOne\r\n{A}\r\nTwo\r\n", {{"One", "{A}"}, {"Two", "{A}"}}},
        LoadCase{"ShiftJisTitleKeptAsBytes", "{A}\r\n\x83\x41\x83\x43\x8b\x4c\r\n", {{"\x83\x41\x83\x43\x8b\x4c", "{A}"}}},
        LoadCase{"EmptyFile", "", {}}),
    [](const auto& p) { return std::string{p.param.name}; });

// The file holds the path before the title, the reverse of the argument order of Add. The first
// title is not valid UTF-8, so any text conversion on the way to the file would change the
// compared bytes.
TEST_F(PlaylistTest, SaveWritesFourCrLfLinesForTwoEntries) {
    const std::string a = Song("a.mid"), b = Song("b.mid");
    Add("\x83\x41\x83\x43", a);
    Add("Second", b);
    // Queued before the click, because the click runs the whole save, including the question for
    // the file name, before it returns.
    dialogs_.saveAnswers.push_back(Path("list.txt"));

    // Going through the real button also covers its connection to the handler, which tests calling
    // SaveButtonClick() directly do not.
    form_->SaveButton->click();

    EXPECT_EQ(playlisttest::ReadBytes(dir_ / "list.txt"), a + "\r\n\x83\x41\x83\x43\r\n" + b + "\r\nSecond\r\n");
    EXPECT_EQ(RecentLists(), Path("list.txt"));
    EXPECT_TRUE(dialogs_.callsOf("ShowError").empty());
    const auto saves = dialogs_.callsOf("SaveFile");
    // An ASSERT, because the lines below index saves[0].
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].options.filter, "リストファイル(*.txt)|*.txt");
    EXPECT_EQ(saves[0].options.defaultExt, "TXT");
    EXPECT_TRUE(saves[0].options.overwritePrompt);
    EXPECT_TRUE(saves[0].options.pathMustExist);
    EXPECT_TRUE(saves[0].options.hideReadOnly);
    EXPECT_FALSE(saves[0].options.allowMultiSelect);
}

TEST_F(PlaylistTest, SaveOfAnEmptyPlaylistAsksNothingAndCancelWritesNothing) {
    // An answer is ready here although no question is expected. If the empty playlist were saved
    // after all, the dialog call would be recorded and the next check would fail.
    dialogs_.saveAnswers.push_back(Path("list.txt"));
    form_->SaveButtonClick();
    EXPECT_TRUE(dialogs_.callsOf("SaveFile").empty());

    Add("T", Song("a.mid"));
    // Drops the answer left over from the first half. With no answer queued, the dialog counts as
    // cancelled.
    dialogs_.saveAnswers.clear();
    form_->SaveButtonClick();  // cancelled
    // The calls add up over the whole test, so exactly one means that only the second attempt
    // asked.
    EXPECT_EQ(dialogs_.callsOf("SaveFile").size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "list.txt"));
    EXPECT_EQ(RecentLists(), "<none>");
}

struct LineBreakCase {
    const char* name;
    std::string title;
    // The title expected back after saving and loading, with the line breaks replaced.
    std::string written;
    friend void PrintTo(const LineBreakCase& c, std::ostream* os) { *os << c.name; }
};

class LineBreakInTitle : public PlaylistTest, public ::testing::WithParamInterface<LineBreakCase> {};

// The title under test stands between two ordinary entries. A raw line break in it would shift the
// pairing of paths and titles and so damage or lose the entry after it.
TEST_P(LineBreakInTitle, RoundTripsToTheSameEntries) {
    const std::string a = Song("a.mid"), b = Song("b.mid");
    Add("First", a);
    Add(GetParam().title, b);
    Add("Last", a);
    dialogs_.saveAnswers.push_back(Path("list.txt"));
    form_->SaveButtonClick();
    // Three entries make six lines. Written raw, "one\rtwo" would make it seven.
    EXPECT_EQ(listfile::SplitLines(playlisttest::ReadBytes(dir_ / "list.txt")).size(), 6u);

    form_->LoadListFile(Path("list.txt"));

    EXPECT_EQ(Entries(), (std::vector<Entry>{{"First", a}, {GetParam().written, b}, {"Last", a}}));
}

// Each break character becomes one space of its own, so CR LF gives two spaces and the title keeps
// its length.
INSTANTIATE_TEST_SUITE_P(ListFile, LineBreakInTitle,
                         ::testing::Values(LineBreakCase{"LeadingLf", "\n---STOP---", " ---STOP---"},
                                           LineBreakCase{"Cr", "one\rtwo", "one two"},
                                           LineBreakCase{"CrLf", "one\r\ntwo", "one  two"},
                                           LineBreakCase{"OnlyLf", "\n", " "}),
                         [](const auto& p) { return std::string{p.param.name}; });

TEST_F(PlaylistTest, SaveThatCannotCreateTheFileIsShownAndRecordsNothing) {
    Add("T", Song("a.mid"));
    // A regular file stands where the path needs a folder. Creating anything below it fails
    // whatever the user's rights, so this works for root as well.
    playlisttest::WriteBytes(dir_ / "plain", "a file, not a folder");
    dialogs_.saveAnswers.push_back(Path("plain/list.txt"));

    form_->SaveButton->click();

    const auto errors = dialogs_.callsOf("ShowError");
    ASSERT_EQ(errors.size(), 1u);
    // Only this part of the message is compared; whatever follows it is free to differ.
    EXPECT_NE(errors[0].text.find("Cannot create file \"" + Path("plain/list.txt") + "\""), std::string::npos)
        << errors[0].text;
    EXPECT_EQ(RecentLists(), "<none>");
}

#if defined(__linux__)
// The folder is locked but list.txt itself stays writable, so a save that opened the old file in
// place would succeed and overwrite it. The old bytes together with one error show that saving
// depends on creating or renaming a file in the folder.
TEST_F(PlaylistTest, SaveIntoReadOnlyFolderKeepsTheOldList) {
    const std::string song = Song("a.mid");
    fs::create_directories(dir_ / "lists");
    const fs::path old = dir_ / "lists" / "list.txt";
    playlisttest::WriteBytes(old, song + "\r\nOld title\r\n");
    Add("New title", song);
    dialogs_.saveAnswers.push_back(old.string());
    {
        // The inner block ends the lock before the checks. The folder must be writable again by
        // TearDown, or the test's files could not be removed.
        playlisttest::ReadOnlyFolder readOnly(dir_ / "lists");
        // GTEST_SKIP returns from the test, and the lock's destructor still runs on the way out.
        if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here: " << readOnly.why();
        form_->SaveButton->click();
    }
    EXPECT_EQ(playlisttest::ReadBytes(old), song + "\r\nOld title\r\n");
    // The old list is the only file in the folder, so the failed save left no partial or temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "lists"), fs::directory_iterator{}), 1);
    EXPECT_EQ(dialogs_.callsOf("ShowError").size(), 1u);
    EXPECT_EQ(RecentLists(), "<none>");
}
#endif

// The load button: which entries it leaves, what it asks to play and what it records.
struct LoadButtonCase {
    const char* name;
    std::vector<std::string> before;            // titles of entries already there (song "x.mid")
    // State of the check box before the click; when ticked, a load replaces the entries instead of
    // adding to them.
    bool clearTicked;
    std::optional<std::vector<std::string>> chosen;  // list file names; nullopt: cancelled
    std::vector<std::string> after;             // titles afterwards
    std::vector<Play> plays;
    std::string recent;                         // file name recorded, "<none>" for nothing
    bool errorShown;
    friend void PrintTo(const LoadButtonCase& c, std::ostream* os) { *os << c.name; }
};

class LoadButton : public PlaylistTest, public ::testing::WithParamInterface<LoadButtonCase> {};

TEST_P(LoadButton, LoadsChosenListsThenPlaysTheFirstEntry) {
    const auto& c = GetParam();
    const std::string x = Song("x.mid"), a = Song("a.mid"), b = Song("b.mid");
    // Both lists name the same two songs in opposite order under different titles, so the titles
    // alone tell which file an entry came from and in what order. gone.txt, used by one case, is
    // never written.
    playlisttest::WriteBytes(dir_ / "one.txt", listfile::ListFileBytes({{a, "A1"}, {b, "B1"}}));
    playlisttest::WriteBytes(dir_ / "two.txt", listfile::ListFileBytes({{b, "B2"}, {a, "A2"}}));
    for (const auto& title : c.before) Add(title, x);
    form_->CheckBox->setChecked(c.clearTicked);
    if (c.chosen) {
        std::vector<std::string> paths;
        for (const auto& name : *c.chosen) paths.push_back(Path(name));
        // One answer is the whole selection of one dialog, so several files are pushed as a single
        // vector. Without a choice nothing is pushed, which the dialog treats as cancelled.
        dialogs_.openAnswers.push_back(paths);
    }

    form_->Button4->click();

    std::vector<std::string> titles;
    for (const auto& e : Entries()) titles.push_back(e.title);
    EXPECT_EQ(titles, c.after);
    EXPECT_EQ(host_.plays, c.plays);
    // With several files chosen, the first one is recorded, not the last one loaded.
    EXPECT_EQ(RecentLists(), c.recent == "<none>" ? c.recent : Path(c.recent));
    EXPECT_EQ(dialogs_.callsOf("ShowError").size(), c.errorShown ? 1u : 0u);

    const auto opens = dialogs_.callsOf("OpenFiles");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].options.title, "リストを読みこむ");
    EXPECT_EQ(opens[0].options.filter, "リストファイル(*.txt)|*.txt");
    EXPECT_TRUE(opens[0].options.allowMultiSelect);
    EXPECT_TRUE(opens[0].options.fileMustExist);
    EXPECT_TRUE(opens[0].options.hideReadOnly);
}

INSTANTIATE_TEST_SUITE_P(
    ListFile, LoadButton,
    ::testing::Values(
        LoadButtonCase{"TwoFilesClearedOnce", {"X"}, true, std::vector<std::string>{"one.txt", "two.txt"},
                       {"A1", "B1", "B2", "A2"}, {{0, NavItem}}, "one.txt", false},
        LoadButtonCase{"TwoFilesAppendedAndFirstOfAllPlayed", {"X"}, false, std::vector<std::string>{"one.txt", "two.txt"},
                       {"X", "A1", "B1", "B2", "A2"}, {{0, NavItem}}, "one.txt", false},
        LoadButtonCase{"CancelPlaysTheFirstEntry", {"X", "Y"}, true, std::nullopt, {"X", "Y"}, {{0, NavItem}}, "<none>",
                       false},
        LoadButtonCase{"CancelWithEmptyPlaylistDoesNothing", {}, true, std::nullopt, {}, {}, "<none>", false},
        // The second file cannot be read: the first one's entries stay, nothing is played.
        LoadButtonCase{"UnreadableFileStopsTheLoad", {"X"}, true, std::vector<std::string>{"one.txt", "gone.txt", "two.txt"},
                       {"A1", "B1"}, {}, "one.txt", true}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST_F(PlaylistTest, LoadListFileClearsFirstOnlyWhenTickedAndPathGiven) {
    Add("Kept", "/k.mid");
    form_->LoadListFile("");
    EXPECT_EQ(Entries().size(), 1u) << "an empty path changes nothing";

    form_->CheckBox->setChecked(false);
    form_->LoadListFile(Path("missing.txt"));
    EXPECT_EQ(Entries().size(), 1u);

    form_->CheckBox->setChecked(true);
    form_->LoadListFile(Path("missing.txt"));
    EXPECT_EQ(Entries().size(), 0u) << "cleared before the file is looked at";
    // Given straight to LoadListFile, a missing file is passed over silently. The load button
    // shows an error for the same situation, as UnreadableFileStopsTheLoad checks.
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_TRUE(host_.plays.empty());
}

// A quit request handled at the first chance the load gives the application, after the first pair,
// whether that pair made an entry or was skipped: the load ends there and nothing is opened.
struct TerminateCase {
    const char* name;
    bool firstSongExists;
    // Entries left when the load has ended, out of three pairs in the file.
    std::size_t entries;
    friend void PrintTo(const TerminateCase& c, std::ostream* os) { *os << c.name; }
};

class TerminateDuringLoad : public PlaylistTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateDuringLoad, EndsTheLoadAfterThatPair) {
    const std::string a = Song("a.mid");
    const std::string first = GetParam().firstSongExists ? a : Path("gone.mid");
    playlisttest::WriteBytes(dir_ / "list.txt", listfile::ListFileBytes({{first, "1"}, {a, "2"}, {a, "3"}}));
    host_.recentListPath = Path("list.txt");
    // Names the title of the third pair, which is not reached, so the entry to restore is never in
    // the list.
    host_.lastTitle = "3";
    // A queued call only waits in the event queue. It runs when the load itself processes events,
    // which places the quit request inside FormCreate() and not before it.
    QMetaObject::invokeMethod(qApp, [] { vcl::Application::Terminate(); }, Qt::QueuedConnection);

    form_->FormCreate();

    EXPECT_EQ(Entries().size(), GetParam().entries);
    EXPECT_TRUE(host_.plays.empty()) << "no entry is opened once the application terminates";
}

// The second case guards the skipping path: a load that gave the application its chance only after
// adding an entry would go on to the second pair and end with entries.
INSTANTIATE_TEST_SUITE_P(ListFile, TerminateDuringLoad,
                         ::testing::Values(TerminateCase{"AfterAnEntry", true, 1u},
                                           TerminateCase{"AfterASkippedPair", false, 0u}),
                         [](const auto& p) { return std::string{p.param.name}; });

TEST_F(PlaylistTest, ShownListShowsEveryLoadedEntryOnceLoaded) {
    const std::string a = Song("a.mid");
    std::vector<listfile::ListEntry> saved;
    // All entries share one song file and differ by title; 300 rows are meant to exceed the
    // window, so the last one has to be scrolled to.
    for (int i = 0; i < 300; ++i) saved.push_back({a, "T" + std::to_string(i)});
    playlisttest::WriteBytes(dir_ / "list.txt", listfile::ListFileBytes(saved));
    form_->show();
    // The view has to be really on screen, since item rectangles and scrolling depend on a
    // laid-out, visible widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));

    form_->LoadListFile(Path("list.txt"));

    // The view keeps its layout for later during the load; right after it, the last entry can be
    // scrolled to and clicked.
    QTreeWidgetItem* last = form_->FileList->topLevelItem(299);
    // No events are processed between the load and this call, so the postponed layout has to be
    // caught up by the view's own functions, not by a later pass of the event loop.
    form_->FileList->scrollToItem(last);
    const QRect at = form_->FileList->visualItemRect(last);
    ASSERT_TRUE(at.isValid());
    EXPECT_TRUE(form_->FileList->viewport()->rect().contains(at.center()));
    // visualItemRect and itemAt both use viewport coordinates, so the centre can be passed on
    // unconverted.
    EXPECT_EQ(form_->FileList->itemAt(at.center()), last);
}

TEST_F(PlaylistTest, EveryCorpusSongAddedSavedAndLoadedBack) {
    if (!testsupport::CorpusAvailable()) GTEST_SKIP() << "no corpus at " << testsupport::CorpusDir();
    std::vector<std::string> songs;
    for (const auto& row : testsupport::ReadManifest()) songs.push_back(testsupport::Utf8FromPath(testsupport::CorpusFilePath(row.at("path"))));
    ASSERT_FALSE(songs.empty());
    dialogs_.openAnswers.push_back(songs);
    form_->Button1->click();
    const std::vector<Entry> added = Entries();
    // Sizes first, as the loop indexes both lists by the same i. It also proves that no corpus
    // song was refused.
    ASSERT_EQ(added.size(), songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        ASSERT_EQ(added[i].path, songs[i]);
        ASSERT_EQ(added[i].title, ReadSMFTitle(songs[i])) << songs[i];
    }

    dialogs_.saveAnswers.push_back(Path("corpus.txt"));
    form_->SaveButton->click();
    // The comparison at the end expects each song once, so the entries added above must be gone
    // before the loaded ones arrive.
    form_->Button6->click();
    dialogs_.openAnswers.push_back(std::vector<std::string>{Path("corpus.txt")});
    form_->Button4->click();

    // Line breaks inside a title are written as spaces; everything else comes back byte for byte.
    std::vector<Entry> expected = added;
    // Only titles are adjusted; paths must come back exactly as they were added.
    for (auto& e : expected) std::replace_if(e.title.begin(), e.title.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    EXPECT_EQ(Entries(), expected);
    // The log covers the whole test, so this one play belongs to the load; adding the songs and
    // saving the list ask for none.
    EXPECT_EQ(host_.plays, (std::vector<Play>{{0, NavItem}}));
    EXPECT_TRUE(dialogs_.callsOf("ShowError").empty());
}

}  // namespace
