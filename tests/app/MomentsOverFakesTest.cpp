// The main window over the fake engine objects, whose call log keeps the moment of each call: the waits
// before playing and between songs as real time between two engine calls, what the window shows at the
// moment it changes the port, and what has already happened when the player's engine is closed.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/ImageControl.h"
#include "tests/app/AppTestSupport.h"
#include "tests/fakes/FakeEngine.h"

namespace {

using namespace std::chrono_literals;
using TimedCalls = std::vector<fakes::CallLog::TimedCall>;

// The waits count whole milliseconds of the tick count, so a wait of n ms lasts more than n - 1 ms.
constexpr auto TickRounding = 1ms;

// The first call at or after from that starts with prefix; calls.end() when there is none.
TimedCalls::const_iterator FindCall(const TimedCalls& calls, std::string_view prefix, TimedCalls::const_iterator from) {
    return std::find_if(from, calls.end(), [prefix](const fakes::CallLog::TimedCall& c) {
        return std::string_view(c.call).substr(0, prefix.size()) == prefix;
    });
}

// The texts the status bar showed each time it was painted.
class PaintedTexts final : public QObject {
public:
    explicit PaintedTexts(QStatusBar* bar) : bar_(bar) { bar_->installEventFilter(this); }
    ~PaintedTexts() override { bar_->removeEventFilter(this); }
    PaintedTexts(const PaintedTexts&) = delete;
    PaintedTexts& operator=(const PaintedTexts&) = delete;

    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Paint) texts.push_back(bar_->currentMessage().toStdString());
        return false;
    }

private:
    QStatusBar* bar_;
};

class MainWindowMoments : public ::testing::Test {
protected:
    MainWindowMoments() {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
        engine.ports = {fakes::OutputPort(u"Synth", dmusic::DMUS_PC_DLS)};
    }

    void TearDown() override {
        engine.log.observe({});
        if (form) form->Form3 = nullptr;
        playlist.reset();
        form.reset();
        apptest::WaitForTheWatcherToEnd();
        vcl::Application::ResetForTests();
    }

    void MakeWindow() {
        form = std::make_unique<TForm1>();
        form->FormCreate();
        playlist = std::make_unique<TForm3>(*form);
        form->Form3 = playlist.get();
        form->show();
    }

    void AddSongs(const std::vector<std::string>& titles) {
        for (std::size_t i = 0; i < titles.size(); ++i) {
            form->Playlist().Append(titles[i], apptest::WriteSong(songs, "song" + std::to_string(i) + ".mid", titles[i]));
        }
    }

    apptest::TempConfig config;
    testsupport::FakeDialogs dialogs;
    fakes::FakeEngine engine;  // outlives the window, whose player holds its objects
    QTemporaryDir songs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm3> playlist;
};

// ---- Waits

TEST_F(MainWindowMoments, ANavigatedSongStartsPlayingASecondAfterItWasLoaded) {
    MakeWindow();
    AddSongs({"Song A", "Song B"});
    engine.log.clear();
    form->Nextp->click();
    ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);
    EXPECT_EQ(form->Playlist().CurrentIndex, 1);

    const TimedCalls calls = engine.log.timedCalls();
    const auto load = FindCall(calls, "Loader.GetObject", calls.begin());
    ASSERT_NE(load, calls.end());
    const auto play = FindCall(calls, "Performance.PlaySegment", load);
    ASSERT_NE(play, calls.end());
    EXPECT_GE(play->at - load->at, 1000ms - TickRounding);
}

TEST_F(MainWindowMoments, MultiSongRepeatLoadsTheNextSongTwoSecondsAfterTheEndAndPlaysItASecondLater) {
    MakeWindow();
    AddSongs({"Song A", "Song B"});
    form->K5->trigger();
    ASSERT_TRUE(form->OpenSong(EntryPath(playlist->FileList->topLevelItem(0))));
    form->Button1Click(nullptr);
    ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);

    engine.log.clear();
    engine.queueNotification(dmusic::GUID_NOTIFICATION_SEGMENT, dmusic::DMUS_NOTIFICATION_SEGEND);
    // Handled at once on this thread, as the display's own sending does: the end, the wait, the next song.
    vcl::SendMessageA(form->Player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0);
    EXPECT_EQ(form->Playlist().CurrentIndex, 1);
    EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);

    const TimedCalls calls = engine.log.timedCalls();
    const auto end = FindCall(calls, "Performance.Stop(", calls.begin());  // the stop at the song's end
    ASSERT_NE(end, calls.end());
    const auto load = FindCall(calls, "Loader.GetObject", end);
    ASSERT_NE(load, calls.end());
    const auto play = FindCall(calls, "Performance.PlaySegment", load);
    ASSERT_NE(play, calls.end());
    EXPECT_GE(load->at - end->at, 2000ms - TickRounding);
    EXPECT_GE(play->at - load->at, 1000ms - TickRounding);
}

// ---- The display's watch on the song's end

// Every pixel black.
bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFFu) != 0) return false;
        }
    }
    return true;
}

