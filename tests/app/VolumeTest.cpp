// The volume of the main window: its keys and the wheel over the channel display, the status line that
// shows it for a moment, and its settings value.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <ostream>
#include <string>

#include "app/VolumeControl.h"
#include "platform/vcl/ImageControl.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

class Volume : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeWindow();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void key(Qt::Key k) { QTest::keyClick(form.get(), k, Qt::ControlModifier); }

    // A wheel turn over a widget, in eighths of a degree (120 is one notch; up is louder).
    static void wheel(QWidget* over, int angle) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    }

    // The window's volume and the player's agree, at the given value.
    void expectVolume(int percent, const char* after) {
        EXPECT_EQ(form->Volume->Percent(), percent) << after;
        EXPECT_EQ(form->Player->Volume(), percent) << after << ": the player was not told";
    }
};

TEST_F(Volume, KeysAndTheWheelOverTheChannelDisplayStepByFivePercentWithinTheRange) {
    expectVolume(100, "start");
    key(Qt::Key_Up);
    expectVolume(100, "Ctrl+Up at full volume");
    for (int i = 0; i < 3; ++i) key(Qt::Key_Down);
    expectVolume(85, "Ctrl+Down three times");
    wheel(form->pa, -120);
    expectVolume(80, "a notch down over the channel picture");
    wheel(form->Panel1, 240);
    expectVolume(90, "two notches up over its panel");
    // A wheel that turns in finer steps changes the volume once a notch has added up.
    wheel(form->pa, 60);
    expectVolume(90, "half a notch");
    wheel(form->pa, 60);
    expectVolume(95, "the second half");
    for (int i = 0; i < 25; ++i) key(Qt::Key_Down);
    expectVolume(0, "Ctrl+Down past silence");
    key(Qt::Key_Up);
    expectVolume(5, "Ctrl+Up from silence");
    // Wheel turns elsewhere leave it alone.
    wheel(form->Image1, 120);
    expectVolume(5, "the wheel over the position display");
}

TEST_F(Volume, TheStatusLineShowsTheVolumeForAMomentThenItsUsualText) {
    const QString usual = form->StatusText();
    ASSERT_FALSE(usual.isEmpty());
    QElapsedTimer since;
    key(Qt::Key_Down);
    since.start();
    EXPECT_EQ(form->StatusText(), QStringLiteral("Volume 95%"));
    QTest::qWait(300);
    key(Qt::Key_Down);  // a run of changes shows the last one, and then the text from before the run
    since.restart();
    EXPECT_EQ(form->StatusText(), QStringLiteral("Volume 90%"));
    while (form->StatusText() != usual && since.elapsed() < 4000) QTest::qWait(20);
    EXPECT_EQ(form->StatusText(), usual) << "the usual text did not come back";
    EXPECT_GE(since.elapsed(), 1300) << "the volume was not shown for about 1.5 s";
    EXPECT_LE(since.elapsed(), 2500) << "the volume was shown for too long";

    // A text set meanwhile (a port change, a song opening) is not replaced.
    key(Qt::Key_Up);
    form->SetStatusText(QStringLiteral("Change Port ...OK"));
    QTest::qWait(VolumeControl::ShownMs + 300);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Change Port ...OK"));
}

TEST_F(Volume, ExitWritesTheVolumeBesideTheSevenValues) {
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    form->close();
    EXPECT_EQ(config.stored("Volume"), "90");
    EXPECT_EQ(config.stored("MSMB"), "1");
    EXPECT_EQ(config.stored("PlayerMode"), "0");
}

struct VolumeReadCase {
    const char* name;
    std::string values;
    int want;
    std::size_t errors = 0;  // errors shown at start-up
};

void PrintTo(const VolumeReadCase& c, std::ostream* out) { *out << c.name; }

class VolumeRead : public WindowTest, public ::testing::WithParamInterface<VolumeReadCase> {};

TEST_P(VolumeRead, StartsAtTheStoredVolume) {
    config.writeValues(GetParam().values);
    MakeWindow();
    EXPECT_EQ(form->Volume->Percent(), GetParam().want);
    EXPECT_EQ(form->Player->Volume(), GetParam().want);
    // Only the volume: the start-up text is not replaced by it.
    EXPECT_NE(form->StatusText().left(7), QStringLiteral("Volume "));
    EXPECT_EQ(dialogs.callsOf("ShowError").size(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    FormCreate, VolumeRead,
    ::testing::Values(VolumeReadCase{"Missing", "MSMB=0", 100}, VolumeReadCase{"Stored", "Volume=35", 35},
                      VolumeReadCase{"Silent", "Volume=0", 0}, VolumeReadCase{"AboveTheRange", "Volume=250", 100},
                      VolumeReadCase{"BelowTheRange", "Volume=-5", 0}, VolumeReadCase{"NotANumber", "Volume=loud", 100},
                      // A bad value among the seven stops their reading; the volume is read on its own.
                      VolumeReadCase{"AfterAnUnreadableValue", "channelColor=10, 10\nVolume=20", 20, 1}),
    [](const auto& test) { return std::string{test.param.name}; });

}  // namespace
