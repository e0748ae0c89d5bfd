// The playlist window: its components and the handlers that edit the playlist and ask the main window
// to play, and the restore at start-up.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <set>

#include "playlist/ListFile.h"
#include "tests/playlist/PlaylistTestSupport.h"

namespace {

using playlisttest::FakeHost;
using playlisttest::PlaylistTest;
using Play = FakeHost::Play;

// These are Shift-JIS bytes, the form in which the playlist keeps a title. Tests compare entries
// with this string, but compare the text shown in the list with a decoded QString.
const std::string NoTitleText = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5";  // タイトルの記述なし

// Captions and hints are UTF-8 text, converted before they are compared. The name is the Qt object
// name by which the button is looked up.
struct ComponentCase {
    const char* name;
    const char* caption;
    const char* hint;
    QRect geometry;
    int fontPixels;
};

TEST_F(PlaylistTest, WindowHasItsComponents) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("演奏リスト"));
    EXPECT_EQ(form_->size(), QSize(489, 422));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the border is fixed";
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form_->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(form_->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(form_->font().pixelSize(), 12);
    EXPECT_FALSE(form_->isVisible()) << "the window starts hidden";
    EXPECT_EQ(form_->Panel1->geometry(), QRect(0, 0, 489, 74));

    const ComponentCase components[] = {
        {"Button1", "リストに加える", "AddList", {16, 9, 70, 20}, 8},
        {"Button3", "演奏する", "PlayFile", {88, 9, 70, 20}, 8},
        {"SaveButton", "リストを保存", "SaveList", {160, 9, 70, 20}, 8},
        {"CheckBox", "リスト読みこみ時にクリアする", "リスト読みこみ時にクリアする", {240, 10, 161, 17}, 11},
        {"Button2", "リストから削除", "DeleteFromList", {16, 41, 70, 20}, 8},
        {"Button6", "Clear", "", {88, 40, 70, 20}, 12},
        {"Button4", "リスト読みこみ", "LoadList", {160, 41, 70, 20}, 8},
        {"Button7", "窓を後ろへ", "メインウィンドウを前へ", {240, 40, 75, 20}, 8},
        {"Button5", "Close", "", {400, 40, 70, 20}, 11},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(c.name);
        // The search starts at Panel1, so a button that exists but has another parent is not found
        // and fails the test. QAbstractButton covers both the push buttons and the check box.
        auto* button = form_->Panel1->findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint));
        EXPECT_EQ(button->geometry(), c.geometry);
        EXPECT_EQ(button->font().pixelSize(), c.fontPixels);
        EXPECT_EQ(button->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    }
    EXPECT_TRUE(form_->CheckBox->isChecked());

    QTreeWidget* list = form_->FileList;
    // The list begins where the 74-pixel panel ends, and 74 + 348 = 422 fills the height of the
    // window.
    EXPECT_EQ(list->geometry(), QRect(0, 74, 489, 348));
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Title"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Length"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("FileName"));
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_TRUE(list->header()->stretchLastSection());
    EXPECT_EQ(list->columnWidth(0), list->header()->sectionSizeHint(0)) << "as wide as its header text";
}

TEST_F(PlaylistTest, TabOrderRunsThroughThePanelThenTheList) {
    const std::vector<QWidget*> expected{form_->Button1, form_->Button2, form_->Button3, form_->SaveButton,
                                         form_->Button4, form_->Button5, form_->Button6, form_->CheckBox,
                                         form_->Button7, form_->FileList};
    // The focus chain also runs through widgets that are not listed here, such as the panel, so
    // the walk below records only the ones in this set.
    const std::set<QWidget*> ours(expected.begin(), expected.end());
    std::vector<QWidget*> order;
    QWidget* w = form_->Button1;
    // The chain is a ring, so following it never ends by itself. The walk stops once it has
    // recorded as many widgets as expected, or after 200 steps. If one were missing from the
    // chain, the walk would come round and record Button1 twice, and the comparison would fail.
    for (int guard = 0; guard < 200 && order.size() < expected.size(); ++guard, w = w->nextInFocusChain()) {
        if (ours.count(w) != 0) order.push_back(w);
    }
    EXPECT_EQ(order, expected);
}

