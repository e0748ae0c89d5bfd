// The main window when the sound server under its output port goes away and comes back: PulseAudio
// under the synthesizer, JACK under the synthesizer, JACK under a JACK MIDI port. Each test runs a
// server of its own, stops it while a song plays, starts it again on the same socket or name, and plays.

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/SynthPort.h"
#include "platform/win32/Win32.h"
#include "tests/app/AppTestSupport.h"
#include "tests/performance/JackAudioRecorder.h"
#include "tests/performance/JackMidiRecorder.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/PrivateSoundServer.h"

namespace {

using testsupport::PrivateSoundServer;
using namespace std::chrono_literals;

// Lets the window handle its messages until the condition holds or the bound has passed.
template <class Condition>
bool ProcessUntil(Condition done, std::chrono::milliseconds bound) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool HaveSoundFont() {
    for (const std::string& path : dmusic::engine::SoundFontCandidates()) {
        if (win32::FileExists(path)) return true;
    }
    return false;
}

// Records the null sink's monitor of a PulseAudio server and counts loud samples.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& server) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = 4410 * 4;
        int error = 0;
        recorder_ = pa_simple_new(server.c_str(), "quorvane-test", PA_STREAM_RECORD, "nullsink.monitor", "record", &spec,
                                  nullptr, &attr, &error);
        if (recorder_ == nullptr) return;
        reader_ = std::thread([this] {
            std::vector<std::int16_t> chunk(4410 * 2);
            while (!stop_.load()) {
                if (pa_simple_read(recorder_, chunk.data(), chunk.size() * 2, nullptr) < 0) break;
                for (const std::int16_t v : chunk) {
                    if (std::abs(static_cast<int>(v)) > 300) ++loud_;
                }
            }
        });
    }
    ~MonitorRecorder() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        if (recorder_ != nullptr) pa_simple_free(recorder_);
    }
    [[nodiscard]] bool ok() const { return recorder_ != nullptr; }
    [[nodiscard]] std::size_t loud() const { return loud_.load(); }

private:
    pa_simple* recorder_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> loud_{0};
};

class PortLost : public ::testing::Test {
protected:
    void SetUp() override {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
    }
    void TearDown() override {
        form.reset();
        apptest::WaitForTheWatcherToEnd();
        vcl::Application::ResetForTests();
    }

    void MakeWindow(const dmusic::engine::EngineConfig& engineConfig) {
        dmusic::engine::RegisterEngineClasses(engineConfig);
        form = std::make_unique<TForm1>();
        song = apptest::WriteSong(songs, "long.mid", "Long", {}, 240);  // two minutes of quarter notes
        ASSERT_TRUE(form->OpenSong(song));
        form->UpdateControls();
    }

    void Play() {
        form->Button1Click(form->Button1);
        ASSERT_EQ(form->Player->PlayerState, PlayerStatePlaying) << form->StatusText().toStdString();
    }

    // Stops the server while the song plays: within a second the player is stopped, the controls are
    // those of a stopped player with a song, and the status says the port was lost.
    void LoseTheServer(PrivateSoundServer& server) {
        std::this_thread::sleep_for(700ms);
        server.stop();
        EXPECT_TRUE(ProcessUntil([&] { return form->Player->PlayerState == PlayerStateStopped; }, 3000ms));
        const auto noticed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   server.stopAsked());
        EXPECT_LE(noticed.count(), 1000) << "the loss was noticed late";
        EXPECT_EQ(form->StatusText(), QStringLiteral("Port Lost. Press Play to Reconnect..."));
        EXPECT_TRUE(form->Player->PortLost);
        EXPECT_TRUE(form->Button1->isEnabled());
        EXPECT_FALSE(form->Button2->isEnabled());
        EXPECT_FALSE(form->Button3->isEnabled());
        EXPECT_TRUE(form->KD1->menuAction()->isEnabled()) << "the port can be changed, as when stopped";
    }

    // Play while the server is still away: the status says so, and nothing plays.
    void PlayWithoutTheServer() {
        form->Button1Click(form->Button1);
        EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
        EXPECT_EQ(form->StatusText(), QStringLiteral("Port not Available. Press Play to Retry..."));
    }

    apptest::TempConfig config;
    testsupport::FakeDialogs dialogs;
    QTemporaryDir songs;
    std::string song;
    std::unique_ptr<TForm1> form;
};

