// The main window's start-up texts and its Port menu over the fake engine objects, which list the ports
// and answer each call as the test scripts them.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <initializer_list>

#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "tests/fakes/FakeEngine.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/TForm3.h"
#include "tests/support/FakeDialogs.h"

namespace {

// ---- Start-up texts

TEST(MainWindowStartup, WithoutAnEngineSaysSoAndLeavesTheControlsAsDesigned) {
    // A static member, so the value also holds for tests that run later in the same process.
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    // Declared before the form on purpose: the form's constructor already uses the fakes, and
    // locals are destroyed in reverse order, so they outlive it.
    fakes::FakeEngine engine;
    // Scripted before the form is built, because the player is initialised during construction.
    engine.script.always("Create.Performance", dmusic::E_FAIL);
    TForm1 form;
    EXPECT_FALSE(form.Player->Initialized);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Player is not Initialized."));
    EXPECT_TRUE(form.KD1->actions().isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{form.Button1, form.Button2, form.Button3}) EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(form.KD1->menuAction()->isEnabled());
}

TEST(MainWindowStartup, WithOnlyInputPortsTheEngineIsNotInitialisedButStopped) {
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;
    engine.ports = {fakes::InputPort(u"Keyboard")};
    TForm1 form;
    EXPECT_EQ(form.StatusText(), QStringLiteral("Player is not Initialized."));
    EXPECT_TRUE(form.KD1->actions().isEmpty());
    // The status text is the same as without any engine, but here Button1 and Button3 are switched
    // off, while that case leaves them enabled.
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_FALSE(form.Button3->isEnabled());
}

TEST(MainWindowStartup, APortThatCannotBeActivatedIsNotSelected) {
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;
    engine.ports = {fakes::OutputPort(u"Synth", dmusic::DMUS_PC_DLS)};
    engine.script.always("Port.Activate", dmusic::E_FAIL);
    TForm1 form;
    EXPECT_EQ(form.StatusText(), QStringLiteral("Player Initialized...but Port not Selected"));
    // The port that failed is still listed, only without a tick.
    ASSERT_EQ(form.KD1->actions().size(), 1);
    EXPECT_FALSE(form.KD1->actions()[0]->isChecked());
}

// ---- Port menu

TEST(MainWindowPorts, TwoEqualNamesAreBothTickedUntilTheFirstChange) {
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;
    engine.ports = {fakes::OutputPort(u"Same Synth"), fakes::OutputPort(u"Other"), fakes::OutputPort(u"Same Synth")};
    TForm1 form;
    // These pointers are used after each change below, so a port change must keep the menu's
    // actions and not rebuild them.
    const QList<QAction*> ports = form.KD1->actions();
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(ports[0]->text(), QStringLiteral("Same Synth"));
    // At start the tick goes by name, so entries 0 and 2 both match the port in use.
    EXPECT_TRUE(ports[0]->isChecked());
    EXPECT_FALSE(ports[1]->isChecked());
    EXPECT_TRUE(ports[2]->isChecked());

    ports[0]->trigger();
    // A click goes by position, not by name: entry 0 is chosen and the tick on entry 2 goes.
    EXPECT_EQ(form.Player->SelectedPort, 0);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Change Port ...OK"));
    EXPECT_TRUE(ports[0]->isChecked());
    EXPECT_FALSE(ports[1]->isChecked());
    EXPECT_FALSE(ports[2]->isChecked());

    // A failed change: the tick follows the player, which reports no port.
    engine.script.always("Port.Activate", dmusic::E_FAIL);
    ports[1]->trigger();
    EXPECT_EQ(form.StatusText(), QStringLiteral("Failed Change Port."));
    EXPECT_EQ(form.Player->SelectedPort, -1);
    // The port chosen before is not ticked again either, since no port is selected after the
    // failure.
    for (QAction* p : ports) EXPECT_FALSE(p->isChecked());
}

TEST(MainWindowPorts, OpeningThePortMenuOrAnotherSenderChangesNothing) {
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;
    engine.ports = {fakes::OutputPort(u"A"), fakes::OutputPort(u"B & C")};
    TForm1 form;
    // In a Qt menu text a single & marks the access key, so it has to be doubled to be shown.
    EXPECT_EQ(form.KD1->actions()[1]->text(), QStringLiteral("B && C")) << "a name's '&' shows as itself";
    const QString status = form.StatusText();
    // Start-up has already created a port; clearing the log leaves only calls made by the clicks
    // below.
    engine.log.clear();
    form.KD1Click(form.KD1->menuAction());
    form.KD1Click(form.Button1);
    form.KD1Click(nullptr);
    form.KD1Click(form.K2);  // a menu item, but not a port
    EXPECT_EQ(form.StatusText(), status);
    EXPECT_TRUE(engine.log.matching("DirectMusic.CreatePort").empty());
    EXPECT_TRUE(form.KD1->actions()[1]->isChecked());
}

// ---- Opening without an engine

TEST(MainWindowStartup, RestoringAnEntryWithoutAnEngineDoesNotWaitForTheStoppedState) {
    DMPlayer::ShutdownPauseMs = 0;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;
    engine.script.always("Create.Performance", dmusic::E_FAIL);
    TForm1 form;
    TForm3 playlist(form);
    form.Form3 = &playlist;
    form.Playlist().Append("Song", "/songs/song.mid");
    // Confirms the premise: the player is not in the stopped state, so waiting for it would not
    // end.
    ASSERT_NE(form.Player->PlayerState, PlayerStateStopped);

    form.PlayListItem(NoEntry, NavRestoreFirst);  // returns instead of waiting for ever
    const auto warnings = dialogs.callsOf("MessageDlg");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Player is not Initialized!!\nPlease restart Application");
    ASSERT_EQ(dialogs.callsOf("MessageBox").size(), 1u);
    // The entry becomes the current one even though it could not be opened.
    EXPECT_EQ(form.Playlist().CurrentIndex, 0);
    // The playlist was declared after the form and is destroyed first, so the form must let go of
    // the pointer before that.
    form.Form3 = nullptr;
}

}  // namespace
