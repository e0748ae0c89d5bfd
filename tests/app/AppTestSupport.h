#pragma once
// Helpers of the main window's tests: settings in a folder of the test's own, song files built from
// readable parts, the real engine on a virtual clock, and a main window with its playlist window.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/TForm1.h"
#include "engine/DMPlayer.h"
#include "engine/DMThread.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/vcl/Application.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/TForm3.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/SmfBuilder.h"

namespace apptest {

// Points the settings store at an empty folder for the test's lifetime.
class TempConfig {
public:
    TempConfig() : old_(qgetenv("XDG_CONFIG_HOME")), hadOld_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    ~TempConfig() {
        if (hadOld_) {
            qputenv("XDG_CONFIG_HOME", old_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    [[nodiscard]] QString folder() const { return dir_.path(); }
    [[nodiscard]] QString iniPath() const { return dir_.path() + QStringLiteral("/Veltmarhaus/Quorvane.ini"); }

    // Writes the settings file as it is given: lines under the program's key.
    void writeValues(const std::string& lines) const {
        QDir().mkpath(dir_.path() + QStringLiteral("/Veltmarhaus"));
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Quorvane]\n");
        file.write(lines.data(), static_cast<qint64>(lines.size()));
        file.write("\n");
    }

    // The value as stored, or "<missing>".
    [[nodiscard]] std::string stored(const char* name) const {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Quorvane"));
        const QString key = QString::fromLatin1(name);
        if (!settings.contains(key)) return "<missing>";
        return settings.value(key).toString().toStdString();
    }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool hadOld_;
};

// The real engine, its synthesizer rendering into nothing, on a clock that moves only when told.
inline std::shared_ptr<dmusic::engine::VirtualClock> RegisterVirtualEngine() {
    auto clock = std::make_shared<dmusic::engine::VirtualClock>();
    dmusic::engine::EngineConfig config;
    config.clock = clock;
    config.audio = dmusic::engine::AudioOutput::None;
    config.listMidiPorts = false;
    dmusic::engine::RegisterEngineClasses(config);
    return clock;
}

// For tests that leave out the player's pause at destruction: waits, handling messages, until the
// destroyed player's watcher thread has ended. A watcher still running as the test program exits would
// meet the program's statics destroyed.
inline void WaitForTheWatcherToEnd() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (DMThread::Running() != 0 && std::chrono::steady_clock::now() < until) {
        vcl::Application::ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(DMThread::Running(), 0) << "the watcher thread did not end";
}

// One second of reference time (100 ns units).
inline constexpr std::int64_t Second = 10'000'000;

// A format 0 song at 120 beats a minute: title and copyright texts (the file's bytes), then one note per
// quarter for quarters quarters (half a second each).
inline testsupport::Bytes SongBytes(const std::string& title, const std::string& copyright, int quarters = 1) {
    return testsupport::SmfBuilder{}
        .format(0)
        .division(480)
        .track([&](testsupport::TrackBuilder& t) {
            t.meta(0, 0x03, title);
            if (!copyright.empty()) t.meta(0, 0x02, copyright);
            t.tempo(0, 500000);
            for (int i = 0; i < quarters; ++i) t.noteOn(0, 0, 60, 100).noteOff(480, 0, 60);
            t.endOfTrack();
        })
        .bytes();
}

inline std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const QString path = dir.path() + QLatin1Char('/') + QString::fromStdString(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

inline std::string WriteSong(const QTemporaryDir& dir, const std::string& name, const std::string& title,
                             const std::string& copyright = {}, int quarters = 1) {
    const testsupport::Bytes bytes = SongBytes(title, copyright, quarters);
    return WriteFile(dir, name, std::string(bytes.begin(), bytes.end()));
}

// A main window on the real engine, with its playlist window, as the program creates them (the window
// is shown so that closing it behaves as on screen). Settings live in a folder of the test's own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
        clock = RegisterVirtualEngine();
    }

    void TearDown() override {
        if (form) form->Form3 = nullptr;
        form3.reset();
        form.reset();
        WaitForTheWatcherToEnd();
        vcl::Application::ResetForTests();
    }

    // The constructor and the creation handler, then the playlist window (whose own creation handler is
    // left out unless asked for: it restores the list of the settings).
    void MakeWindow(bool runFormCreate = true) {
        form = std::make_unique<TForm1>();
        if (runFormCreate) form->FormCreate();
        form3 = std::make_unique<TForm3>(*form);
        form->Form3 = form3.get();
        form->show();
    }

    [[nodiscard]] QTreeWidget* list() const { return form3->FileList; }

    // Playlist entries for songs made in the test's folder, titled as given.
    std::vector<std::string> AddSongs(const std::vector<std::string>& titles) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            paths.push_back(WriteSong(songs, "song" + std::to_string(i) + ".mid", titles[i]));
            form->Playlist().Append(titles[i], paths.back());
        }
        return paths;
    }

    [[nodiscard]] std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            if (list()->topLevelItem(i)->isSelected()) rows.push_back(i);
        }
        return rows;
    }

    TempConfig config;
    testsupport::FakeDialogs dialogs;
    QTemporaryDir songs;
    std::shared_ptr<dmusic::engine::VirtualClock> clock;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm3> form3;
};

}  // namespace apptest