TEST_F(PlaylistTest, AddSongsInDialogOrderWithTheirTitles) {
    const std::string third = Song("c.mid", "Third song");
    const std::string untitled = Path("b.mid");
    playlisttest::WriteBytes(untitled, testsupport::SmfBuilder{}.track([](testsupport::TrackBuilder& t) {
        t.meta(0, 0x02, "(c) nobody").endOfTrack();
    }).bytes());
    // The wrapped song does have a track name, yet the entry expected for it below has an empty
    // title. The same goes for the missing file, which is still added to the list.
    const std::string rmi = Path("a.rmi");
    playlisttest::WriteBytes(rmi, testsupport::SmfBuilder{}.track([](testsupport::TrackBuilder& t) {
        t.meta(0, 0x03, "Wrapped").endOfTrack();
    }).rmid());
    const std::string missing = Path("gone.mid");

    // An entry that is present and selected beforehand shows that new songs go after it and that
    // adding them leaves the selection alone.
    Add("Old", "/old.mid");
    form_->FileList->topLevelItem(0)->setSelected(true);
    // The answer must be queued before the click that opens the dialog. Its paths are not in
    // alphabetical order, so a list that sorted them would fail.
    dialogs_.openAnswers.push_back(std::vector<std::string>{third, untitled, rmi, missing});
    form_->Button1->click();

    EXPECT_EQ(Entries(), (std::vector<playlisttest::Entry>{
                             {"Old", "/old.mid"}, {"Third song", third}, {NoTitleText, untitled}, {"", rmi}, {"", missing}}));
    EXPECT_EQ(form_->FileList->topLevelItem(2)->text(0), QStringLiteral("タイトルの記述なし")) << "shown decoded";
    EXPECT_EQ(form_->FileList->topLevelItem(1)->text(2), QString::fromStdString(third));
    EXPECT_EQ(form_->FileList->selectedItems().size(), 1) << "the selection stays";
    EXPECT_TRUE(form_->FileList->topLevelItem(0)->isSelected());
    EXPECT_TRUE(host_.plays.empty()) << "nothing is opened or played";

    const auto opens = dialogs_.callsOf("OpenFiles");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].options.filter, "MIDI File (,*mid,*rmi)|*.mid;*.rmi");
    EXPECT_TRUE(opens[0].options.allowMultiSelect);
    EXPECT_TRUE(opens[0].options.fileMustExist);
    EXPECT_TRUE(opens[0].options.hideReadOnly);
    EXPECT_EQ(opens[0].options.title, "");

    // The one queued answer has been used up, so this dialog returns no files and the five entries
    // stay as they are.
    form_->Button1->click();  // cancelled
    EXPECT_EQ(Entries().size(), 5u);
}

// Rows are selected in the order given by selectInOrder. A play of -1 with NavNext means that no
// row was named and the next entry was asked for.
struct PlayCase {
    const char* name;
    int entries;
    std::vector<int> selectInOrder;
    std::vector<Play> plays;
    // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
    // failure messages instead of its raw bytes.
    friend void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }
};

class PlaySelected : public PlaylistTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlaySelected, ButtonAndHandlerPlayTheLowestSelectedEntry) {
    for (int i = 0; i < GetParam().entries; ++i) Add("T" + std::to_string(i), "/s" + std::to_string(i) + ".mid");
    // With {4, 1} the fifth row is selected first, yet row 1 has to play. The choice therefore
    // depends on the position in the list and not on the order of selection.
    for (int i : GetParam().selectInOrder) form_->FileList->topLevelItem(i)->setSelected(true);

    form_->FileListDblClick();
    form_->Button3->click();

