// The engine's JACK MIDI output on a real JACK server: a click song played into a JACK MIDI input of the
// test, which records the frame of every event. Each message must land at the frame of its due time plus
// one constant latency, whatever the period, and be the song's, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/win32/Win32.h"
#include "tests/performance/EngineHarness.h"
#include "tests/performance/JackMidiRecorder.h"
#include "tests/support/PrivateSoundServer.h"

namespace perftest {
namespace {

using namespace std::chrono_literals;
using testsupport::PrivateSoundServer;

void UseJackServer(const std::string& name) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
}

// A performance without audio, for its port list, and the output port it lists as `description` (once,
// under the name it always had: RtMidi's JACK API would list it a second time), made but not activated.
struct ListedOutput {
    Ref<IDirectMusicPerformance> performance;
    Ref<IDirectMusic> dm;
    Ref<IDirectMusicPort> port;
};

void MakeListedOutput(const std::u16string& description, ListedOutput& out) {
    EngineConfig config;
    config.audio = AudioOutput::None;
    ASSERT_EQ(Performance::Create(config, IID_IDirectMusicPerformance, out.performance.putVoid()), S_OK);
    ASSERT_EQ(out.performance->Init(out.dm.put(), nullptr, nullptr), S_OK);
    GUID guid{};
    int listed = 0;
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS caps{};
        caps.dwSize = sizeof(caps);
        if (out.dm->EnumPort(i, &caps) != S_OK) break;
        if (caps.dwClass == DMUS_PC_OUTPUTCLASS && std::u16string(caps.wszDescription) == description) {
            guid = caps.guidPort;
            ++listed;
        }
    }
    ASSERT_EQ(listed, 1) << "the recorder's input is not listed once";
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    ASSERT_EQ(out.dm->CreatePort(guid, &params, out.port.put(), nullptr), S_OK);
}

// Clicks 77 ticks (50.1 ms) apart at 120 beats a minute, each with its note-off: the due times fall at
// every phase of a period of 256 or 1,024 frames at 48 kHz.
SongBuilder ClickSong() {
    SongBuilder song;
    song.tempo(0, 500000);
    constexpr int kClicks = 60;
    for (int i = 0; i < kClicks; ++i) song.note(40 + i * 77, 9, 76, 120, 20);
    return song.length(40 + kClicks * 77 + 40);
}

struct PeriodCase {
    const char* name;
    unsigned period;
    bool ownServer;  // false: the server scripts/test started (256 frames)
};

class RealTimeJackMidi : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(RealTimeJackMidi, EveryMessageLandsAtItsDueFrameInOrder) {
    const PeriodCase& c = GetParam();
    std::unique_ptr<PrivateSoundServer> server;
    if (c.ownServer) {
        if (!PrivateSoundServer::Available(PrivateSoundServer::Kind::Jack)) GTEST_SKIP() << "no jackd";
        server = std::make_unique<PrivateSoundServer>(PrivateSoundServer::Kind::Jack, c.period);
        ASSERT_TRUE(server->start());
        UseJackServer(server->address());
    } else {
        const char* name = std::getenv("QUORVANE_TEST_JACK_SERVER");
        if (name == nullptr || *name == '\0') GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
        UseJackServer(name);
    }
    JackMidiRecorder recorder("quorvane-frames");
    ASSERT_TRUE(recorder.ok());
    ASSERT_EQ(recorder.periodFrames(), c.period);
    const double rate = recorder.sampleRate();

    ListedOutput listed;
    ASSERT_NO_FATAL_FAILURE(MakeListedOutput(u"quorvane-frames:in (JACK)", listed));
    const Ref<IDirectMusicPerformance>& performance = listed.performance;
    const Ref<IDirectMusicPort>& port = listed.port;
    ASSERT_EQ(port->Activate(win32::TRUE), S_OK);
    ASSERT_EQ(performance->AddPort(port.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, port.get(), 1), S_OK);
    ASSERT_EQ(recorder.senders().size(), 1u) << "one port of the engine sends to the recorder";