// The end is taken where the position is drawn: after the clock shows the time or the bar's picture is
// cleared, before the bar and the channels are drawn, from levels read before it.
TEST_F(MainWindowMoments, ATickPastTheSongsEndHasThePlayerHandleTheEndWhereItDrawsThePosition) {
    MakeWindow();
    ASSERT_TRUE(form->OpenSong(apptest::WriteSong(songs, "s.mid", "Song", {}, 8)));
    const dmusic::MUSIC_TIME length = engine.segmentLength;
    const std::array<std::int32_t, 16> loud = [] {
        std::array<std::int32_t, 16> levels{};
        levels.fill(127);
        return levels;
    }();
    for (const bool positionBar : {true, false}) {  // K7
        SCOPED_TRACE(positionBar ? "position bar" : "clock");
        engine.nowMusic = 0;
        engine.nowReference = 0;
        form->Button1Click(nullptr);
        ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying);
        if (form->K7->isChecked() != positionBar) form->K7->trigger();
        engine.queueNotification(dmusic::GUID_NOTIFICATION_SEGMENT, dmusic::DMUS_NOTIFICATION_SEGEND);

        // At the length the song has not passed it.
        engine.nowMusic = length;
        engine.log.clear();
        form->Timer1Timer(nullptr);
        EXPECT_EQ(engine.log.count("Performance.GetNotificationPMsg"), 0);
        EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying);

        engine.nowMusic = 2 * length;
        engine.nowReference = 5 * 10'000'000;  // 00:00:05
        form->pa->Fill(Qt::black);
        form->Player->SetChannelLevels(loud.data(), 16);
        std::optional<QImage> image1AtEnd;
        std::optional<QImage> paAtEnd;
        engine.log.observe([&](const std::string& call) {
            if (call != "Performance.GetNotificationPMsg" || image1AtEnd) return;
            image1AtEnd = form->Image1->Picture();
            paAtEnd = form->pa->Picture();
        });
        engine.log.clear();
        form->Timer1Timer(nullptr);
        engine.log.observe({});

        const TimedCalls calls = engine.log.timedCalls();
        const auto position = FindCall(calls, "Performance.GetTime", calls.begin());
        ASSERT_NE(position, calls.end());
        const auto taken = FindCall(calls, "Performance.GetNotificationPMsg", position);
        ASSERT_NE(taken, calls.end()) << "the end is taken in the tick, after the position was read";
        EXPECT_NE(FindCall(calls, "Performance.Stop(", taken), calls.end());
        EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped) << "handled before the tick returned";
        EXPECT_EQ(engine.queuedNotifications(), 0u);

        ASSERT_TRUE(image1AtEnd);
        if (positionBar) {
            EXPECT_TRUE(AllBlack(*image1AtEnd)) << "the bar's picture is cleared, the bar not yet drawn";
            EXPECT_FALSE(AllBlack(form->Image1->Picture().copy(110, 0, 10, 15))) << "then the bar is drawn full";
        } else {
            const QImage digit5 = form->Image2->Picture().copy(5 * 15, 15, 15, 15);
            EXPECT_TRUE(image1AtEnd->copy(105, 0, 15, 15) == digit5) << "the clock shows the time first";
        }
        EXPECT_TRUE(AllBlack(*paAtEnd)) << "the channels are drawn after the end";
        EXPECT_FALSE(AllBlack(form->pa->Picture())) << "from the levels read before it";
    }
}

// ---- Port change

TEST_F(MainWindowMoments, APortChangeIsOnTheScreenBeforeThePlayerChangesThePort) {
    engine.ports = {fakes::OutputPort(u"A"), fakes::OutputPort(u"B")};
    MakeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();  // the paints the start-up asked for
    const PaintedTexts painted(form->Bar);

    std::optional<std::string> shownAtChange;
    std::vector<std::string> paintedAtChange;
    engine.log.observe([&](const std::string&) {
        if (shownAtChange) return;
        shownAtChange = form->StatusText().toStdString();
        paintedAtChange = painted.texts;
    });
    form->KD1->actions()[0]->trigger();
    engine.log.observe({});

    ASSERT_TRUE(shownAtChange) << "the port change reached the engine";
    EXPECT_EQ(*shownAtChange, "Change Port ...");
    const bool paintedBeforeChange =
        std::find(paintedAtChange.begin(), paintedAtChange.end(), "Change Port ...") != paintedAtChange.end();
    EXPECT_TRUE(paintedBeforeChange) << "the text was painted before the change, not only asked for";
    EXPECT_EQ(form->StatusText(), QStringLiteral("Change Port ...OK"));
    EXPECT_EQ(form->Player->SelectedPort, 0);
}

// ---- Closing

TEST_F(MainWindowMoments, ClosingStopsTheTimerThenReleasesThePlayerThenSavesTheSettings) {
    MakeWindow();
    ASSERT_TRUE(form->Timer1->isActive());
    bool closedDown = false;
    bool timerActiveAtClose = true;
    std::string savedAtClose;
    engine.log.observe([&](const std::string& call) {
        if (call != "Performance.CloseDown") return;
        closedDown = true;
        timerActiveAtClose = form->Timer1->isActive();
        savedAtClose = config.stored("MSMB");
    });
    EXPECT_TRUE(form->close());  // the close box: no Exit command stops the timer first
    engine.log.observe({});

    ASSERT_TRUE(closedDown) << "closing released the player and its engine";
    EXPECT_FALSE(timerActiveAtClose) << "the timer reads the player: it stops before the player goes";
    EXPECT_EQ(savedAtClose, "<missing>") << "the settings are saved after the player is gone";
    EXPECT_FALSE(form->Player);
    EXPECT_EQ(config.stored("MSMB"), "1");
}

}  // namespace