    // The handler and the button are used one after the other with the same selection, so each
    // expected play must be recorded twice. Each play also brings the main window forward, hence
    // two activations, or none when the playlist is empty.
    std::vector<Play> twice = GetParam().plays;
    twice.insert(twice.end(), GetParam().plays.begin(), GetParam().plays.end());
    EXPECT_EQ(host_.plays, twice);
    EXPECT_EQ(host_.activations, GetParam().plays.empty() ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Playlist, PlaySelected,
    ::testing::Values(PlayCase{"SecondAndFifthSelectedPlaysSecond", 6, {4, 1}, {{1, NavItem}}},
                      PlayCase{"OneSelected", 3, {2}, {{2, NavItem}}},
                      PlayCase{"NoneSelectedPlaysNext", 3, {}, {{-1, NavNext}}},
                      PlayCase{"EmptyPlaylistDoesNothing", 0, {}, {}}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST_F(PlaylistTest, DoubleClickInTheListPlays) {
    for (int i = 0; i < 4; ++i) Add("T" + std::to_string(i), "/s" + std::to_string(i) + ".mid");
    form_->show();
    // Mouse positions and row rectangles are only dependable once the window is really on screen,
    // so nothing is clicked before that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    QWidget* viewport = form_->FileList->viewport();

    // A double click as the window system delivers it: press and release, then the double click.
    const auto doubleClick = [viewport](Qt::MouseButton button, QPoint at) {
        QTest::mouseClick(viewport, button, {}, at);
        QTest::mouseDClick(viewport, button, {}, at);
    };

    // visualItemRect gives viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the tree widget.
    const QRect third = form_->FileList->visualItemRect(form_->FileList->topLevelItem(2));
    doubleClick(Qt::LeftButton, third.center());
    ASSERT_EQ(host_.plays, (std::vector<Play>{{2, NavItem}}));

    // Beside the entries: the press clears the selection, so the next entry is asked for.
    const QRect last = form_->FileList->visualItemRect(form_->FileList->topLevelItem(3));
    // Forty pixels below the last row lies in the empty part of the list. Row 2 is still selected
    // from the first double click, so a selection that was not cleared would make it play again
    // instead of giving {-1, NavNext}.
    doubleClick(Qt::LeftButton, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_EQ(host_.plays, (std::vector<Play>{{2, NavItem}, {-1, NavNext}}));
    EXPECT_EQ(host_.activations, 2);

    doubleClick(Qt::RightButton, third.center());
    EXPECT_EQ(host_.plays.size(), 2u) << "only the left button plays";
}

TEST_F(PlaylistTest, DeleteRemovesEverySelectedEntryAndNothingElse) {
    for (int i = 0; i < 5; ++i) Add("T" + std::to_string(i), "/s" + std::to_string(i) + ".mid");
    form_->Button2->click();
    EXPECT_EQ(Entries().size(), 5u) << "none selected: nothing happens";

    form_->FileList->setCurrentItem(form_->FileList->topLevelItem(3));  // selects 3 and makes it current
    // Row 1 is selected without becoming the current item, so deleting only the current item would
    // leave T1 behind. The two rows also test the order of removal: once row 1 is gone, T3 moves
    // to row 2 and T4 to row 3, so removing row 3 by its old number would take T4.
    form_->FileList->topLevelItem(1)->setSelected(true);
    form_->Button2->click();

    EXPECT_EQ(Entries(), (std::vector<playlisttest::Entry>{{"T0", "/s0.mid"}, {"T2", "/s2.mid"}, {"T4", "/s4.mid"}}));
    EXPECT_TRUE(host_.plays.empty()) << "playback goes on";
}

TEST_F(PlaylistTest, ClearRemovesEveryEntryWithoutAsking) {
    for (int i = 0; i < 3; ++i) Add("T", "/s.mid");
    // One selected row shows that Clear ignores the selection and takes the other rows too.
    form_->FileList->topLevelItem(1)->setSelected(true);
    form_->Button6->click();
    EXPECT_EQ(form_->FileList->topLevelItemCount(), 0);
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_TRUE(host_.plays.empty());
}

TEST_F(PlaylistTest, EveryEditOfTheWindowChangesThePlaylistItShows) {
    // The list view only shows the playlist: each edit made in the window must reach the playlist
    // itself, which the main window plays from and the list file is saved from.
    const std::string a = Song("a.mid", "A");
    const std::string b = Song("b.mid", "B");
    // The same file is given twice on purpose. Its two entries must stay separate, so that rows 0
    // and 2 can be selected and deleted while B stays between them.
    dialogs_.openAnswers.push_back(std::vector<std::string>{a, b, a});
    form_->Button1->click();
    EXPECT_EQ(ModelEntries(), (std::vector<playlisttest::Entry>{{"A", a}, {"B", b}, {"A", a}}));
    // The playlist is checked against fixed values first and the view is then compared with the
    // playlist, so a failure shows which of the two is wrong.
    EXPECT_EQ(Entries(), ModelEntries());

    form_->FileList->topLevelItem(0)->setSelected(true);
    form_->FileList->topLevelItem(2)->setSelected(true);
    form_->Button2->click();
    EXPECT_EQ(ModelEntries(), (std::vector<playlisttest::Entry>{{"B", b}}));
    EXPECT_EQ(Entries(), ModelEntries());

    const std::string list = Path("list.txt");
    // The title in the list file differs from the one in the song, so the entry {"Listed", a}
    // below shows that loading keeps the list's title and does not take "A" from the file.
    playlisttest::WriteBytes(list, a + "\r\nListed\r\n");
    // With the box unticked, loading adds to the playlist, so B has to stay in front of the loaded
    // entry.
    form_->CheckBox->setChecked(false);
    form_->LoadListFile(list);
    EXPECT_EQ(ModelEntries(), (std::vector<playlisttest::Entry>{{"B", b}, {"Listed", a}}));
    EXPECT_EQ(Entries(), ModelEntries());

    form_->AddSongs({b}, false);
    EXPECT_EQ(ModelEntries().size(), 3u);
    EXPECT_EQ(Entries(), ModelEntries());

    form_->Button6->click();
    EXPECT_TRUE(ModelEntries().empty());
    EXPECT_EQ(Entries(), ModelEntries());
}

TEST_F(PlaylistTest, TheListViewFollowsChangesMadeElsewhere) {
    // The main window's open command adds entries straight to the playlist.
    PlaylistModel& playlist = host_.Playlist();
    Add("First", "/1.mid");
    // 0x83 0x41 is the Shift-JIS form of one katakana letter. The entry keeps the two bytes, while
    // the view shows the decoded letter.
    ASSERT_NE(playlist.Append("\x83\x41", "/2.mid"), NoEntry);
    // Inserting at 1 moves the entry that was there to row 2, so the view must put a row in the
    // middle and not at its end.
    ASSERT_NE(playlist.Insert(1, "Middle", "/m.mid"), NoEntry);
    EXPECT_EQ(Entries(), ModelEntries());
    EXPECT_EQ(form_->FileList->topLevelItem(2)->text(0), QStringLiteral("ア")) << "shown decoded";
    EXPECT_EQ(form_->FileList->topLevelItem(1)->text(2), QStringLiteral("/m.mid"));
    playlist.Remove(0);
    EXPECT_EQ(Entries(), (std::vector<playlisttest::Entry>{{"Middle", "/m.mid"}, {"\x83\x41", "/2.mid"}}));

    // A second window over the same playlist shows what is already there.
    TForm3 other(host_);
    // Both entries were added before this window was built, so it must have filled its list from
    // the playlist while being constructed.
    ASSERT_EQ(other.FileList->topLevelItemCount(), 2);
    EXPECT_EQ(EntryTitle(other.FileList->topLevelItem(0)), "Middle");
    // One Clear on the playlist must empty both windows, since each follows the same playlist.
    playlist.Clear();
    EXPECT_EQ(other.FileList->topLevelItemCount(), 0);
    EXPECT_EQ(form_->FileList->topLevelItemCount(), 0);
}

TEST_F(PlaylistTest, CloseAndCloseBoxOnlyHide) {
    Add("T", "/s.mid");
    form_->show();
    form_->Button5->click();
    EXPECT_FALSE(form_->isVisible());

    form_->show();
    // QWidget::close() returns true only when the close event is accepted. False together with a
    // hidden window shows that the handler refuses the event and hides the window itself, so the
    // entries survive and the window can be shown again.
    EXPECT_FALSE(form_->close()) << "the close box hides the window instead of closing it";
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->FileList->topLevelItemCount(), 1) << "entries stay";

    form_->show();
    EXPECT_TRUE(form_->isVisible()) << "it can be shown again";
    EXPECT_TRUE(host_.plays.empty());
}

TEST_F(PlaylistTest, WindowToBackActivatesTheMainWindow) {
    form_->Button7->click();
    EXPECT_EQ(host_.activations, 1);
    EXPECT_TRUE(host_.plays.empty());
}

// Entries is the number of rows after the restore. It is 1 where no list is loaded, because the
// entry added beforehand then stays.
struct RestoreCase {
    const char* name;
    std::string listName;        // written in the test's folder, empty: RecentListPath is empty
    std::vector<std::string> titles;  // one song per title, in this order
    std::string lastTitle;
    std::vector<Play> plays;
    int entries;
    friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

class Restore : public PlaylistTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, ReloadsTheLastListAndOpensTheLastEntry) {
    const auto& c = GetParam();
    std::vector<listfile::ListEntry> saved;
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
        // The song file and the list entry are given separately, so the titles to be matched are
        // those written in the list.
        saved.push_back({Song("s" + std::to_string(i) + ".mid"), c.titles[i]});
    }
    if (!c.listName.empty()) {
        // Three kinds of path are prepared: a folder with a list's name, a path under which
        // nothing is written, and a real list file. The first two must be treated as having no
        // list.
        if (c.listName == "folder.txt") {
            std::filesystem::create_directories(dir_ / c.listName);
        } else if (c.listName != "missing.txt") {
            playlisttest::WriteBytes(dir_ / c.listName, listfile::ListFileBytes(saved));
        }
        host_.recentListPath = Path(c.listName);
    }
    host_.lastTitle = c.lastTitle;
    Add("Before", "/before.mid");  // the ticked check box clears it when a list is loaded

    // FormCreate does the restore, so the stored path, the last title and the earlier entry all
    // have to be in place before this call.
    form_->FormCreate();

    EXPECT_EQ(host_.plays, c.plays);
    EXPECT_EQ(form_->FileList->topLevelItemCount(), c.entries);
    EXPECT_EQ(RecentLists(), "<none>") << "the restore records nothing";
}

// Titles match as a whole and without regard to ASCII case, and the last match wins: "same" fits
// rows 0 and 3, and 3 is chosen. Folding must not touch the second byte of a two-byte character:
// 0x41 and 0x61 differ like A and a, but 0x83 0x41 and 0x83 0x61 are different characters. An
// empty list still counts as loaded, so it clears the earlier entry and asks for the first one,
// while a list that cannot be loaded asks for nothing.
INSTANTIATE_TEST_SUITE_P(
    Playlist, Restore,
    ::testing::Values(
        RestoreCase{"FirstAndFourthAlikeChoosesFourth", "list.txt", {"Same", "B", "C", "SAME", "E"}, "same",
                    {{3, NavRestoreItem}}, 5},
        RestoreCase{"MatchOnThird", "list.txt", {"A", "B", "Third", "D"}, "Third", {{2, NavRestoreItem}}, 4},
        RestoreCase{"OnlyTheFirstMatches", "list.txt", {"Same", "B", "C"}, "Same", {{0, NavRestoreItem}}, 3},
        RestoreCase{"NoMatchOpensTheFirst", "list.txt", {"A", "B"}, "NOTITLE", {{-1, NavRestoreFirst}}, 2},
        RestoreCase{"PrefixIsNoMatch", "list.txt", {"A", "Song"}, "Son", {{-1, NavRestoreFirst}}, 2},
        RestoreCase{"ShiftJisSecondByteIsNotALetter", "list.txt", {"\x83\x41", "x"}, "\x83\x61",
                    {{-1, NavRestoreFirst}}, 2},
        RestoreCase{"ExtensionInCapitals", "LIST.TXT", {"A", "Third"}, "third", {{1, NavRestoreItem}}, 2},
        RestoreCase{"EmptyList", "empty.txt", {}, "A", {{-1, NavRestoreFirst}}, 0},
        RestoreCase{"OtherExtensionIsNotLoaded", "list.lst", {"A"}, "A", {}, 1},
        RestoreCase{"StoredListGone", "missing.txt", {"A"}, "A", {}, 1},
        RestoreCase{"FolderIsNoList", "folder.txt", {"A"}, "A", {}, 1},
        RestoreCase{"NoStoredList", "", {"A"}, "A", {}, 1}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