    const SongBuilder song = ClickSong();
    Engine reference;
    reference.play(song.segment());
    reference.advanceTo(10 * kSecond);
    const std::vector<Sent> want = reference.port->played();
    ASSERT_EQ(want.size(), 120u);
    std::vector<std::vector<BYTE>> wantBytes;
    for (const Sent& s : want) wantBytes.push_back(s.bytes);

    // The server drops or shifts the MIDI of a cycle it could not finish in time (a busy machine): such a
    // run is played again. Frames are judged only in a run the server kept whole.
    std::vector<JackMidiRecorder::Event> got;
    std::vector<int> missedCycles;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            ASSERT_EQ(performance->Stop(nullptr, nullptr, 0, 0), S_OK);
            std::this_thread::sleep_for(300ms);
        }
        recorder.clear();
        Ref<IDirectMusicSegmentState> state;
        ASSERT_EQ(performance->PlaySegment(song.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
        (void)WaitFor([&] { return recorder.events().size() >= want.size(); }, 8s);
        std::this_thread::sleep_for(100ms);  // nothing more may come
        got = recorder.events();
        missedCycles.push_back(recorder.xruns());
        if (recorder.xruns() == 0) break;
    }
    ASSERT_EQ(port->Activate(win32::FALSE), S_OK);
    ASSERT_EQ(performance->RemovePort(port.get()), S_OK);
    performance->CloseDown();

    const std::string runs = "cycles the server missed, run by run: " + ::testing::PrintToString(missedCycles);
    std::vector<std::vector<BYTE>> gotBytes;
    for (const auto& e : got) gotBytes.push_back(e.bytes);
    if (missedCycles.back() != 0) {
        std::size_t next = 0;
        for (const auto& message : gotBytes) {
            while (next < wantBytes.size() && wantBytes[next] != message) ++next;
            ASSERT_LT(next, wantBytes.size()) << "a message that is not the song's, or out of order; " << runs;
            ++next;
        }
        GTEST_SKIP() << "the server missed cycles in every run, so frames say nothing; " << runs;
    }
    ASSERT_EQ(gotBytes, wantBytes) << runs;

    // Each message's frame less its due time in frames, from the first message: one constant latency
    // leaves only the rounding to a frame and the clock mapping's jitter.
    double lowest = 0, highest = 0;
    int offCycleStart = 0;
    std::vector<double> errors;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double error = static_cast<double>(static_cast<std::int32_t>(got[i].frame - got[0].frame)) -
                             static_cast<double>(want[i].due - want[0].due) * rate / kSecond;
        errors.push_back(error);
        lowest = std::min(lowest, error);
        highest = std::max(highest, error);
        if (got[i].offset != 0) ++offCycleStart;
    }
    EXPECT_LE(highest - lowest, 2.0) << "frame error peak to peak; errors " << ::testing::PrintToString(errors);
    // RtMidi's JACK output writes every message at the first frame of a cycle.
    EXPECT_GT(offCycleStart, static_cast<int>(got.size()) / 2) << "messages at the start of their cycles";
}

INSTANTIATE_TEST_SUITE_P(RealTime, RealTimeJackMidi,
                         ::testing::Values(PeriodCase{"Period256OfTheTestServer", 256, false},
                                           PeriodCase{"Period1024OfAServerOfItsOwn", 1024, true}),
                         [](const ::testing::TestParamInfo<PeriodCase>& p) { return std::string{p.param.name}; });

