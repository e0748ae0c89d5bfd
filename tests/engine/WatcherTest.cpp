// The end-of-song watcher thread against the fake engine: it relays the engine's signal to the player on
// the main thread, and it ends promptly whatever it was doing when the player goes.

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/engine/PlayerFixture.h"

using namespace dmusic;
using namespace std::chrono_literals;

// Qt's object hooks, the ones debuggers use: every QObject made calls the one at index 3.
extern quintptr Q_DECL_IMPORT qtHookData[];

namespace {

class Watcher : public enginetest::PlayerTest {
protected:
    // The notification is queued before the event is set, so a watcher woken by the event already
    // finds it. A failed ASSERT leaves only this helper, not the calling test.
    void QueueSongEndAndSignal() {
        engine.queueNotification(GUID_NOTIFICATION_SEGMENT, DMUS_NOTIFICATION_SEGEND);
        ASSERT_NE(engine.performance()->notificationHandle, nullptr);
        win32::SetEvent(engine.performance()->notificationHandle);
    }
    // Compares whole writes, so "DMThread Killed HERE" does not count as "DMThread Killed". The
    // tests below rely on that difference.
    bool Wrote(const std::string& text) const {
        const auto w = Writes();
        return std::find(w.begin(), w.end(), text) != w.end();
    }
};

TEST_F(Watcher, RelaysEachSongEndToTheMainThread) {
    StartLoaded();
    std::atomic<int> songEnds{0};
    const auto mainThread = std::this_thread::get_id();
    // The handler checks its own thread: a direct call from the watcher would still raise the
    // count but fail here.
    player->OnSongEnd = [&](DMPlayer*) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ++songEnds;
    };
    for (int song = 1; song <= 3; ++song) {
        player->Play();
        QueueSongEndAndSignal();
        // The wait gives this thread the chance to take the relayed message. Each song is finished
        // before the next Play, so signals cannot merge.
        ASSERT_TRUE(enginetest::PumpUntil([&] { return songEnds == song; })) << "song " << song;
        EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    }
    EXPECT_EQ(DMThread::Running(), 1) << "one watcher serves every song";
}

constexpr int kAddObjectHook = 3;

std::mutex madeMutex;
std::vector<std::thread::id> madeOn;  // the thread of each QObject made while the hook is in

void RecordObjectMade(QObject*) {
    std::lock_guard lock(madeMutex);
    madeOn.push_back(std::this_thread::get_id());
}

// Sending from the watcher makes no Qt objects on its thread: Qt would adopt the thread (a QThread of
// its own for it), and that thread's Qt data is freed only as the thread exits, which for the detached
// watcher may be while the program exits.
TEST_F(Watcher, SendingFromTheWatcherMakesNoQtObjectsOnItsThread) {
    StartLoaded();
    std::atomic<int> songEnds{0};
    player->OnSongEnd = [&](DMPlayer*) { ++songEnds; };
    ASSERT_EQ(qtHookData[kAddObjectHook], 0u) << "another hook is in";
    madeOn.clear();
    qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&RecordObjectMade);
    player->Play();
    QueueSongEndAndSignal();
    const bool ended = enginetest::PumpUntil([&] { return songEnds == 1; });
    qtHookData[kAddObjectHook] = 0;
    ASSERT_TRUE(ended);
    std::lock_guard lock(madeMutex);
    for (const std::thread::id thread : madeOn) EXPECT_EQ(thread, std::this_thread::get_id());
}

// Each message takes one notification while the player plays, so the messages that reached the player
// are its requests for a notification.
int MessagesTaken(const fakes::FakeEngine& engine) { return engine.log.count("Performance.GetNotificationPMsg"); }

void PumpFor(std::chrono::milliseconds time) { (void)enginetest::PumpUntil([] { return false; }, time); }

TEST_F(Watcher, ASignalRaisedWhileThePlayerHandlesTheMessageBringsExactlyOneMore) {
    StartLoaded();
    player->Play();
    int songEnds = 0;
    player->OnSongEnd = [&](DMPlayer*) {
        ++songEnds;
        // The next song starts and ends while the watcher still waits for the answer to the first message.
        player->Play();
        if (songEnds == 1) QueueSongEndAndSignal();
    };
    QueueSongEndAndSignal();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return songEnds == 2; }, 2000ms)) << "the second signal was lost";
    PumpFor(300ms);  // six of the watcher's waits
    EXPECT_EQ(songEnds, 2);
    EXPECT_EQ(MessagesTaken(engine), 2) << "one message per signal";
}

