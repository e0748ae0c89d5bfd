// The player's volume on real outputs: the master volume message in a JACK MIDI port's stream ahead of
// the song and after each change, and the built-in synthesizer's level in the test PulseAudio server's
// null sink.

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/DMPlayer.h"
#include "engine/DMThread.h"
#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/Engine.h"
#include "tests/engine/PlayerFixture.h"
#include "tests/performance/JackMidiRecorder.h"
#include "tests/support/SmfBuilder.h"

using namespace std::chrono_literals;

namespace {

const testsupport::Bytes GMSystemOn{0x7E, 0x7F, 0x09, 0x01, 0xF7};

// An organ chord held for the given seconds at 120 beats a minute: a level that stays put while it sounds.
// With a General MIDI reset half a second in, when asked.
testsupport::Bytes HeldChord(int seconds, bool resetInside = false) {
    return testsupport::SmfBuilder{}
        .format(0)
        .division(480)
        .track([&](testsupport::TrackBuilder& t) {
            t.tempo(0, 500000).program(0, 0, 16);
            for (const int key : {60, 64, 67}) t.noteOn(0, 0, key, 100);
            std::uint32_t rest = static_cast<std::uint32_t>(seconds * 960);
            if (resetInside) {
                t.sysex(480, GMSystemOn);
                rest -= 480;
            }
            t.noteOff(rest, 0, 60).noteOff(0, 0, 64).noteOff(0, 0, 67);
            t.endOfTrack();
        })
        .bytes();
}

std::vector<std::uint8_t> Message(int percent) {
    const auto m = dmusic::MasterVolumeMessage(percent);
    return {m.begin(), m.end()};
}

class PlayerVolume : public ::testing::Test {
protected:
    void SetUp() override {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
    }
    void TearDown() override {
        player.reset();
        EXPECT_TRUE(enginetest::PumpUntil([] { return DMThread::Running() == 0; }));
    }

    // The JACK server of the test run, for this process's JACK clients; false without one.
    static bool UseRunJackServer() {
        const char* server = std::getenv("QUORVANE_TEST_JACK_SERVER");
        if (server == nullptr || *server == '\0') return false;
        setenv("JACK_DEFAULT_SERVER", server, 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        return true;
    }

    // A player without audio whose port is the JACK MIDI input of that name.
    void MakePlayerOnJackInput(const std::string& input) {
        dmusic::engine::EngineConfig config;
        config.audio = dmusic::engine::AudioOutput::None;
        dmusic::engine::RegisterEngineClasses(config);
        player = std::make_unique<DMPlayer>();
        ASSERT_TRUE(player->Initialized);
        int index = -1;
        for (int i = 0; i < player->PortCount; ++i) {
            if (player->GetPortName(i).find(input) != std::string::npos) index = i;
        }
        ASSERT_NE(index, -1) << "the recorder's input is not listed";
        ASSERT_TRUE(player->SelectPort(index));
    }

    enginetest::TempFolder folder;
    std::unique_ptr<DMPlayer> player;
};

TEST_F(PlayerVolume, AJackPortGetsTheMasterVolumeAheadOfTheSongAndAfterEachChange) {
    if (!UseRunJackServer()) GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
    perftest::JackMidiRecorder recorder("quorvane-volume-recorder");
    ASSERT_TRUE(recorder.ok());
    ASSERT_NO_FATAL_FAILURE(MakePlayerOnJackInput("quorvane-volume-recorder:in"));

    // The volume set before a song: nothing to send to yet but the port, then the song starts with it.
    player->SetVolume(60);
    ASSERT_TRUE(player->OpenFile(folder.Write("chord.mid", HeldChord(3, true)), false));
    const auto has = [&recorder](const std::vector<std::uint8_t>& bytes) {
        const auto events = recorder.events();
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.bytes == bytes; });
    };
    ASSERT_TRUE(enginetest::PumpUntil([&] { return has(Message(60)); }, 3s)) << "no master volume on SetVolume";
    // Loading sends a reset of its own, and the volume after it: both are in before the song is played,
    // else they would be taken for the song's first messages.
    const std::vector<std::uint8_t> reset{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const auto volumeFollowsAReset = [&recorder, &reset] {
        const auto events = recorder.events();
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            if (events[i].bytes == reset && events[i + 1].bytes == Message(60)) return true;
        }
        return false;
    };
    ASSERT_TRUE(enginetest::PumpUntil(volumeFollowsAReset, 3s)) << "the volume did not follow the loading's reset";
    recorder.clear();
    player->Play();
    const auto isNote = [](const auto& e) { return (e.bytes[0] & 0xF0) == 0x90; };
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        const auto events = recorder.events();
        return std::any_of(events.begin(), events.end(), isNote);
    }, 3s)) << "the song did not reach the port";
    {
        const auto events = recorder.events();
        EXPECT_EQ(events.front().bytes, Message(60)) << "the song did not start with the master volume";
        const auto firstNote = std::find_if(events.begin(), events.end(), isNote);
        ASSERT_NE(firstNote, events.end());
        EXPECT_LE(events.front().microseconds, firstNote->microseconds);
    }

    // A device sets its master volume back to full at a system reset: the song's own reset is followed by
    // the volume again (which may come a cycle after the reset).
    ASSERT_TRUE(enginetest::PumpUntil([&] { return has(reset); }, 3s)) << "the song's reset did not arrive";
    EXPECT_TRUE(enginetest::PumpUntil(volumeFollowsAReset, 1s)) << "the volume did not follow the reset";

    // While it plays, each change goes out at once, held to 0..100.
    for (const int percent : {25, 0, 100}) {
        player->SetVolume(percent);
        EXPECT_TRUE(enginetest::PumpUntil([&] { return has(Message(percent)); }, 2s)) << percent;
    }
    player->SetVolume(140);
    EXPECT_EQ(player->Volume(), 100);
    player->Stop();
}

