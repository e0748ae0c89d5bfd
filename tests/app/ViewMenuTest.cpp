// The View menu's items as clicked: the timer's pace of each channel mode, the clock face that comes back
// when the position bar is switched off, and the first colour sets that the first colour items bring
// back, seen in the pixels the timer's ticks draw.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vcl/ImageControl.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

QRgb Rgb(const vcl::ImageControl* image, int x, int y) { return image->Picture().pixel(x, y) & 0xFFFFFFu; }

// Points where two pictures differ, as "x,y"; empty when they show the same.
std::vector<std::string> Differences(const QImage& shown, const QImage& expected) {
    std::vector<std::string> out;
    if (shown.size() != expected.size()) return {"sizes differ"};
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if ((shown.pixel(x, y) & 0xFFFFFFu) != (expected.pixel(x, y) & 0xFFFFFFu)) {
                out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
    return out;
}

class ViewMenu : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeWindow();
    }

    // The clock face of Image2 with the digit 0 in each of the six cells: 00:00:00.
    [[nodiscard]] QImage ZeroClock() const {
        QImage face = form->Image2->Picture().copy(0, 0, 120, 15).convertToFormat(QImage::Format_RGB32);
        const QImage zero = form->Image2->Picture().copy(0, 15, 15, 15);
        QPainter painter(&face);
        for (const int left : {0, 15, 45, 60, 90, 105}) painter.drawImage(left, 0, zero);
        return face;
    }

    void SetAllLevels(std::int32_t level) {
        std::array<std::int32_t, 16> levels{};
        levels.fill(level);
        form->Player->SetChannelLevels(levels.data(), 16);
    }
};

TEST_F(ViewMenu, ChannelModeItemsSetTheTimersPaceWhenClicked) {
    struct Click {
        QAction* item;
        int interval;
    };
    const std::vector<Click> clicks = {{form->K9, 100}, {form->K4, 50}, {form->K9, 100}, {form->K3, 50}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.item->objectName().toStdString());
        c.item->trigger();
        EXPECT_TRUE(c.item->isChecked());
        EXPECT_EQ(form->Timer1->interval(), c.interval);
        EXPECT_TRUE(form->Timer1->isActive());
    }
}

TEST_F(ViewMenu, SwitchingThePositionBarOffWhileStoppedShowsTheClockAtZeroAtOnce) {
    ASSERT_TRUE(form->K7->isChecked());
    ASSERT_EQ(form->Player->PlayerState, PlayerStateStopped);
    form->Timer1Timer(nullptr);  // the empty bar covers the clock face
    ASSERT_EQ(Rgb(form->Image1, 37, 5), 0u);
    ASSERT_NE(Rgb(form->Image2, 37, 5), 0u) << "the face has a colon dot there";

    form->K7->trigger();
    EXPECT_FALSE(form->K7->isChecked());
    EXPECT_EQ(Differences(form->Image1->Picture(), ZeroClock()), std::vector<std::string>{});

    // Back on: nothing until the next tick, which draws the empty bar.
    form->K7->trigger();
    EXPECT_EQ(Differences(form->Image1->Picture(), ZeroClock()), std::vector<std::string>{});
    form->Timer1Timer(nullptr);
    EXPECT_EQ(Rgb(form->Image1, 37, 5), 0u);
}

TEST_F(ViewMenu, TheFirstColourItemsBringBackTheFirstColourSets) {
    // Channels, while stopped: a level of 127 fills each column up from its bottom row, which shows the
    // bottom row of the chosen ramp of barbar.
    const QRgb channelColour1 = Rgb(form->barbar, 0, 39);
    const QRgb channelColour2 = Rgb(form->barbar, 10, 39);
    ASSERT_NE(channelColour1, channelColour2);
    form->K15->trigger();
    SetAllLevels(127);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(Rgb(form->pa, 2, 33), channelColour2);
    form->K14->trigger();
    SetAllLevels(127);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(Rgb(form->pa, 2, 33), channelColour1);
    EXPECT_EQ(Rgb(form->pa, 9 * 15 + 2, 33), channelColour1) << "the last channel too";

    // Position, while playing: a quarter of the song fills 30 pixels of the bar from the chosen band.
    ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "s.mid", "Song", {}, 8)));
    form->Button1Click(nullptr);
    clock->Advance(apptest::Second);
    const QRgb timeColour1 = Rgb(form->Image3, 5, 7);
    const QRgb timeColour2 = Rgb(form->Image3, 5, 15 + 7);
    ASSERT_NE(timeColour1, timeColour2);
    form->K11->trigger();
    form->Timer1Timer(nullptr);
    EXPECT_EQ(Rgb(form->Image1, 5, 7), timeColour2);
    form->K10->trigger();
    form->Timer1Timer(nullptr);
    EXPECT_EQ(Rgb(form->Image1, 5, 7), timeColour1);
    EXPECT_EQ(Rgb(form->Image1, 100, 7), 0u) << "beyond the position the bar is empty";
}

}  // namespace