TEST_F(Watcher, AnIdleWatcherSendsNothingBeforeOrAfterASongEnd) {
    StartLoaded();
    player->Play();  // while playing, every message would take a notification
    PumpFor(200ms);
    EXPECT_EQ(MessagesTaken(engine), 0) << "no signal yet";

    int songEnds = 0;
    player->OnSongEnd = [&](DMPlayer*) {
        ++songEnds;
        player->Play();
    };
    QueueSongEndAndSignal();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return songEnds == 1; }, 2000ms));
    PumpFor(300ms);
    EXPECT_EQ(MessagesTaken(engine), 1) << "the handled signal must not bring more messages";
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
}

TEST_F(Watcher, OnlyTheFirstLoadCreatesIt) {
    StartLoaded();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    EXPECT_EQ(DMThread::Running(), 1);
}

TEST_F(Watcher, DestroyingThePlayerWhileItWaitsEndsItWithin100ms) {
    DMPlayer::ShutdownPauseMs = 500;
    StartLoaded();
    ASSERT_EQ(DMThread::Running(), 1);
    std::atomic<bool> destroying{false};
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point ended{};
    // A second thread has to take the time, because the main thread is busy inside player.reset()
    // until the destructor returns. The 100ms limit is well below the 500ms pause, so a watcher
    // that ended only after the pause would fail.
    std::thread poller([&] {
        while (!destroying) std::this_thread::yield();
        while (DMThread::Running() != 0) std::this_thread::sleep_for(1ms);
        ended = std::chrono::steady_clock::now();
    });
    started = std::chrono::steady_clock::now();
    destroying = true;
    player.reset();
    poller.join();
    // `ended` is written by the poller and read only after join, so it needs no atomic.
    EXPECT_LE(ended - started, 100ms) << "the thread must not wait for the player's closing pause";
    EXPECT_TRUE(Wrote("DMThread Killed") || Wrote("DMThread:: Killed\nReason is Unknown"));
    EXPECT_TRUE(Wrote("DMThread Killed HERE"));
    EXPECT_EQ(Writes().back(), "DMPlayer::~DMPlayer");
}

TEST_F(Watcher, DestroyingThePlayerWhileItWaitsForTheAnswerEndsIt) {
    StartLoaded();
    player->Play();
    int songEnds = 0;
    player->OnSongEnd = [&](DMPlayer*) { ++songEnds; };
    QueueSongEndAndSignal();
    // The main thread does not take the message: the watcher is left waiting for its answer.
    std::this_thread::sleep_for(100ms);
    // The player goes while the relayed message is still untaken, so the watcher must give up its
    // wait without an answer.
    player.reset();
    ASSERT_TRUE(enginetest::PumpUntil([] { return DMThread::Running() == 0; }, 1000ms));
    // The message it had posted finds no window any more.
    vcl::Application::ProcessMessages();
    EXPECT_EQ(songEnds, 0);
    EXPECT_TRUE(Wrote("DMThread Killed HERE"));
}

TEST_F(Watcher, ApplicationTerminatingEndsItQuietly) {
    StartLoaded();
    vcl::Application::Terminate();
    // Waits by sleeping and not by pumping messages, with a limit of one second so that a stuck
    // watcher fails the test and does not hang it.
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (DMThread::Running() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    vcl::Application::ResetForTests();
    EXPECT_EQ(DMThread::Running(), 0);
    EXPECT_FALSE(Wrote("DMThread Killed"));
    EXPECT_TRUE(Wrote("DMThread Killed HERE"));
}

TEST_F(Watcher, ApplicationTerminatingWhileItWaitsForTheAnswer) {
    StartLoaded();
    player->Play();
    QueueSongEndAndSignal();
    std::this_thread::sleep_for(200ms);  // the watcher has sent its message by now; nobody takes it
    vcl::Application::Terminate();
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (DMThread::Running() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    vcl::Application::ResetForTests();
    EXPECT_EQ(DMThread::Running(), 0);
    EXPECT_TRUE(Wrote("DMThread::\nPlayer is broken\n"));
    EXPECT_TRUE(Wrote("DMThread Killed"));
    // Only GetNotificationPMsg takes entries from this queue, so a count of 1 shows that the song
    // end was never fetched.
    EXPECT_EQ(engine.queuedNotifications(), 1u) << "the notification stays queued";
}

}  // namespace
