// Seeking from the main window: the keys beside the menus' own, the wheel over the position display, the
// display's tooltip, and the clock or bar showing the new position at once, also while paused.

#include <gtest/gtest.h>

#include <QAction>
#include <QHelpEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWheelEvent>

#include "app/SeekInput.h"
#include "platform/vcl/ImageControl.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::Second;
using apptest::WindowTest;

// Drives seeking through a real window holding a 100-second song, with time moved by the fixture's
// clock instead of by waiting. SetUp opens the song, PlayFor starts it and advances the clock, and
// the tests then send key, wheel or tooltip events, or call the form's seek methods, and compare
// PositionSeconds, the player's state and the picture in Image1. PlayFor has to come before a seek
// that should succeed, because a stopped song refuses to move.
constexpr double kTick = 1.0 / 1536 + 1e-7;  // one music-time tick at 120 beats a minute

class SeekControls : public WindowTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its song.
    void SetUp() override {
        WindowTest::SetUp();
        MakeWindow();
        // 200 quarters: 100 s.
        ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "long.mid", "Long", {}, 200)));
    }

    // An ASSERT in a helper leaves only the helper: after a failed start the clock stays put and
    // the test runs on.
    void PlayFor(std::int64_t time) {
        form->Button1Click(nullptr);
        ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);
        clock->Advance(time);
    }

    // The angle is in eighths of a degree, 120 to a notch. sendEvent delivers at once, so the
    // effect can be checked on return.
    void Wheel(QWidget* over, int angle) {
        QWheelEvent event(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    }

    // Reads the text after the event is delivered, so a text set in answer to it is the one
    // returned.
    QString ToolTipOf(QWidget* over) {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), over->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(over, &event);
        return over->toolTip();
    }
};

TEST_F(SeekControls, EachKeyMovesTheSongItsStep) {
    struct Step {
        QKeyCombination keys;
        double seconds;
    };
    const std::vector<Step> steps = {{Qt::CTRL | Qt::Key_Right, 5},  {Qt::CTRL | Qt::Key_Left, -5},
                                     {Qt::CTRL | Qt::SHIFT | Qt::Key_Right, 30}, {Qt::CTRL | Qt::SHIFT | Qt::Key_Left, -30},
                                     {Qt::CTRL | Qt::SHIFT | Qt::Key_Left, -30}, {Qt::CTRL | Qt::SHIFT | Qt::Key_Left, -30}};
    PlayFor(40 * Second);
    // Qt matches a window's shortcuts only while that window is active.
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    double expected = 40;
    for (const Step& s : steps) {
        SCOPED_TRACE(QKeySequence(s.keys).toString().toStdString());
        QTest::keyClick(form.get(), s.keys.key(), s.keys.keyboardModifiers());
        // From 40 the steps give 45, 40, 70, 40 and 10; the last would give -20 and is held at 0.
        expected = std::max(expected + s.seconds, 0.0);
        // Two ticks are about 1.3 ms, far below the shortest step of 5 s.
        EXPECT_NEAR(form->PositionSeconds(), expected, 2 * kTick);
        EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    }
    EXPECT_EQ(expected, 0) << "the last step stopped at the song's start";
}

TEST_F(SeekControls, TheKeysSitInNoMenuAndLeaveTheMenusShortcuts) {
    for (QAction* a : {form->SeekForward, form->SeekBack, form->SeekFarForward, form->SeekFarBack}) {
        ASSERT_NE(a, nullptr);
        // A shortcut works only through a widget its action was added to; with no menu holding it,
        // that is the form.
        EXPECT_TRUE(a->associatedObjects().contains(form.get()));
        for (QObject* o : a->associatedObjects()) EXPECT_EQ(qobject_cast<QMenu*>(o), nullptr) << a->objectName().toStdString();
    }
    EXPECT_EQ(form->K16->shortcut(), QKeySequence(Qt::Key_Right));
    EXPECT_EQ(form->K17->shortcut(), QKeySequence(Qt::Key_Left));
}

