// Opening songs and list files from the main window, moving through the playlist, the repeat modes and
// the continuation after a song ends. The waits before playing (one second) and between songs (two
// seconds) are real; the tests that sit through them are few.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/TextCodec.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

// SetUp has already built the window when a test body starts, so a test that needs stored settings
// to be read at creation cannot use this fixture. It builds its own window after writing them, as
// SingleRepeatFromSettings does at the end.
class OpenAndNavigate : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeWindow();
    }

    // Plays nothing and skips the waits: PlayListItem ends at its first wait when the application is
    // terminating, after it has chosen, marked and opened the entry.
    void PlayListItemWithoutWaiting(EntryId entry, int mode) {
        // The flag has to be set before the call: PlayListItem meets its wait inside the call, and
        // there is no later point at which to cut it short.
        vcl::Application::Terminate();
        form->PlayListItem(entry, mode);
        // Clears the terminating state again, so that a second call or a real wait later in the
        // same test starts from a running application.
        vcl::Application::ResetForTests();
    }

    // Lets the song on the virtual clock run past its end, then delivers the engine's messages as the
    // watcher thread does, one notification per message: the segment's start, then its end.
    void EndTheSong() {
        clock->Advance(5 * apptest::Second);
        // Each message takes one notification, so a single one would handle the start and leave
        // the end queued. SendMessageA returns only when the handler is done, so with multi-song
        // repeat this call lasts through the waits and returns with the next song playing.
        for (int i = 0; i < 2; ++i) vcl::SendMessageA(form->Player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0);
    }

    // Holds the caption as shown, which is cut for long titles; compare with EntryTitle where the
    // whole title matters.
    [[nodiscard]] std::string shownTitle() const { return form->Label4->text().toStdString(); }
};

// ---- Moving through the playlist

TEST_F(OpenAndNavigate, NextOnTheLastEntryPlaysTheFirstAndPreviousOnTheFirstPlaysTheLast) {
    AddSongs({"Song A", "Song B", "Song C"});
    // Sets the position without opening anything, so the click starts from the last of three
    // entries: 2 + 1 is past the end and becomes 0.
    form->Playlist().CurrentIndex = 2;
    form->Nextp->click();
    EXPECT_EQ(form->Playlist().CurrentIndex, 0);
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(shownTitle(), "Song A");
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    // Qt keeps the focused item apart from the selected ones, so both must follow the chosen
    // entry.
    EXPECT_EQ(list()->currentItem(), list()->topLevelItem(0));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Playing..."));

    // Starts from index 0 while Song A is still playing, so it covers the wrap to 2 and also the
    // change away from a running song.
    form->prev->click();
    EXPECT_EQ(form->Playlist().CurrentIndex, 2);
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(shownTitle(), "Song C");
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
}

TEST_F(OpenAndNavigate, TheChosenEntryIsScrolledIntoFullView) {
    const auto paths = AddSongs({"Song A"});
    // The fillers share Song A's file, since only the row count matters. With Song A at row 0 they
    // take rows 1 to 200, which makes 200 the last row.
    for (int i = 0; i < 200; ++i) form->Playlist().Append("Filler", paths[0]);
    // The list must be on screen, because item rectangles and the viewport's size mean something
    // only once the view is laid out.
    form3->show();
    PlayListItemWithoutWaiting(NoEntry, NavLast);
    const QRect shown = list()->visualItemRect(list()->topLevelItem(200));
    // An item that is not laid out has an empty rectangle, which would tell nothing about
    // scrolling.
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(list()->viewport()->rect().contains(shown)) << "the last entry is out of view";
    // Already the focused entry, but scrolled away meanwhile.
    list()->scrollToTop();
    // Making an item current that already is current causes no change in Qt and so no automatic
    // scroll; the entry comes back into view only if it is scrolled to explicitly.
    PlayListItemWithoutWaiting(NoEntry, NavLast);
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualItemRect(list()->topLevelItem(200))));
}

