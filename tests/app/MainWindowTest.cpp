// The main window itself: its layout and menus, the start-up texts, the controls of each player state, the
// Port menu, closing, window dragging and the two other windows it shows.

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/TAboutBox.h"
#include "monitor/display/ActivityDisplay.h"
#include "platform/vcl/ImageControl.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

class MainWindow : public WindowTest {};

// ---- Layout

struct WidgetCase {
    // The object name by which findChild looks the widget up.
    const char* name;
    QRect geometry;  // within the client area or the parent panel
    // Null leaves the text unchecked, while "" demands an empty one; Label2, for instance, must
    // start out blank.
    const char* text;
    const char* hint;
    // Whether the widget shows when the main window does; three parts are laid out but stay
    // hidden.
    bool visible;
};

TEST_F(MainWindow, ComponentsSitWhereTheLayoutPutsThem) {
    MakeWindow();
    const std::vector<WidgetCase> cases = {
        {"Label3", QRect(6, 13, 39, 12), "タイトル", "", true},
        {"Label1", QRect(6, 33, 60, 12), "著作権情報", "", true},
        {"Label2", QRect(80, 33, 320, 12), "", "", true},
        {"Panel1", QRect(6, 54, 163, 38), "Panel1", "", true},
        {"pa", QRect(8, 2, 145, 35), nullptr, "", true},
        {"Panel2", QRect(176, 54, 124, 19), nullptr, "", true},
        {"Image1", QRect(2, 2, 120, 15), nullptr, "", true},
        {"Button4", QRect(309, 58, 44, 15), "Open", "Open File", true},
        {"Button5", QRect(360, 58, 44, 15), "Exit", "終了", true},
        {"Button1", QRect(176, 77, 28, 15), nullptr, "Play", true},
        {"Button3", QRect(209, 77, 28, 15), nullptr, "Stop", true},
        {"Button2", QRect(243, 77, 28, 15), nullptr, "Pause", true},
        {"first", QRect(276, 77, 28, 15), nullptr, "最初の曲", true},
        {"prev", QRect(309, 77, 28, 15), nullptr, "前の曲", true},
        {"Nextp", QRect(343, 77, 28, 15), nullptr, "次の曲", true},
        {"last", QRect(376, 77, 28, 15), nullptr, "最後の曲", true},
        {"Bar", QRect(0, 92, 412, 19), nullptr, "", true},
        {"barbar", QRect(324, 40, 32, 40), nullptr, "", false},
        {"Image2", QRect(360, 40, 150, 30), nullptr, "", false},
        {"Image3", QRect(224, 16, 120, 30), nullptr, "", false},
    };
    for (const WidgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        // Fatal, because the widget is dereferenced next; the trace above names the missing one.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint));
        // Asked relative to the main window, so the result rests on the widget's own hidden state
        // and that of the parents between, not on the window being on screen.
        EXPECT_EQ(w->isVisibleTo(form.get()), c.visible);
        if (c.text == nullptr) continue;
        // The text is compared for labels and push buttons; the casts give null for other widget
        // types, whose row text is then not looked at.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        }
    }
    // The height is the bottom edge of the status bar: it begins at 92 and is 19 high, which makes
    // 111.
    EXPECT_EQ(form->centralWidget()->size(), QSize(412, 111));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the border is fixed";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorvane for DirectMusic"));
    // A size in pixels keeps the texts in step with the fixed pixel layout, whatever the screen's
    // resolution.
    EXPECT_EQ(form->font().pixelSize(), 12);
    EXPECT_EQ(form->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The pictures fill their controls exactly: 145 by 35 and 120 by 15, the same sizes as in the
    // table above.
    EXPECT_EQ(form->pa->Picture().size(), QSize(145, 35));
    EXPECT_EQ(form->Image1->Picture().size(), QSize(120, 15));
    // In milliseconds, so the timer fires about 20 times a second.
    EXPECT_EQ(form->Timer1->interval(), 50);
    EXPECT_TRUE(form->Timer1->isActive());
}

struct MenuCase {
    const char* name;
    const char* caption;
    // An empty sequence stands for an item without a shortcut.
    QKeySequence shortcut;
    bool checkable;
    bool ticked;
    // True when the item belongs to an exclusive group, where ticking one unticks the others. K7
    // and LSBMSBcut1 can be ticked but stand alone.
    bool radio;
};