// A system-exclusive message larger than a cycle's buffer cannot go out: it is dropped and said so, and
// the messages around it go out in order.
TEST(RealTimeJackMidiLoss, AMessageLargerThanACycleIsDroppedAndSaidSo) {
    const char* name = std::getenv("QUORVANE_TEST_JACK_SERVER");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
    UseJackServer(name);
    JackMidiRecorder recorder("quorvane-large");
    ASSERT_TRUE(recorder.ok());
    const std::size_t large = recorder.midiBufferBytes() + 1;
    ASSERT_GT(large, 1u);
    ASSERT_LT(large, 200'000u) << "the port's queue holds less";

    win32::DebugOutputCapture debug;
    ListedOutput listed;
    ASSERT_NO_FATAL_FAILURE(MakeListedOutput(u"quorvane-large:in (JACK)", listed));
    const Ref<IDirectMusicPerformance>& performance = listed.performance;
    const Ref<IDirectMusicPort>& port = listed.port;
    ASSERT_EQ(port->Activate(win32::TRUE), S_OK);
    Ref<PortSink> sink;
    ASSERT_EQ(port->QueryInterface(IID_PortSink, sink.putVoid()), S_OK);

    std::vector<BYTE> sysex(large, 0x01);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const std::vector<BYTE> before{0x90, 60, 100};
    const std::vector<BYTE> small{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const std::vector<BYTE> after{0x80, 60, 0};
    const std::vector<std::vector<BYTE>> want{before, small, after};
    // The MIDI of a cycle the server could not finish in time is lost: such a run is sent again.
    std::vector<std::vector<BYTE>> got;
    std::vector<int> missedCycles;
    for (int attempt = 0; attempt < 3; ++attempt) {
        recorder.clear();
        sink->Send(0, 1, before.data(), static_cast<DWORD>(before.size()));
        sink->Send(0, 1, sysex.data(), static_cast<DWORD>(sysex.size()));
        sink->Send(0, 1, small.data(), static_cast<DWORD>(small.size()));
        sink->Send(0, 1, after.data(), static_cast<DWORD>(after.size()));
        (void)WaitFor([&] { return recorder.events().size() >= want.size(); }, 3s);
        std::this_thread::sleep_for(50ms);  // nothing more may come
        got.clear();
        for (const auto& e : recorder.events()) got.push_back(e.bytes);
        missedCycles.push_back(recorder.xruns());
        if (got == want || recorder.xruns() == 0) break;
    }
    EXPECT_EQ(got, want) << "cycles the server missed, run by run: " << ::testing::PrintToString(missedCycles);
    const auto said = [&] {
        for (const std::string& line : debug.writes()) {
            if (line.find("quorvane-large:in\" (JACK) dropped 1 messages") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(said, 2s)) << "the drop was not reported";
    ASSERT_EQ(port->Activate(win32::FALSE), S_OK);
    performance->CloseDown();
}

// The server going away is noticed each time, also after the port was opened again on the server that
// took its place, and the port plays again in between.
TEST(RealTimeJackMidiLoss, EachLossOfTheServerIsNoticedAndTheReopenedPortPlays) {
    if (!PrivateSoundServer::Available(PrivateSoundServer::Kind::Jack)) GTEST_SKIP() << "no jackd";
    PrivateSoundServer server(PrivateSoundServer::Kind::Jack);
    ASSERT_TRUE(server.start());
    UseJackServer(server.address());
    auto recorder = std::make_unique<JackMidiRecorder>("quorvane-loss");
    ASSERT_TRUE(recorder->ok());

    ListedOutput listed;
    ASSERT_NO_FATAL_FAILURE(MakeListedOutput(u"quorvane-loss:in (JACK)", listed));
    const Ref<IDirectMusicPerformance>& performance = listed.performance;
    const Ref<IDirectMusicPort>& port = listed.port;
    Ref<PortStatus> status;
    ASSERT_EQ(port->QueryInterface(IID_PortStatus, status.putVoid()), S_OK);
    Ref<PortSink> sink;
    ASSERT_EQ(port->QueryInterface(IID_PortSink, sink.putVoid()), S_OK);
    const BYTE noteOn[] = {0x90, 60, 100};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(port->Activate(win32::TRUE), S_OK);
        EXPECT_FALSE(status->OutputFailed());
        sink->Send(0, 1, noteOn, sizeof(noteOn));
        EXPECT_TRUE(WaitFor([&] { return !recorder->events().empty(); }, 3s)) << "nothing arrived";
        recorder.reset();
        server.stop();
        EXPECT_TRUE(WaitFor([&] { return status->OutputFailed(); }, 3s)) << "the loss was not noticed";
        ASSERT_TRUE(server.start());
        recorder = std::make_unique<JackMidiRecorder>("quorvane-loss");
        ASSERT_TRUE(recorder->ok());
    }
    (void)port->Activate(win32::FALSE);
    performance->CloseDown();
}

}  // namespace
}  // namespace perftest