TEST_F(OpenAndNavigate, EachCommandOpensTheEntryOfItsMode) {
    AddSongs({"Song A", "Song B", "Song C"});
    // One row per command: the index before, the mode, the index of the entry handed over, and the
    // index expected after. With three entries, Prev from 3 gives 2, which exists and is opened;
    // Prev from 9 gives 8, which does not, so the first entry is opened. That differs from Prev on
    // index 0, which wraps to the last.
    struct Case {
        const char* name;
        int current;
        int mode;
        int passed;  // -1: none
        int opened;
    };
    // The playlist had more entries when the current one was chosen (it was shortened since).
    const std::vector<Case> cases = {
        {"NextBeyondTheEnd", 7, NavNext, -1, 0},
        {"PrevJustBeyondTheEnd", 3, NavPrev, -1, 2},
        {"PrevFarBeyondTheEnd", 9, NavPrev, -1, 0},
        {"First", 2, NavFirst, -1, 0},
        {"Last", 0, NavLast, -1, 2},
        {"Item", 0, NavItem, 1, 1},
        {"RestoreItemWithoutEntry", 2, NavRestoreItem, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Playlist().CurrentIndex = c.current;
        // Entries are handed over by id, not by index, so the row's index is looked up first; -1
        // becomes NoEntry and leaves the choice to the mode.
        PlayListItemWithoutWaiting(c.passed < 0 ? NoEntry : form->Playlist().At(c.passed).id, c.mode);
        EXPECT_EQ(form->Playlist().CurrentIndex, c.opened);
        EXPECT_EQ(selectedRows(), std::vector<int>{c.opened});
        // Relies on the titles being added in letter order: index 2 gives 'A' + 2, hence "Song C".
        EXPECT_EQ(shownTitle(), "Song " + std::string(1, static_cast<char>('A' + c.opened)));
        // Ended at the wait: not played, and the status line still says so.
        EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
        EXPECT_EQ(form->StatusText(), QStringLiteral("Open File...."));
    }
}

TEST_F(OpenAndNavigate, AnEmptyPlaylistMakesNavigationDoNothing) {
    // OpenSong loads a file without adding a playlist entry, which is how a song can be playing
    // here while the playlist is empty.
    ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "s.mid", "Song", {}, 8)));
    form->Button1Click(nullptr);
    const QString status = form->StatusText();
    for (QToolButton* b : {form->Nextp, form->prev, form->first, form->last}) b->click();
    // The empty playlist has to be noticed before the player is stopped, or a click would silence
    // a song with nothing to replace it.
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying) << "not even stopped";
    EXPECT_EQ(form->StatusText(), status);
}

TEST_F(OpenAndNavigate, RestoringAtStartupOpensTheEntryWithoutPlayingIt) {
    AddSongs({"Song A", "Song B", "Song C"});
    // Called without terminating the application, so it runs to its end and reaches the final
    // status text. The same mode cut short at the wait leaves "Open File...." in the table test
    // above.
    form->PlayListItem(form->Playlist().At(1).id, NavRestoreItem);
    EXPECT_EQ(form->Playlist().CurrentIndex, 1);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_EQ(shownTitle(), "Song B");
    EXPECT_TRUE(form->Player->SongLoaded);
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
    EXPECT_EQ(form->StatusText(), QStringLiteral("File is Opened.  Player is Stopped..."));
    EXPECT_TRUE(form->Button1->isEnabled());
}

TEST_F(OpenAndNavigate, AnEntryThatFailsToLoadStaysCurrent) {
    AddSongs({"Song A"});
    const std::string broken = apptest::WriteFile(songs, "broken.mid", "this is not a song");
    form->Playlist().Append("Broken", broken);
    // A marker: the failed load blanks the text of both labels and clears the tooltip of Label4,
    // but leaves the tooltip of Label2 alone.
    form->Label2->setToolTip(QStringLiteral("kept"));
    form->PlayListItem(NoEntry, NavLast);
    const auto boxes = dialogs.callsOf("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルのロードに失敗しました。");
    EXPECT_EQ(boxes[0].caption, "QuorvaneDeck");
    // The position stays on the broken entry, so the next navigation counts from there and not
    // from the song before it.
    EXPECT_EQ(form->Playlist().CurrentIndex, 1);
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    // Two blanks are what a failed load writes; a label nothing has written to yet is empty, as
    // the list file test below expects.
    EXPECT_EQ(form->Label4->text(), QStringLiteral("  "));
    EXPECT_EQ(form->Label4->toolTip(), QString());
    EXPECT_EQ(form->Label2->text(), QStringLiteral("  "));
    EXPECT_EQ(form->Label2->toolTip(), QStringLiteral("kept"));
    EXPECT_NE(form->StatusText(), QStringLiteral("Open File...."));
}