TEST_F(MainWindow, MenuItemsHaveTheirCaptionsShortcutsAndTicks) {
    MakeWindow();
    const std::vector<MenuCase> cases = {
        {"K2", "開く (&O)", QKeySequence(Qt::CTRL | Qt::Key_O), false, false, false},
        {"KP1", "再生      (&R)", QKeySequence(Qt::CTRL | Qt::Key_R), false, false, false},
        {"KS1", "停止      (&S)", QKeySequence(Qt::CTRL | Qt::Key_S), false, false, false},
        {"KN1", "一時停止(&P)", QKeySequence(Qt::CTRL | Qt::Key_P), false, false, false},
        {"K17", "前の曲\u3000\u3000←", QKeySequence(Qt::Key_Left), false, false, false},
        {"K16", "次の曲\u3000\u3000→", QKeySequence(Qt::Key_Right), false, false, false},
        {"K18", "最初の曲", QKeySequence(Qt::ALT | Qt::Key_Left), false, false, false},
        {"K19", "最後の曲", QKeySequence(Qt::ALT | Qt::Key_Right), false, false, false},
        {"Exit1", "終了(&X)", {}, false, false, false},
        {"K6", "ファイルリスト表示", QKeySequence(Qt::Key_F7), false, false, false},
        {"K7", "再生位置表示", {}, true, true, false},
        {"K3", "ノーマル", {}, true, true, true},
        {"K9", "バー表示のみ", {}, true, false, true},
        {"K4", "線表示のみ", {}, true, false, true},
        {"K10", "カラー１", {}, true, true, true},
        {"K11", "カラー２", {}, true, false, true},
        {"K14", "カラー１", {}, true, true, true},
        {"K15", "カラー２", {}, true, false, true},
        {"LSBMSBcut1", "LSB MSB cut\u3000\u3000\u3000\u3000 \u3000（読み込み時）", {}, true, true, false},
        {"K5", "複数リピート再生", {}, true, false, false},
        {"K1", "単曲リピート再生", {}, true, false, false},
        {"KA2", "バージョン情報(&A)", {}, false, false, false},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up by object name, since captions repeat: カラー１ is the caption of both K10 and
        // K14.
        auto* a = form->findChild<QAction*>(QString::fromLatin1(c.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(a->shortcut(), c.shortcut);
        EXPECT_EQ(a->isCheckable(), c.checkable);
        EXPECT_EQ(a->isChecked(), c.ticked);  // K7 ticked: the first-start value of its setting
        // Belonging to a group is not enough; the group must be exclusive for the item to count as
        // a radio item.
        EXPECT_EQ(a->actionGroup() != nullptr && a->actionGroup()->isExclusive(), c.radio);
    }
    // The menu bar in its order, and the File menu with its separators.
    QStringList titles;
    for (QAction* a : form->MainMenu1->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"ファイル(&F)", "表示(&V)", "オプション(&O)", "ポート(&D)", "ヘルプ(&H)"}));
    QStringList file;
    // Separators are written as "-", so that their places are compared together with the order of
    // the items.
    for (QAction* a : form->KF1->actions()) file << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(file, (QStringList{"K2", "-", "KP1", "KS1", "KN1", "K17", "K16", "K18", "K19", "-", "Exit1"}));
    EXPECT_EQ(form->K8->title(), QStringLiteral("チャンネル表示"));
    EXPECT_EQ(form->K12->title(), QStringLiteral("カラー(再生位置)"));
    EXPECT_EQ(form->K13->title(), QStringLiteral("カラー(チャンネル)"));
    // Radio items untick the others of their submenu only.
    form->K9->trigger();
    EXPECT_TRUE(form->K9->isChecked());
    EXPECT_FALSE(form->K3->isChecked());
    // K10 and K14 were ticked from the start, so each must be in a group other than K9's to stay
    // ticked.
    EXPECT_TRUE(form->K10->isChecked());
    EXPECT_TRUE(form->K14->isChecked());
}