TEST_F(PortLost, PulseAudioGoesAndComesBackUnderTheSynthesizer) {
    if (!PrivateSoundServer::Available(PrivateSoundServer::Kind::Pulse)) GTEST_SKIP() << "no pulseaudio";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    PrivateSoundServer server(PrivateSoundServer::Kind::Pulse);
    ASSERT_TRUE(server.start());
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    dmusic::engine::EngineConfig engine;
    engine.listMidiPorts = false;
    engine.audioDriver = "pulseaudio";
    MakeWindow(engine);
    Play();
    LoseTheServer(server);
    PlayWithoutTheServer();

    ASSERT_TRUE(server.start());
    MonitorRecorder monitor(server.address());
    ASSERT_TRUE(monitor.ok());
    Play();
    EXPECT_FALSE(form->Player->PortLost);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Playing..."));
    EXPECT_TRUE(ProcessUntil([&] { return monitor.loud() > 4410; }, 10s)) << "no sound after the server came back";
    form->Button3Click(form->Button3);
}

TEST_F(PortLost, JackGoesAndComesBackUnderTheSynthesizer) {
    if (!PrivateSoundServer::Available(PrivateSoundServer::Kind::Jack)) GTEST_SKIP() << "no jackd";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    PrivateSoundServer server(PrivateSoundServer::Kind::Jack);
    ASSERT_TRUE(server.start());
    setenv("JACK_DEFAULT_SERVER", server.address().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    dmusic::engine::EngineConfig engine;
    engine.listMidiPorts = false;
    engine.audioDriver = "jack";
    MakeWindow(engine);
    Play();
    LoseTheServer(server);
    PlayWithoutTheServer();

    ASSERT_TRUE(server.start());
    Play();
    perftest::JackAudioRecorder recorder("quorvane-lost-audio", 20);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(recorder.connectFrom("^Quorvane[^:]*:"));
    const auto loud = [&] {
        for (const float v : recorder.audio()) {
            if (std::fabs(v) > 0.01f) return true;
        }
        return false;
    };
    EXPECT_TRUE(ProcessUntil(loud, 10s)) << "no sound after the server came back";
    form->Button3Click(form->Button3);
}

TEST_F(PortLost, JackGoesAndComesBackUnderAJackMidiPort) {
    if (!PrivateSoundServer::Available(PrivateSoundServer::Kind::Jack)) GTEST_SKIP() << "no jackd";
    PrivateSoundServer server(PrivateSoundServer::Kind::Jack);
    ASSERT_TRUE(server.start());
    setenv("JACK_DEFAULT_SERVER", server.address().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    auto recorder = std::make_unique<perftest::JackMidiRecorder>("quorvane-lost-midi");
    ASSERT_TRUE(recorder->ok());
    dmusic::engine::EngineConfig engine;
    engine.audio = dmusic::engine::AudioOutput::None;
    MakeWindow(engine);
    const auto portAction = [&]() -> QAction* {
        for (QAction* a : form->KD1->actions()) {
            if (a->text().startsWith(QStringLiteral("quorvane-lost-midi:in"))) return a;
        }
        return nullptr;
    };
    ASSERT_NE(portAction(), nullptr) << "the recorder's input is not in the Port menu";
    form->KD1Click(portAction());
    ASSERT_EQ(form->StatusText(), QStringLiteral("Change Port ...OK"));
    Play();
    EXPECT_TRUE(ProcessUntil([&] { return !recorder->events().empty(); }, 5s));
    recorder.reset();  // its client goes with the server in any case
    LoseTheServer(server);
    // The Port menu shows the ports of now each time it opens: while the server is away, not this one.
    emit form->KD1->aboutToShow();
    EXPECT_EQ(portAction(), nullptr);
    PlayWithoutTheServer();

    ASSERT_TRUE(server.start());
    recorder = std::make_unique<perftest::JackMidiRecorder>("quorvane-lost-midi");
    ASSERT_TRUE(recorder->ok());
    // Back in the menu, ticked again.
    emit form->KD1->aboutToShow();
    ASSERT_NE(portAction(), nullptr);
    EXPECT_TRUE(portAction()->isChecked());
    Play();
    EXPECT_FALSE(form->Player->PortLost);
    EXPECT_TRUE(ProcessUntil([&] { return !recorder->events().empty(); }, 5s)) << "no MIDI after the server came back";
    form->Button3Click(form->Button3);
}

}  // namespace