TEST_F(SeekControls, TheWheelOverThePositionDisplayMovesFiveSecondsANotch) {
    std::vector<double> told;
    form->OnSeeked = [&told](double seconds) { told.push_back(seconds); };
    PlayFor(20 * Second);
    Wheel(form->Image1, 120);
    EXPECT_NEAR(form->PositionSeconds(), 25, 2 * kTick);
    Wheel(form->Image1, -240);
    EXPECT_NEAR(form->PositionSeconds(), 15, 2 * kTick);
    // A touchpad's small steps add up to a notch.
    Wheel(form->Panel2, 60);
    EXPECT_NEAR(form->PositionSeconds(), 15, 2 * kTick);
    Wheel(form->Panel2, 60);
    EXPECT_NEAR(form->PositionSeconds(), 20, 2 * kTick);
    // Elsewhere the wheel does not seek.
    Wheel(form->Label2, 120);
    EXPECT_NEAR(form->PositionSeconds(), 20, 2 * kTick);
    // Each seek was told, with where it landed.
    ASSERT_EQ(told.size(), 3u);
    // The turn of -240 is one seek of ten seconds, so 20 is not told on the way from 25 to 15.
    EXPECT_NEAR(told[0], 25, 2 * kTick);
    EXPECT_NEAR(told[1], 15, 2 * kTick);
    EXPECT_NEAR(told[2], 20, 2 * kTick);
}

TEST_F(SeekControls, ThePositionDisplaysTooltipShowsElapsedAndTotal) {
    EXPECT_EQ(ToolTipOf(form->Image1), QStringLiteral("00:00 / 01:40"));
    // 83.5 s must show as 01:23: the fraction is cut off, not rounded.
    PlayFor(83 * Second + Second / 2);
    EXPECT_EQ(ToolTipOf(form->Image1), QStringLiteral("01:23 / 01:40"));
    form->Button2Click(nullptr);
    ASSERT_TRUE(form->SeekTo(61));
    EXPECT_EQ(ToolTipOf(form->Panel2), QStringLiteral("01:01 / 01:40"));
}

TEST_F(SeekControls, WhilePausedTheResumePointMovesAndTheDisplayShowsItAtOnce) {
    for (const bool bar : {false, true}) {
        SCOPED_TRACE(bar ? "bar" : "clock");
        // trigger() flips the tick, so it is called only when the wanted display is not the
        // current one.
        if (form->K7->isChecked() != bar) form->K7->trigger();
        PlayFor(10 * Second);
        form->Button2Click(nullptr);
        ASSERT_EQ(form->Player->PlayerState, PlayerStatePaused);
        ASSERT_TRUE(form->SeekBy(SeekLongStep));
        EXPECT_EQ(form->Player->PlayerState, PlayerStatePaused);
        EXPECT_NEAR(form->PositionSeconds(), 40, 2 * kTick);
        const QImage shown = form->Image1->Picture().copy();

        // What a tick draws once the song goes on from there is what the seek drew already.
        form->Button1Click(nullptr);
        // The clock has not advanced since the seek, so this tick draws the same position.
        form->Timer1Timer(nullptr);
        EXPECT_EQ(form->Image1->Picture().convertToFormat(QImage::Format_RGB32),
                  shown.convertToFormat(QImage::Format_RGB32));
        EXPECT_NEAR(form->PositionSeconds(), 40, 2 * kTick);
        // Ends the pass at the song's start; otherwise the second pass would not reach 10 + 30 =
        // 40 again.
        form->Button3Click(nullptr);
    }
}

TEST_F(SeekControls, AStoppedSongDoesNotMove) {
    EXPECT_FALSE(form->SeekBy(30));
    Wheel(form->Image1, 120);
    EXPECT_EQ(form->PositionSeconds(), 0);
    form->Button1Click(nullptr);
    // The refused seeks must not be kept for later: playing still starts at 0.
    EXPECT_NEAR(form->PositionSeconds(), 0, 2 * kTick);
}

}  // namespace