TEST_F(MainWindow, NavigationShortcutsComeWithTheCreationHandler) {
    // Leaves FormCreate out, so the window is seen as the constructor alone makes it; the call
    // below then adds the shortcuts.
    MakeWindow(false);
    EXPECT_TRUE(form->K16->shortcut().isEmpty());
    EXPECT_TRUE(form->K19->shortcut().isEmpty());
    form->FormCreate();
    EXPECT_EQ(form->K16->shortcut(), QKeySequence(Qt::Key_Right));
    EXPECT_EQ(form->K19->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
}

// ---- Start-up texts

TEST_F(MainWindow, StartsTheRealEngineAndAttachesItsSynthesizer) {
    MakeWindow();
    // Fatal, because the following lines use the player.
    ASSERT_TRUE(form->Player);
    EXPECT_TRUE(form->Player->Initialized);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Player Initialized...OK"));
    // No list restored: nothing to play, pause or stop; the port can be changed.
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Button2->isEnabled());
    EXPECT_FALSE(form->Button3->isEnabled());
    EXPECT_FALSE(form->KP1->isEnabled());
    EXPECT_TRUE(form->KD1->menuAction()->isEnabled());
    ASSERT_EQ(form->KD1->actions().size(), form->Player->PortCount);
    // back() below needs a menu that is not empty. The fixture's engine is told not to list MIDI
    // ports, yet one port at least must remain to be ticked.
    ASSERT_GE(form->Player->PortCount, 1);
    EXPECT_TRUE(form->KD1->actions().back()->isChecked());
}

// ---- Controls of each state

TEST_F(MainWindow, UpdateControlsFollowsThePlayerState) {
    MakeWindow();
    struct Row {
        // 1 is stopped, 2 playing and 4 paused, as the status texts of the rows show.
        int state;
        // In these rows it matters for state 1 alone: a stopped player offers Play when a song is
        // loaded. Playing and paused rows leave it without influence.
        bool loaded;
        // Whether the Port menu and the Stop, Pause and Play controls are enabled; the last three
        // are checked on the menu item and the button alike.
        bool port, stop, pause, play;
        const char* status;
    };
    const std::vector<Row> rows = {
        {1, true, true, false, false, true, "File is Opened.  Player is Stopped..."},
        {2, true, false, true, true, false, "Playing..."},
        {4, false, false, true, false, true, "Paused..."},
        {1, false, true, false, false, false, "File is not Opened.  Player is Stopped..."},
        {2, false, false, true, true, false, "Playing..."},
        // Any other state leaves everything as the row before set it.
        {0, true, false, true, true, false, "Playing..."},
        {3, false, false, true, true, false, "Playing..."},
    };
    // The rows run in order on one window, because the last two expect what the row before them
    // left.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " loaded " << r.loaded);
        // The fields are set by hand and nothing is played, so what changes comes from
        // UpdateControls.
        form->Player->PlayerState = r.state;
        form->Player->SongLoaded = r.loaded;
        form->UpdateControls();
        EXPECT_EQ(form->KD1->menuAction()->isEnabled(), r.port);
        EXPECT_EQ(form->KS1->isEnabled(), r.stop);
        EXPECT_EQ(form->Button3->isEnabled(), r.stop);
        EXPECT_EQ(form->KN1->isEnabled(), r.pause);
        EXPECT_EQ(form->Button2->isEnabled(), r.pause);
        EXPECT_EQ(form->KP1->isEnabled(), r.play);
        EXPECT_EQ(form->Button1->isEnabled(), r.play);
        EXPECT_EQ(form->StatusText(), QString::fromUtf8(r.status));
    }
    // The last row leaves state 3 with no playback behind it. The player is put back to stopped
    // before the teardown destroys it.
    form->Player->PlayerState = PlayerStateStopped;
    form->Player->SongLoaded = false;
}

TEST_F(MainWindow, TransportButtonsAndShortcutsDriveThePlayer) {
    MakeWindow();
    // Eight quarters at half a second make four seconds. The virtual clock is not moved here, so
    // the song cannot reach its end between the steps.
    const std::string song = apptest::WriteSong(songs, "s.mid", "Song", {}, 8);
    ASSERT_TRUE(form->OpenSong(song));
    // Needed before the click: a disabled button ignores click(), and Play is disabled until the
    // controls learn of the loaded song.
    form->UpdateControls();
    form->Button1->click();
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Playing..."));
    // A disabled action ignores trigger() too, so this step also shows that starting to play has
    // enabled the Pause item.
    form->KN1->trigger();
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePaused);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Paused..."));
    form->KP1->trigger();
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    form->Button3->click();
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
    EXPECT_EQ(form->StatusText(), QStringLiteral("File is Opened.  Player is Stopped..."));
}

