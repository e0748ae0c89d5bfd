#pragma once
// The player's test fixture over the fake engine: one synthesizer-like port (takes downloaded
// instruments, has reverb) unless a test lists others, a captured debug output, answered dialogs, and
// song files in a folder of the test's own. After each test every fake must have all its references back
// and every engine message must be freed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/DMPlayer.h"
#include "engine/DMThread.h"
#include "platform/vcl/Application.h"
#include "platform/win32/Win32.h"
#include "tests/fakes/FakeEngine.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/SmfBuilder.h"

namespace enginetest {

inline constexpr const char* kSuccessText = "The operation was completed successfully.\n";

// A folder of the test's own under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quorvane-player-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] std::string Write(const std::string& name, const testsupport::Bytes& bytes) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    [[nodiscard]] std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A short song with a title and a copyright.
inline testsupport::Bytes TitledSong(const std::string& title = "Song", const std::string& copyright = "(c) Someone") {
    return testsupport::SmfBuilder{}
        .format(0)
        .division(480)
        .track([&](testsupport::TrackBuilder& t) {
            t.meta(0, 0x03, title).meta(0, 0x02, copyright).noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack();
        })
        .bytes();
}

// Waits, processing the main thread's messages, until done() or the bound has passed.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        vcl::Application::ProcessMessages();
        win32::Sleep(1);
    }
    return true;
}

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
        engine.ports.push_back(fakes::OutputPort(u"Synth", dmusic::DMUS_PC_DLS, dmusic::DMUS_EFFECT_REVERB));
    }

    void TearDown() override {
        DestroyPlayer();
        EXPECT_THAT(engine.Leaks(), ::testing::IsEmpty()) << "references not given back";
        EXPECT_EQ(engine.liveMessages(), 0) << "engine messages not freed";
        EXPECT_EQ(engine.badFrees(), 0) << "messages freed that the engine did not hand out";
    }

    DMPlayer& Start() {
        player = std::make_unique<DMPlayer>();
        return *player;
    }

    // A started player with the default song loaded; the log and the debug output start empty.
    DMPlayer& StartLoaded(bool bankSelectCut = false) {
        Start();
        EXPECT_TRUE(player->OpenFile(folder.Write("song.mid", TitledSong()), bankSelectCut));
        engine.log.clear();
        debug.clear();
        return *player;
    }

    // Destroys the player and waits for its watcher thread to have ended.
    void DestroyPlayer() {
        player.reset();
        EXPECT_TRUE(PumpUntil([] { return DMThread::Running() == 0; })) << "the watcher thread did not end";
    }

    [[nodiscard]] std::vector<std::string> Writes() const { return debug.writes(); }

    // Sends the player its end-of-song message the way the main thread's own senders do.
    vcl::LRESULT SendSegmentMessage() { return vcl::SendMessageA(player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0); }

    fakes::FakeEngine engine;
    win32::DebugOutputCapture debug;
    testsupport::FakeDialogs dialogs;
    TempFolder folder;
    std::unique_ptr<DMPlayer> player;
};

}  // namespace enginetest