// A held chord after the song's own master volume messages (level by percent, at tick), 480 ticks a beat.
testsupport::Bytes ChordAfterMasterVolumes(const std::vector<std::pair<std::uint32_t, int>>& volumes) {
    return testsupport::SmfBuilder{}
        .format(0)
        .division(480)
        .track([&](testsupport::TrackBuilder& t) {
            t.tempo(0, 500000).program(0, 0, 16);
            std::uint32_t at = 0;
            for (const auto& [tick, percent] : volumes) {
                const auto m = dmusic::MasterVolumeMessage(percent);
                t.sysex(tick - at, testsupport::Bytes(m.begin() + 1, m.end()));
                at = tick;
            }
            t.noteOn(960 - at, 0, 60, 100).noteOff(4800, 0, 60);
            t.endOfTrack();
        })
        .bytes();
}

// The level of a master volume message as a fraction of full; -1 for any other message.
double MasterVolumeFraction(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 8 || bytes[0] != 0xF0 || bytes[1] != 0x7F || bytes[3] != 0x04 || bytes[4] != 0x01) return -1;
    return (bytes[5] | (bytes[6] << 7)) / static_cast<double>(dmusic::kMasterVolumeFull);
}

// The song's own master volume is heard times the player's volume: the port gets the song's message with
// that product, after a change of the player's volume too, and again when a seek chases the message.
TEST_F(PlayerVolume, AJackPortGetsTheSongsMasterVolumeTimesThePlayers) {
    if (!UseRunJackServer()) GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
    perftest::JackMidiRecorder recorder("quorvane-songvolume-recorder");
    ASSERT_TRUE(recorder.ok());
    ASSERT_NO_FATAL_FAILURE(MakePlayerOnJackInput("quorvane-songvolume-recorder:in"));
    player->SetVolume(30);
    ASSERT_TRUE(player->OpenFile(folder.Write("levels.mid", ChordAfterMasterVolumes({{0, 100}, {240, 50}})), false));

    // The master volume levels the port was sent, in order, once the note arrived.
    const auto levelsUntilNote = [&recorder]() {
        std::vector<double> levels;
        EXPECT_TRUE(enginetest::PumpUntil([&] {
            const auto events = recorder.events();
            return std::any_of(events.begin(), events.end(), [](const auto& e) { return (e.bytes[0] & 0xF0) == 0x90; });
        }, 3s)) << "the song did not reach the port";
        for (const auto& e : recorder.events()) {
            if ((e.bytes[0] & 0xF0) == 0x90) break;
            if (const double f = MasterVolumeFraction(e.bytes); f >= 0) levels.push_back(f);
        }
        return levels;
    };
    const auto show = [](const std::vector<double>& levels) {
        std::string s;
        for (const double l : levels) s += std::to_string(l) + " ";
        return s;
    };
    recorder.clear();
    player->Play();
    {
        // The player's 30 % (again after the player's own reset), then the song's 100 % and 50 % each
        // times 30 %: never the song's full level.
        const auto levels = levelsUntilNote();
        ASSERT_GE(levels.size(), 2u) << show(levels);
        EXPECT_NEAR(levels[levels.size() - 2], 0.30, 0.001) << show(levels);
        EXPECT_NEAR(levels.back(), 0.15, 0.001) << show(levels);
        for (const double l : levels) EXPECT_LE(l, 0.301) << show(levels);
    }
    // A change of the player's volume keeps the song's 50 %.
    recorder.clear();
    player->SetVolume(80);
    EXPECT_TRUE(enginetest::PumpUntil([&] {
        const auto events = recorder.events();
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return MasterVolumeFraction(e.bytes) >= 0; });
    }, 2s));
    {
        const auto events = recorder.events();
        const auto first = std::find_if(events.begin(), events.end(), [](const auto& e) { return MasterVolumeFraction(e.bytes) >= 0; });
        ASSERT_NE(first, events.end());
        EXPECT_NEAR(MasterVolumeFraction(first->bytes), 0.40, 0.001);
    }
    // A seek to just before the note chases the song's messages: still times the player's 80 %.
    recorder.clear();
    ASSERT_TRUE(player->Seek(player->SongTimeAtSeconds(0.9)));
    {
        const auto levels = levelsUntilNote();
        ASSERT_FALSE(levels.empty());
        EXPECT_NEAR(levels.back(), 0.40, 0.001) << show(levels);
        for (const double l : levels) EXPECT_LE(l, 0.801) << show(levels);
    }
    player->Stop();
}