// ---- Closing

TEST_F(MainWindow, ClosingWhilePlayingIsRefusedEveryWay) {
    MakeWindow();
    ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "s.mid", "Song", {}, 8)));
    // The handler is called directly, which works whether or not the button has been enabled.
    form->Button1Click(nullptr);
    ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);

    form->Exit1->trigger();
    form->Button5->click();
    // close() returns false when the window refuses, so the third way is checked by its result as
    // well as by its warning.
    EXPECT_FALSE(form->close());
    const auto warnings = dialogs.callsOf("MessageDlg");
    // One warning for each of the three attempts: the menu item, the Exit button and the window's
    // own close.
    ASSERT_EQ(warnings.size(), 3u);
    for (const auto& w : warnings) {
        EXPECT_EQ(w.text, "Please Stop Player");
        EXPECT_EQ(w.type, vcl::MsgDlgType::Warning);
        EXPECT_EQ(w.buttons, static_cast<unsigned>(vcl::mbOK));
    }
    EXPECT_TRUE(form->Player);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_FALSE(vcl::Application::Terminated());
    // The value stays missing because a refused close must not reach the saving of the settings;
    // the next test sees it stored after a close that succeeds.
    EXPECT_EQ(config.stored("MSMB"), "<missing>") << "nothing saved";
}

TEST_F(MainWindow, ClosingWhilePausedReleasesThePlayerThenSaves) {
    MakeWindow();
    ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "s.mid", "Song", {}, 8)));
    form->Button1Click(nullptr);
    form->Button2Click(nullptr);
    ASSERT_EQ(form->Player->PlayerState, PlayerStatePaused);

    // A paused player does not hold the window open, so no warning may appear and the close goes
    // through at once.
    form->Exit1->trigger();
    EXPECT_TRUE(dialogs.callsOf("MessageDlg").empty());
    // The window object outlives its closing, so its members can still be examined after the
    // player has been released.
    EXPECT_FALSE(form->Player);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(vcl::Application::Terminated()) << "closing the main window ends the program";
    EXPECT_EQ(config.stored("MSMB"), "1");
    // Commands after the player is gone do nothing.
    form->Timer1Timer(nullptr);
    // The handlers are called directly, since a stopped timer and disabled buttons would not reach
    // them; each has to cope with the empty Player.
    form->Button1Click(nullptr);
    form->NextpClick(nullptr);
}

// ---- Dragging

class DragSpy final : public TForm1 {
public:
    // The number of moves begun since it was last set to 0.
    int moves = 0;

protected:
    // Counts the request in place of starting a real move, which would hand the mouse to the
    // window system. True reports the move as started.
    bool StartSystemMove() override {
        ++moves;
        return true;
    }
};