TEST_F(OpenAndNavigate, AnEntryWhoseFileIsGoneShowsTheFileErrorAndNothingElse) {
    const std::vector<std::string> paths = AddSongs({"Song A", "Song B"});
    // The file goes after its entry was added, so the entry is valid in the playlist and the error
    // arises only when it is opened.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(paths[1])));
    form->Nextp->click();
    const auto errors = dialogs.callsOf("ShowError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(paths[1]), std::string::npos);
    EXPECT_TRUE(dialogs.callsOf("MessageBox").empty());
    // The missing file ends the command before a later status text is set, whereas a file that
    // exists but cannot be loaded does replace this text.
    EXPECT_EQ(form->StatusText(), QStringLiteral("Open File...."));
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
}

// ---- The open command

TEST_F(OpenAndNavigate, OpeningTheSameSongTwiceAddsTwoEntries) {
    const std::string song = apptest::WriteSong(songs, "same.mid", "Same Song", "(c) Someone");
    // One answer is queued for each dialog: the menu command takes the first and the button the
    // second, so both ways to the open command are covered.
    dialogs.openAnswers.push_back(std::vector<std::string>{song});
    dialogs.openAnswers.push_back(std::vector<std::string>{song});
    form->K2->trigger();
    form->Button4->click();

    ASSERT_EQ(list()->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(EntryTitle(list()->topLevelItem(i)), "Same Song");
        EXPECT_EQ(EntryPath(list()->topLevelItem(i)), song);
    }
    // Each opened song becomes the current entry, even when an equal path is already listed; the
    // second one is at index 1.
    EXPECT_EQ(form->Playlist().CurrentIndex, 1);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_EQ(shownTitle(), "Same Song");
    EXPECT_EQ(form->Label2->text(), QStringLiteral("(c) Someone"));
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped) << "opened, not started";
    EXPECT_EQ(form->StatusText(), QStringLiteral("File is Opened.  Player is Stopped..."));

    const auto opens = dialogs.callsOf("OpenFiles");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].options.filter, form->OpenDialog1->filter);
    EXPECT_TRUE(opens[0].options.fileMustExist);
    EXPECT_TRUE(opens[0].options.hideReadOnly);
}

TEST_F(OpenAndNavigate, CancellingTheOpenDialogChangesNothing) {
    const QString status = form->StatusText();
    // No answer was queued, and the fake dialog reports that as a cancelled one.
    form->K2Click(nullptr);
    EXPECT_EQ(dialogs.callsOf("OpenFiles").size(), 1u);
    EXPECT_EQ(form->StatusText(), status);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

TEST_F(OpenAndNavigate, AListFileInCapitalsGoesToThePlaylistAndIsRemembered) {
    const std::string song = apptest::WriteSong(songs, "a.mid", "Listed");
    // An entry in a list file takes two lines, the path and then the title. The extension is in
    // capitals so that a case-sensitive comparison with ".txt" would miss it.
    const std::string listFile = apptest::WriteFile(songs, "MY LIST.TXT", song + "\r\nListed\r\n");
    dialogs.openAnswers.push_back(std::vector<std::string>{listFile});
    const QString status = form->StatusText();
    form->K2Click(nullptr);
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(EntryPath(list()->topLevelItem(0)), song);
    EXPECT_EQ(config.stored("RecentLists"), listFile);
    EXPECT_FALSE(form->Player->SongLoaded) << "nothing is opened";
    EXPECT_EQ(form->StatusText(), status);
    EXPECT_EQ(form->Label4->text(), QString());
}

TEST_F(OpenAndNavigate, AFailedLoadAddsNoEntry) {
    // Starts with the four bytes that open a MIDI file, so looking at those alone would take it
    // for a song; only the load itself can refuse it.
    const std::string broken = apptest::WriteFile(songs, "broken.mid", "MThd but not really");
    dialogs.openAnswers.push_back(std::vector<std::string>{broken});
    form->K2Click(nullptr);
    const auto boxes = dialogs.callsOf("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルのロードに失敗しました。");
    EXPECT_EQ(boxes[0].caption, "QuorvaneDeck");
    // An entry is added only after its song has loaded, unlike an entry already in the playlist,
    // which stays there when its load fails.
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_EQ(form->Label4->text(), QStringLiteral("  "));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("  "));
}

