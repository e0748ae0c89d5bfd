#pragma once
// The player on the real engine with a virtual clock: no audio, no MIDI ports but the synthesizer, and
// time that moves only when the test advances it (messages and notifications due meanwhile are delivered
// before Advance returns). The watcher thread runs as in the program; the test processes the main
// thread's messages, and stands in for the display's timer, which also sends the end-of-song message
// while the position is past the song's length.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/DMPlayer.h"
#include "engine/DMThread.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "tests/engine/PlayerFixture.h"
#include "tests/support/SmfBuilder.h"

namespace enginetest {

inline constexpr dmusic::REFERENCE_TIME kSecond = 10'000'000;
inline constexpr dmusic::MUSIC_TIME kTicksPerSecond = 2 * dmusic::DMUS_PPQ;  // at 120 beats per minute

// A song at 120 beats per minute: a note on channel 1 every beat, a quarter of a beat long, for the
// given number of seconds (its End of Track there).
inline testsupport::Bytes BeatSong(int seconds) {
    return testsupport::SmfBuilder{}
        .format(0)
        .division(480)
        .track([&](testsupport::TrackBuilder& t) {
            t.meta(0, 0x03, "Beats").tempo(0, 500000);
            std::uint32_t pending = 0;
            for (int beat = 0; beat < seconds * 2; ++beat) {
                t.noteOn(pending, 1, 60, 100).noteOff(120, 1, 60);
                pending = 360;
            }
            t.endOfTrack(pending);
        })
        .bytes();
}

class RealPlayerTest : public ::testing::Test {
protected:
    RealPlayerTest() {
        DMPlayer::ShutdownPauseMs = 0;
        vcl::Application::ResetForTests();
        clock = std::make_shared<dmusic::engine::VirtualClock>();
        dmusic::engine::EngineConfig config;
        config.clock = clock;
        config.audio = dmusic::engine::AudioOutput::None;
        config.listMidiPorts = false;
        dmusic::engine::RegisterEngineClasses(config);
    }

    void TearDown() override {
        player.reset();
        EXPECT_TRUE(PumpUntil([] { return DMThread::Running() == 0; })) << "the watcher thread did not end";
    }

    DMPlayer& StartWith(const testsupport::Bytes& song) {
        player = std::make_unique<DMPlayer>();
        EXPECT_TRUE(player->Initialized);
        EXPECT_NE(player->SelectedPort, -1);
        player->OnSongEnd = [this](DMPlayer*) { ++songEnds; };
        EXPECT_TRUE(player->OpenFile(folder.Write("song.mid", song), false));
        return *player;
    }

    void Advance(dmusic::REFERENCE_TIME delta) { clock->Advance(delta); }

    struct Position {
        dmusic::MUSIC_TIME music = 0;
        dmusic::REFERENCE_TIME reference = 0;
    };
    Position Where() {
        Position p;
        EXPECT_TRUE(player->GetPlayPosition(p.music, p.reference));
        return p;
    }

    // What the display's timer does for the end of a song: while playing past the song's length, it
    // sends the end-of-song message on every tick.
    void DisplayTick() {
        if (!player || player->PlayerState != PlayerStatePlaying) return;
        dmusic::MUSIC_TIME mt = 0;
        dmusic::REFERENCE_TIME rt = 0;
        if (player->GetPlayPosition(mt, rt) && player->SegmentLength < mt) {
            (void)vcl::SendMessageA(player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0);
        }
    }

    // Processes the main thread's messages, with display ticks, until done() or the bound has passed.
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
        return PumpUntil([&] {
            if (done()) return true;
            DisplayTick();
            return done();
        }, bound);
    }

    std::shared_ptr<dmusic::engine::VirtualClock> clock;
    TempFolder folder;
    std::unique_ptr<DMPlayer> player;
    int songEnds = 0;
};

}  // namespace enginetest
