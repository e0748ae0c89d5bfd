// The start-up status text with the real engine and its synthesizer playing through the system's audio:
// attached when a sound server runs, not attached (and no hang) when none does.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>

#include <cstdlib>

#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "platform/dmusic/engine/Engine.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FakeDialogs.h"

namespace {

// Sets PULSE_SERVER for a scope.
class PulseServer {
public:
    explicit PulseServer(const char* value) : old_(std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "") {
        setenv("PULSE_SERVER", value, 1);
    }
    ~PulseServer() {
        if (old_.empty()) unsetenv("PULSE_SERVER"); else setenv("PULSE_SERVER", old_.c_str(), 1);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
private:
    std::string old_;
};

dmusic::engine::EngineConfig SystemAudioOnly() {
    dmusic::engine::EngineConfig config;
    config.audio = dmusic::engine::AudioOutput::System;
    config.listMidiPorts = false;
    return config;
}

}  // namespace

TEST(SoundServerStartup, WithAPulseAudioServerTheSynthesizerIsAttached) {
    const char* server = std::getenv("QUORVANE_TEST_PULSE_SERVER");
    if (server == nullptr) GTEST_SKIP() << "no test PulseAudio server (scripts/test starts one)";
    DMPlayer::ShutdownPauseMs = 0;
    PulseServer pulse(server);
    apptest::TempConfig config;
    testsupport::FakeDialogs dialogs;
    dmusic::engine::RegisterEngineClasses(SystemAudioOnly());
    TForm1 form;
    EXPECT_EQ(form.StatusText(), QStringLiteral("Player Initialized...OK"));
    ASSERT_EQ(form.KD1->actions().size(), 1);
    EXPECT_TRUE(form.KD1->actions()[0]->isChecked());
}

TEST(SoundServerStartup, WithoutASoundServerNoPortIsAttachedAndStartUpEnds) {
    DMPlayer::ShutdownPauseMs = 0;
    // A server address that nothing answers; JACK is not started for this process either.
    PulseServer pulse("unix:/nonexistent/quorvane-no-pulse");
    setenv("JACK_NO_START_SERVER", "1", 1);
    apptest::TempConfig config;
    testsupport::FakeDialogs dialogs;
    dmusic::engine::RegisterEngineClasses(SystemAudioOnly());
    QElapsedTimer started;
    started.start();
    TForm1 form;
    EXPECT_LT(started.elapsed(), 15000);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Player Initialized...but Port not Selected"));
    ASSERT_EQ(form.KD1->actions().size(), 1);
    EXPECT_FALSE(form.KD1->actions()[0]->isChecked());
}