TEST_F(OpenAndNavigate, AMissingFileFromTheDialogReachesTheErrorDisplay) {
    // The fake dialog hands back its answer without checking it, so a missing path gets through
    // although the options ask for an existing file.
    dialogs.openAnswers.push_back(std::vector<std::string>{songs.path().toStdString() + "/gone.mid"});
    form->K2->trigger();
    ASSERT_EQ(dialogs.callsOf("ShowError").size(), 1u);
    EXPECT_NE(dialogs.callsOf("ShowError")[0].text.find("gone.mid"), std::string::npos);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Open File...."));
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

// The names given on the command line reach the playlist unchecked (the program adds them under the
// exception display, as here): one that names no file is told, naming it, instead of vanishing.
TEST_F(OpenAndNavigate, AMissingFileFromTheCommandLineIsTold) {
    const std::string gone = songs.path().toStdString() + "/gone.mid";
    // AddSongs is called directly here, not from an event, so Guard is needed to bring its error
    // to the dialogs instead of out of the test.
    vcl::Application::Guard([&] { form3->AddSongs({gone}, true); });
    ASSERT_EQ(dialogs.callsOf("ShowError").size(), 1u);
    EXPECT_NE(dialogs.callsOf("ShowError")[0].text.find(gone), std::string::npos);
}

// ---- Song texts in the labels

struct TextCase {
    const char* name;
    std::string title;
    // Counted in bytes of the undecoded title, not in characters; 49 where a two-byte character
    // begins at byte 48.
    std::size_t shownBytes;
    // True exactly when the title is cut, since an uncut caption already shows everything.
    bool tooltip;
    // How the whole title is expected to be read; titles of plain ASCII count as Utf8, the
    // default.
    vcl::SongTextEncoding encoding = vcl::SongTextEncoding::Utf8;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class SongTexts : public OpenAndNavigate, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SongTexts, ShowAtMost48BytesWithTheWholeTextAsTooltip) {
    const TextCase& c = GetParam();
    const std::string copyright = "(c) " + c.title;
    dialogs.openAnswers.push_back(std::vector<std::string>{apptest::WriteSong(songs, "t.mid", c.title, copyright)});
    form->K2Click(nullptr);
    // The caption is read the way the whole title is, even where its bytes alone would read otherwise.
    EXPECT_EQ(form->Label4->text(), vcl::DecodeSongText(c.title.substr(0, c.shownBytes), c.encoding));
    // Checks the row itself against the codec, so that a wrong encoding in the table is not
    // mistaken for a wrong caption.
    EXPECT_EQ(vcl::SongTextEncodingOf(c.title), c.encoding);
    EXPECT_EQ(form->Label4->toolTip(), c.tooltip ? vcl::DecodeSongText(c.title) : QString());
    EXPECT_EQ(form->Label2->toolTip(), vcl::DecodeSongText(copyright)) << "the copyright is always longer here";
    EXPECT_EQ(EntryTitle(list()->topLevelItem(0)), c.title) << "the entry keeps the whole title";
}

const std::string Kanji = "\x88\x9F";  // "亜" in Shift-JIS
// The second bytes, 0x41 and 0x43, are also the ASCII letters A and C, so the characters can be
// told apart only by walking the pairs from the start.
const std::string Katakana = "\x83\x41\x83\x43";  // "アイ" in Shift-JIS
constexpr auto ShiftJis = vcl::SongTextEncoding::ShiftJis;

// The cut is traced in bytes. 46 letters and a space fill 47, so the kanji takes bytes 48 and 49
// and the caption grows to 49 rather than split it. Thirty kanji make 60 bytes, and 48 falls
// evenly after the 24th. In the kana row, 1 + 2 + 47 bytes come before the katakana, so the cut at
// 48 removes the very bytes that settle the encoding.
INSTANTIATE_TEST_SUITE_P(
    Labels, SongTexts,
    ::testing::Values(TextCase{"Exactly48Bytes", std::string(48, 'x'), 48, false},
                      TextCase{"SixtyBytes", std::string(60, 'x'), 48, true},
                      TextCase{"SixtyBytesWithADoubleByteCharacterAtByte48",
                               std::string(46, 'x') + " " + Kanji + " " + std::string(10, 'y'), 49, true, ShiftJis},
                      TextCase{"SixtyBytesOfDoubleByteCharacters",
                               [] { std::string s; for (int i = 0; i < 30; ++i) s += Kanji; return s; }(), 48, true,
                               ShiftJis},
                      // Alone, the first 48 bytes (a kanji between letters) would read as Windows-1252.
                      TextCase{"KanaAfterTheCutMakeTheCaptionShiftJis",
                               "x" + Kanji + std::string(47, 'x') + Katakana, 48, true, ShiftJis},
                      // "ü" at byte 48 is a letter of its own, not the lead byte of a pair.
                      TextCase{"Windows1252LetterAtByte48", std::string(47, 'x') + "\xFC" + std::string(12, 'y'), 48, true,
                               vcl::SongTextEncoding::Windows1252}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Repeat modes

struct RepeatCase {
    const char* name;
    // The check marks of K1 and K5, in that order, before the command.
    bool single, multi;  // before
    bool clickSingle;    // K1, else K5
    bool wantSingle, wantMulti;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatModes : public OpenAndNavigate, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatModes, AtMostOneIsOnAndThePlayerFollowsSingleRepeat) {
    const RepeatCase& c = GetParam();
    // setChecked sends no triggered signal, so these two lines only prepare the marks; the
    // trigger() below stands for the user's click.
    form->K1->setChecked(c.single);
    form->K5->setChecked(c.multi);
    (c.clickSingle ? form->K1 : form->K5)->trigger();
    EXPECT_EQ(form->K1->isChecked(), c.wantSingle);
    EXPECT_EQ(form->K5->isChecked(), c.wantMulti);
    // SingleRepeat is read with the player's Lock held; the lock is released when the test body
    // ends.
    const win32::CriticalSectionLock lock(form->Player->Lock);
    EXPECT_EQ(form->Player->SingleRepeat, c.wantSingle);
}

// The three permitted starting states, none, single or multi, each meet both commands, which gives
// the six rows. Both marks on at once is not a starting state, since the commands never leave it
// behind.
INSTANTIATE_TEST_SUITE_P(
    Options, RepeatModes,
    ::testing::Values(RepeatCase{"SingleOn", false, false, true, true, false},
                      RepeatCase{"SingleOff", true, false, true, false, false},
                      RepeatCase{"SingleTurnsMultiOff", false, true, true, true, false},
                      RepeatCase{"MultiOn", false, false, false, false, true},
                      RepeatCase{"MultiOff", false, true, false, false, false},
                      RepeatCase{"MultiTurnsSingleOff", true, false, false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OpenAndNavigate, TheBankSelectCutOptionOnlyToggles) {
    // On by default: the test wrote no settings before the window was made.
    EXPECT_TRUE(form->LSBMSBcut1->isChecked());
    form->LSBMSBcut1->trigger();
    EXPECT_FALSE(form->LSBMSBcut1->isChecked());
    form->LSBMSBcut1->trigger();
    EXPECT_TRUE(form->LSBMSBcut1->isChecked());
}

// ---- After a song ends

TEST_F(OpenAndNavigate, MultiRepeatMovesOnAfterTheLastSongAndWraps) {
    AddSongs({"Song A", "Song B"});
    form->K5->trigger();
    // OpenSong takes a path and does not move the position, so the index is set by hand to match
    // the song that plays. From 1, the last of two, the continuation must wrap to 0.
    form->Playlist().CurrentIndex = 1;
    ASSERT_TRUE(form->OpenSong(EntryPath(list()->topLevelItem(1))));
    form->Button1Click(nullptr);
    ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);

    EndTheSong();  // two seconds, then the next entry is opened, and a second later played
    EXPECT_EQ(form->Playlist().CurrentIndex, 0);
    EXPECT_EQ(shownTitle(), "Song A");
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Playing..."));
}

TEST_F(OpenAndNavigate, WithoutRepeatTheSongStopsAtItsEnd) {
    AddSongs({"Song A", "Song B"});
    ASSERT_TRUE(form->OpenSong(EntryPath(list()->topLevelItem(0))));
    form->Button1Click(nullptr);
    EndTheSong();
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
    // Index 0 would have become 1 had the playlist moved on, so the unchanged value shows that no
    // next song was chosen.
    EXPECT_EQ(form->Playlist().CurrentIndex, 0);
    EXPECT_EQ(form->StatusText(), QStringLiteral("File is Opened.  Player is Stopped..."));
}

TEST_F(OpenAndNavigate, TheSongEndEmptiesTheChannelLevels) {
    // Levels written after the player stopped, as the tool's write-back of a message still in flight does.
    std::array<std::int32_t, 16> levels{};
    levels.fill(100);
    form->Player->SetChannelLevels(levels.data(), 16);
    // Called directly, without a song having played, so that the levels written above are
    // certainly there when the handler runs.
    form->SongEnded(form->Player.get());
    // Fills the array with a value that is no expected level, so zeros afterwards must have come
    // from the player, for all 16 channels.
    levels.fill(-1);
    form->Player->GetChannelLevels(levels.data(), 16);
    EXPECT_EQ(levels, (std::array<std::int32_t, 16>{}));
}

TEST_F(OpenAndNavigate, ClosingWhileWaitingForTheNextSongEndsTheWaitAndThenReleasesThePlayer) {
    AddSongs({"Song A", "Song B"});
    form->K5->trigger();
    ASSERT_TRUE(form->OpenSong(EntryPath(list()->topLevelItem(0))));
    form->Button1Click(nullptr);
    // The window is closed from the message loop while the song-end handler waits its two seconds.
    QTimer::singleShot(100, form.get(), [this] { form->close(); });
    // The unsigned difference stays right even if the tick count wraps to zero in between. The
    // limit of 1500 ms lies between the close at 100 ms and the full wait of 2000 ms, so only a
    // wait that was cut short passes.
    const unsigned start = win32::GetTickCount();
    EndTheSong();
    EXPECT_LT(win32::GetTickCount() - start, 1500u) << "the wait ended when the program began to end";
    EXPECT_TRUE(vcl::Application::Terminated());
    EXPECT_EQ(form->Playlist().CurrentIndex, 0) << "the next song was not opened";
    // 2 is the stored form of multi-song repeat, switched on above through K5; 1 stands for single
    // repeat, as the last test uses it.
    EXPECT_EQ(config.stored("PlayerMode"), "2") << "the settings were saved";
    // The player stayed while its own message handling was on the stack, and goes right after.
    ASSERT_TRUE(form->Player);
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
    // The release was left as a posted event. By now EndTheSong has returned and no player code is
    // on the stack, so delivering it here can destroy the player.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(form->Player);
}

TEST(SingleRepeatFromSettings, ASongThatEndsRestartsByItselfFromTheFirstSong) {
    apptest::TempConfig config;
    // Must come before the form is created, because the repeat mode is taken from the stored
    // settings and no menu command sets it here.
    config.writeValues("PlayerMode=1");
    testsupport::FakeDialogs dialogs;
    DMPlayer::ShutdownPauseMs = 0;
    const auto clock = apptest::RegisterVirtualEngine();
    QTemporaryDir songs;
    {
        TForm1 form;
        form.FormCreate();
        ASSERT_TRUE(form.OpenSong(apptest::WriteSong(songs, "s.mid", "Again")));
        form.Button1Click(nullptr);
        clock->Advance(5 * apptest::Second);
        for (int i = 0; i < 2; ++i) vcl::SendMessageA(form.Player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0);
        // Without single repeat the same two messages leave the player stopped, as
        // WithoutRepeatTheSongStopsAtItsEnd shows.
        EXPECT_EQ(form.Player->PlayerState, PlayerStatePlaying);
    }
    apptest::WaitForTheWatcherToEnd();
}

}  // namespace
