// A real song through the real synthesizer in real time: sound reaches the PulseAudio null sink of the
// test services, and the monitor tool's levels rise and fall while it plays.

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/DMPlayer.h"
#include "engine/DMThread.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tests/engine/PlayerFixture.h"
#include "tests/support/Corpus.h"

using namespace std::chrono_literals;

namespace {

// The first plain Standard MIDI File of the corpus (by path) whose notes begin at once and come thick:
// at least 16 notes within its first four beats. Levels move only when messages pass, so such a song
// shows them rising and falling within a moment.
std::string CorpusSong() {
    std::vector<std::string> paths;
    for (const auto& row : testsupport::ReadManifest()) {
        const auto get = [&](const char* key) {
            const auto it = row.find(key);
            return it == row.end() ? std::string{} : it->second;
        };
        if (get("container") != "SMF" || !get("problems").empty()) continue;
        paths.push_back(testsupport::Utf8FromPath(testsupport::CorpusFilePath(get("path"))));
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        dmusic::engine::SongDataPtr song;
        if (dmusic::failed(dmusic::engine::ReadSmf(bytes.data(), bytes.size(), &song)) || !song) continue;
        int early = 0;
        for (const auto& e : song->events) {
            if (e.time >= 4 * dmusic::DMUS_PPQ) break;
            if (e.kind == dmusic::engine::EventKind::Note && e.data2 > 0) ++early;
        }
        if (early >= 16) return path;
    }
    return {};
}

// Records the null sink's monitor while it lives and keeps the loudest sample.
class Recorder {
public:
    explicit Recorder(const std::string& server) {
        pa_sample_spec format{};
        format.format = PA_SAMPLE_S16LE;
        format.rate = 44100;
        format.channels = 2;
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "quorvane-test", PA_STREAM_RECORD, "nullsink.monitor", "record", &format,
                                nullptr, nullptr, &error);
        if (stream_ == nullptr) {
            error_ = pa_strerror(error);
            return;
        }
        thread_ = std::thread([this] {
            std::vector<std::int16_t> buffer(4410);
            while (!stop_) {
                int e = 0;
                if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(std::int16_t), &e) < 0) return;
                for (const std::int16_t s : buffer) {
                    const int a = std::abs(static_cast<int>(s));
                    if (a > peak_) peak_ = a;
                }
            }
        });
    }
    ~Recorder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_ != nullptr) pa_simple_free(stream_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] int peak() const { return peak_.load(); }

private:
    pa_simple* stream_ = nullptr;
    std::string error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
};

// Silence in the null sink is exactly 0; the quietest song of the corpus peaks in the hundreds.
constexpr int kSound = 64;

TEST(RealPlayerAudio, CorpusSongSoundsAndLightsTheChannels) {
    const char* server = std::getenv("QUORVANE_TEST_PULSE_SERVER");
    if (server == nullptr || *server == '\0') GTEST_SKIP() << "no PulseAudio test server (QUORVANE_TEST_PULSE_SERVER)";
    if (!testsupport::CorpusAvailable()) GTEST_SKIP() << "no corpus at " << testsupport::CorpusDir();
    const std::string song = CorpusSong();
    ASSERT_FALSE(song.empty()) << "no suitable song in the corpus";

    setenv("PULSE_SERVER", server, 1);
    DMPlayer::ShutdownPauseMs = 0;
    dmusic::engine::EngineConfig config;
    config.audio = dmusic::engine::AudioOutput::System;
    config.listMidiPorts = false;
    dmusic::engine::RegisterEngineClasses(config);
    {
        Recorder recorder(server);
        ASSERT_TRUE(recorder.error().empty()) << recorder.error();
        DMPlayer player;
        ASSERT_TRUE(player.Initialized);
        ASSERT_NE(player.SelectedPort, -1) << "the synthesizer did not open its audio output";
        ASSERT_TRUE(player.OpenFile(song, false)) << song;
        player.Play();
        ASSERT_EQ(player.PlayerState, PlayerStatePlaying);

        // Read the levels as the display does, every 50 ms, until they have risen and fallen again.
        int highest = 0;
        bool fell = false;
        const auto until = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < until && !(fell && recorder.peak() > kSound)) {
            std::int32_t levels[16];
            player.GetChannelLevels(levels, 16);
            const int top = *std::max_element(levels, levels + 16);
            if (highest > 0 && top < highest) fell = true;
            highest = std::max(highest, top);
            vcl::Application::ProcessMessages();
            std::this_thread::sleep_for(50ms);
        }
        player.Stop();
        ::testing::Test::RecordProperty("song", song);
        ::testing::Test::RecordProperty("peak_sample", recorder.peak());
        ::testing::Test::RecordProperty("highest_level", highest);
        EXPECT_GT(highest, 0) << "the levels never rose";
        EXPECT_TRUE(fell) << "the levels never fell";
        EXPECT_GT(recorder.peak(), kSound) << "no sound reached the null sink";
    }
    EXPECT_TRUE(enginetest::PumpUntil([] { return DMThread::Running() == 0; }));
}

}  // namespace