TEST_F(MainWindow, LeftButtonOnTheBoundPartsMovesTheWindowOnce) {
    // A window of its own, without FormCreate or a playlist window. The fixture's form stays null,
    // which its TearDown allows for.
    DragSpy spy;
    spy.show();
    struct Case {
        QWidget* widget;
        Qt::MouseButton button;
        // 1 for a left press on a bound part, 0 for the other buttons and for parts that are not
        // bound.
        int moves;
    };
    const std::vector<Case> cases = {
        {spy.Label4, Qt::LeftButton, 1}, {spy.Bar, Qt::LeftButton, 1},    {spy.pa, Qt::LeftButton, 1},
        {spy.Panel1, Qt::LeftButton, 1}, {spy.Image1, Qt::LeftButton, 1}, {spy.Label1, Qt::LeftButton, 1},
        {spy.Label2, Qt::LeftButton, 1}, {spy.centralWidget(), Qt::LeftButton, 1},
        {spy.Label4, Qt::RightButton, 0}, {spy.Bar, Qt::MiddleButton, 0},
        // Not bound: the heading and the frame of the clock.
        {spy.Label3, Qt::LeftButton, 0}, {spy.Panel2, Qt::LeftButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        // Set back for each case, so that one part's count does not carry over to the next.
        spy.moves = 0;
        QTest::mousePress(c.widget, c.button, {}, QPoint(1, 1));
        // The release is sent as well, so a count of 1 also shows that letting go of the button
        // starts no second move.
        QTest::mouseRelease(c.widget, c.button, {}, QPoint(1, 1));
        EXPECT_EQ(spy.moves, c.moves);
    }
}

// ---- The other windows

TEST_F(MainWindow, AboutBoxShowsModallyAndOkClosesIt) {
    MakeWindow();
    // Lives on the stack and is destroyed when the test body ends, before TearDown destroys the
    // main window given as its parent.
    TAboutBox about(form.get());
    // The menu command shows the box this pointer leads to; the window merely borrows it here.
    form->AboutBox = &about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(about.size(), QSize(298, 233));
    EXPECT_EQ(about.ProductName->text(), QStringLiteral("製品情報"));
    EXPECT_EQ(about.Label1->text(), QStringLiteral("DirectMusicを使ったプレイヤー"));
    EXPECT_EQ(about.Version->text(), QStringLiteral("Version  "));
    EXPECT_EQ(about.Label2->text(), QStringLiteral("1.088  "));
    EXPECT_EQ(about.Label5->text(), QStringLiteral("万が一エラーが出て異常終了した場合には"));
    EXPECT_EQ(about.Label6->text(), QStringLiteral("再起動を強く推奨します"));
    EXPECT_EQ(about.Label6->pos(), QPoint(32, 152));
    EXPECT_EQ(about.OKButton->geometry(), QRect(111, 196, 75, 25));
    EXPECT_TRUE(about.OKButton->isDefault());

    bool wasModal = false;
    // Queued before the command is triggered, because the modal box keeps trigger() from
    // returning. The box's own event loop runs this, and the click on OK ends that loop.
    QTimer::singleShot(0, &about, [&] {
        // Noted while the box is open, since it is hidden again by the time trigger() returns.
        wasModal = about.isModal() && about.isVisible();
        about.OKButton->click();
    });
    form->KA2->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(MainWindow, AboutBoxPartsSitWhereTheLayoutPutsThem) {
    TAboutBox about;
    struct Place {
        // Expected to be a direct child of Panel1, which is what makes the position below relative
        // to the panel.
        QWidget* widget;
        QPoint position;  // within the panel
    };
    const std::vector<Place> places = {
        {about.ProgramIcon, QPoint(8, 16)}, {about.ProductName, QPoint(48, 16)}, {about.Label1, QPoint(104, 16)},
        {about.Version, QPoint(48, 40)},    {about.Label2, QPoint(104, 40)},     {about.Comments, QPoint(8, 104)},
        {about.Label5, QPoint(32, 128)},    {about.Label6, QPoint(32, 152)},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->parentWidget(), about.Panel1);
        // Compared as pairs of numbers, so that a failure prints both coordinates in readable
        // form.
        EXPECT_EQ(std::make_pair(p.widget->x(), p.widget->y()), std::make_pair(p.position.x(), p.position.y()));
    }
    // Within the box itself: the panel ends at 8 + 177 = 185, which leaves 11 pixels above the OK
    // button at 196.
    EXPECT_EQ(about.Panel1->geometry(), QRect(8, 8, 281, 177));
    EXPECT_EQ(about.ProgramIcon->size(), QSize(32, 32));
    // Scaling makes the icon fill its 32 by 32 label whatever size the picture has.
    EXPECT_TRUE(about.ProgramIcon->hasScaledContents());
    EXPECT_TRUE(about.Comments->wordWrap());
    EXPECT_EQ(about.Comments->text(), QStringLiteral("Comments"));
}

TEST_F(MainWindow, F7ShowsThePlaylistWindow) {
    MakeWindow();
    // Hidden explicitly, so that the window can be visible afterwards only through the command.
    form3->hide();
    // Triggers the menu item that carries the F7 shortcut; no key press is simulated.
    form->K6->trigger();
    EXPECT_TRUE(form3->isVisible());
}

}  // namespace