// Records the null sink's monitor (left channel) while it lives.
class SinkRecorder {
public:
    explicit SinkRecorder(const std::string& server) {
        pa_sample_spec format{};
        format.format = PA_SAMPLE_FLOAT32LE;
        format.rate = 44100;
        format.channels = 2;
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = 4410 * 2 * sizeof(float);
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "quorvane-test", PA_STREAM_RECORD, "nullsink.monitor", "record",
                                &format, nullptr, &attributes, &error);
        if (stream_ == nullptr) {
            error_ = pa_strerror(error);
            return;
        }
        thread_ = std::thread([this] {
            std::vector<float> buffer(441 * 2);
            while (!stop_) {
                int e = 0;
                if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &e) < 0) return;
                const std::lock_guard lock(mutex_);
                for (std::size_t i = 0; i < buffer.size(); i += 2) left_.push_back(buffer[i]);
            }
        });
    }
    ~SinkRecorder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_ != nullptr) pa_simple_free(stream_);
    }
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;
    [[nodiscard]] const std::string& error() const { return error_; }

    [[nodiscard]] std::vector<float> Left() {
        const std::lock_guard lock(mutex_);
        return left_;
    }

private:
    pa_simple* stream_ = nullptr;
    std::string error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<float> left_;
};

TEST_F(PlayerVolume, TheSynthesizersLevelInTheNullSinkFollowsTheVolume) {
    const char* server = std::getenv("QUORVANE_TEST_PULSE_SERVER");
    if (server == nullptr || *server == '\0') GTEST_SKIP() << "no PulseAudio test server (QUORVANE_TEST_PULSE_SERVER)";
    setenv("PULSE_SERVER", server, 1);
    unsetenv("JACK_DEFAULT_SERVER");
    dmusic::engine::EngineConfig config;
    config.audio = dmusic::engine::AudioOutput::System;
    config.listMidiPorts = false;
    dmusic::engine::RegisterEngineClasses(config);

    SinkRecorder sink(server);
    ASSERT_TRUE(sink.error().empty()) << sink.error();
    player = std::make_unique<DMPlayer>();
    ASSERT_TRUE(player->Initialized);
    ASSERT_NE(player->SelectedPort, -1) << "the synthesizer did not open its audio output";
    ASSERT_TRUE(player->OpenFile(folder.Write("chord.mid", HeldChord(8)), false));
    player->Play();
    ASSERT_EQ(player->PlayerState, PlayerStatePlaying);

    // Each volume held for a while. The recording is read afterwards: the song's first sound marks the
    // moment of Play, and each change is heard as long after it as the song's start was after Play.
    const std::vector<int> volumes{100, 50, 25, 0};
    for (const int percent : volumes) {
        player->SetVolume(percent);
        std::this_thread::sleep_for(1500ms);
    }
    player->Stop();
    const std::vector<float> left = sink.Left();
    const auto onset = std::find_if(left.begin(), left.end(), [](float v) { return std::fabs(v) > 1e-3f; });
    ASSERT_NE(onset, left.end()) << "the chord did not reach the null sink";
    // The level of each tenth of a second from the first sound on, then the steady stretches of it (half a
    // second or more within 3 %), which are the volumes held, in their order.
    std::vector<double> tenths;
    for (auto at = onset; std::distance(at, left.end()) >= 4410; at += 4410) {
        double sum = 0.0;
        for (auto i = at; i != at + 4410; ++i) sum += static_cast<double>(*i) * *i;
        tenths.push_back(std::sqrt(sum / 4410.0));
    }
    // Each change is a drop between two tenths; the level just after it against the level just before
    // (the tenth that holds the change itself left out), so that the chord's own slow fading counts little.
    // A change can fall inside the tenth before the drop too, which is then lower than the one before it by
    // more than the fading: the level before is then that earlier tenth's.
    std::string seen;
    for (const double t : tenths) seen += std::to_string(t) + " ";
    std::vector<double> ratios;
    for (std::size_t i = 1; i + 1 < tenths.size() && ratios.size() < 3; ++i) {
        if (tenths[i] < 0.8 * tenths[i - 1]) {
            const bool partBefore = i >= 2 && tenths[i - 1] < 0.95 * tenths[i - 2];
            ratios.push_back(tenths[i + 1] / (partBefore ? tenths[i - 2] : tenths[i - 1]));
            ++i;
        }
    }
    ASSERT_EQ(ratios.size(), 3u) << "the changes did not show in the level: " << seen;
    const double full = *std::max_element(tenths.begin(), tenths.end());
    ::testing::Test::RecordProperty("tenths", seen);
    ASSERT_GT(full, 0.01) << "the chord was too quiet to measure";
    EXPECT_NEAR(ratios[0], 0.5, 0.1) << "100 % to 50 %: " << seen;
    EXPECT_NEAR(ratios[1], 0.5, 0.1) << "50 % to 25 %: " << seen;
    EXPECT_LT(ratios[2], 0.001) << "25 % to silence: " << seen;
}

}  // namespace
