// The engine on the real clock: its scheduler thread, the synthesizer into a PulseAudio null sink, and an
// external JACK MIDI port. The sound-server tests run when scripts/test has started the servers.

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/engine/SynthPort.h"
#include "platform/win32/Win32.h"
#include "tests/performance/EngineHarness.h"
#include "tests/performance/JackAudioRecorder.h"
#include "tests/performance/JackMidiRecorder.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "tests/support/PrivateSoundServer.h"

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: its own locking shows as races inside it.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulsecommon-16.1.so\nrace:libpulse.so.0\n"; }
#endif

namespace perftest {
namespace {

using namespace std::chrono_literals;

bool HaveSoundFont() {
    for (const std::string& path : SoundFontCandidates()) {
        if (win32::FileExists(path)) return true;
    }
    return false;
}

// Points JACK clients at the server scripts/test started; false when there is none.
bool UseTestJackServer() {
    const char* server = std::getenv("QUORVANE_TEST_JACK_SERVER");
    if (server == nullptr || *server == '\0') return false;
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    return true;
}

Ref<IDirectMusicPerformance> RealPerformance(EngineConfig config, Ref<IDirectMusic>* directMusic = nullptr) {
    Ref<IDirectMusicPerformance> p;
    EXPECT_EQ(Performance::Create(config, IID_IDirectMusicPerformance, p.putVoid()), S_OK);
    Ref<IDirectMusic> dm;
    EXPECT_EQ(p->Init(dm.put(), nullptr, nullptr), S_OK);
    if (directMusic != nullptr) *directMusic = dm;
    return p;
}

// A song of many kinds of message, a few milliseconds apart.
SongBuilder BusySong() {
    SongBuilder song;
    song.tempo(0, 500000).sysex(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).program(0, 0, 10).program(0, 9, 0);
    for (int i = 0; i < 60; ++i) {
        const MUSIC_TIME t = 20 + i * 7;  // about 4.5 ms apart
        song.note(t, i % 3, 50 + i % 30, 60 + i, 5 + i % 11).control(t + 3, i % 3, 1, i);
    }
    return song.length(20 + 60 * 7 + 50);
}

TEST(RealClock, TheSchedulerThreadDeliversEverythingInOrderAndOnTime) {
    EngineConfig config;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    auto performance = RealPerformance(config);
    auto clock = MakeRealClock();
    auto port = Ref<RecordingPort>::adopt(new RecordingPort(clock));
    ASSERT_EQ(performance->AddPort(port.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, port.get(), 1), S_OK);
    Ref<IDirectMusicGraph> graph;
    ASSERT_EQ(ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid()), S_OK);
    auto tool = Ref<RecordingTool>::adopt(new RecordingTool(clock));
    ASSERT_EQ(graph->InsertTool(tool.get(), nullptr, 0, 0), S_OK);
    ASSERT_EQ(performance->SetGraph(graph.get()), S_OK);
    const win32::HANDLE event = win32::CreateEvent(true, false);
    ASSERT_EQ(performance->SetNotificationHandle(event, 0), S_OK);
    ASSERT_EQ(performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);

    const SongBuilder song = BusySong();
    Ref<IDirectMusicSegmentState> state;
    ASSERT_EQ(performance->PlaySegment(song.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    // The program sends while the scheduler plays.
    for (int i = 0; i < 20; ++i) {
        DMUS_PMSG* msg = nullptr;
        ASSERT_EQ(performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg), S_OK);
        auto* m = static_cast<DMUS_MIDI_PMSG*>(msg);
        m->dwType = DMUS_PMSGT_MIDI;
        m->dwPChannel = 15;
        m->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
        m->bStatus = 0xB0;
        m->bByte1 = 2;
        m->bByte2 = static_cast<BYTE>(i);
        ASSERT_EQ(performance->SendPMsg(msg), S_OK);
        std::this_thread::sleep_for(2ms);
    }
    bool ended = false;
    ASSERT_TRUE(WaitFor([&] {
        DMUS_NOTIFICATION_PMSG* n = nullptr;
        while (performance->GetNotificationPMsg(&n) == S_OK) {
            ended = ended || n->dwNotificationOption == DMUS_NOTIFICATION_SEGEND;
            performance->FreePMsg(n);
        }
        return ended;
    }));
    EXPECT_EQ(win32::WaitForSingleObject(event, 0), win32::WAIT_OBJECT_0);

    // Everything arrived, in the order of the same song on a virtual clock, and late by little.
    Engine reference;
    reference.play(song.segment());
    reference.advanceTo(10 * kSecond);
    std::vector<std::vector<BYTE>> want;
    for (const Sent& s : reference.port->played()) want.push_back(s.bytes);
    std::vector<std::vector<BYTE>> got;
    for (const Sent& s : port->played()) {
        if (s.bytes.size() == 3 && s.bytes[0] == 0xBF) continue;  // the program's own controllers
        got.push_back(s.bytes);
        EXPECT_GE(s.clockAt, s.due - kMillisecond);
        EXPECT_LT(s.clockAt - s.due, 200 * kMillisecond);  // generous: the machine may be busy
    }
    EXPECT_EQ(got, want);
    std::size_t programs = 0;
    for (const Sent& s : port->played()) programs += s.bytes.size() == 3 && s.bytes[0] == 0xBF ? 1 : 0;
    EXPECT_EQ(programs, 20u);
    EXPECT_EQ(tool->seen().size(), 60u * 2u + 60u + 2u + 20u + 1u);  // notes twice, controllers, programs, tempo

    // Stop answers at once and leaves nothing behind.
    ASSERT_EQ(performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    ASSERT_EQ(performance->SetNotificationHandle(nullptr, 0), S_OK);
    ASSERT_EQ(performance->CloseDown(), S_OK);
    win32::CloseHandle(event);
}

TEST(RealTime, TheSynthesizerSoundsThroughPulseAudio) {
    const char* server = std::getenv("QUORVANE_TEST_PULSE_SERVER");
    if (server == nullptr || *server == '\0') GTEST_SKIP() << "QUORVANE_TEST_PULSE_SERVER is not set";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    setenv("PULSE_SERVER", server, 1);

    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    int error = 0;
    // Small fragments: else the monitor hands its data over in pieces of up to two seconds.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = 4410 * 4;
    pa_simple* recorder = pa_simple_new(server, "quorvane-test", PA_STREAM_RECORD, "nullsink.monitor", "record", &spec,
                                        nullptr, &attr, &error);
    ASSERT_NE(recorder, nullptr) << "cannot record from nullsink.monitor";
    // The monitor starts handing out audio only after a while (its first piece can be long): the song
    // starts once the recording flows, and the recording runs until the song is heard or time is up.
    std::atomic<std::size_t> chunks{0};
    std::atomic<std::size_t> loud{0};
    std::atomic<int> peak{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<std::int16_t> chunk(4410 * 2);
        while (!stop.load()) {
            if (pa_simple_read(recorder, chunk.data(), chunk.size() * 2, nullptr) < 0) break;
            for (const std::int16_t v : chunk) {
                const int a = std::abs(static_cast<int>(v));
                if (a > 300) ++loud;
                if (a > peak.load()) peak.store(a);
            }
            ++chunks;
        }
    });
    const bool flowing = WaitFor([&] { return chunks.load() > 0; });

    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "pulseaudio";
    Ref<IDirectMusic> dm;
    auto performance = RealPerformance(config, &dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> synth;
    ASSERT_EQ(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr), S_OK);
    ASSERT_EQ(synth->Activate(win32::TRUE), S_OK);
    ASSERT_EQ(performance->AddPort(synth.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, synth.get(), 1), S_OK);
    Ref<IDirectMusicSegmentState> state;
    const auto chord = SongBuilder{}.note(100, 0, 60, 127, 700).note(100, 0, 64, 127, 700).note(100, 0, 67, 127, 700);
    ASSERT_EQ(performance->PlaySegment(chord.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    // A tenth of a second's worth of samples of the chord, at least.
    const bool heard = WaitFor([&] { return loud.load() > 4410 && peak.load() > 1500; });
    stop.store(true);
    reader.join();
    pa_simple_free(recorder);
    ASSERT_EQ(synth->Activate(win32::FALSE), S_OK);
    performance->CloseDown();

    EXPECT_TRUE(flowing) << "the null sink's monitor gave no audio";
    EXPECT_TRUE(heard) << "peak " << peak.load() << ", loud samples " << loud.load() << " in " << chunks.load()
                       << " tenths of a second";
}

// The streams PulseAudio plays for its clients just now.
int SinkInputs(const std::string& server) {
    FILE* list = popen(("pactl -s '" + server + "' list short sink-inputs 2>/dev/null").c_str(), "r");
    if (list == nullptr) return -1;
    int lines = 0;
    for (int c = std::fgetc(list); c != EOF; c = std::fgetc(list)) lines += c == '\n' ? 1 : 0;
    return pclose(list) == 0 ? lines : -1;
}

// Stopped and quiet, the synthesizer closes its stream (a stopped player costs nothing); the next play
// opens it again and its first notes are heard whole.
// A server of the test's own: the streams of other tests would be counted on the shared one.
TEST(RealTime, TheSynthesizerRestsWhileStoppedAndWakesForTheNextSong) {
    if (!testsupport::PrivateSoundServer::Available(testsupport::PrivateSoundServer::Kind::Pulse)) GTEST_SKIP() << "no pulseaudio";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (std::system("command -v pactl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pactl";
    testsupport::PrivateSoundServer pulse(testsupport::PrivateSoundServer::Kind::Pulse);
    ASSERT_TRUE(pulse.start());
    const std::string address = pulse.address();
    const char* server = address.c_str();
    setenv("PULSE_SERVER", server, 1);
    std::this_thread::sleep_for(2s);  // a null sink that has just started takes no audio for a while
    const int others = SinkInputs(server);
    ASSERT_GE(others, 0);

    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "pulseaudio";
    Ref<IDirectMusic> dm;
    auto performance = RealPerformance(config, &dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> synth;
    ASSERT_EQ(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr), S_OK);
    ASSERT_EQ(synth->Activate(win32::TRUE), S_OK);
    ASSERT_EQ(performance->AddPort(synth.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, synth.get(), 1), S_OK);
    const auto chord = SongBuilder{}.note(100, 0, 60, 127, 700).note(100, 0, 64, 127, 700).note(100, 0, 67, 127, 700);
    Ref<IDirectMusicSegmentState> state;
    ASSERT_EQ(performance->PlaySegment(chord.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    EXPECT_EQ(SinkInputs(server), others + 1) << "the synthesizer's stream plays";
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    // The voices end, the reverb dies away, then the stream goes.
    EXPECT_TRUE(WaitFor([&] { return SinkInputs(server) == others; }, 15s)) << "the stopped synthesizer kept its stream";

    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = 4410 * 4;
    int error = 0;
    pa_simple* recorder = pa_simple_new(server, "quorvane-test", PA_STREAM_RECORD, "nullsink.monitor", "record", &spec,
                                        nullptr, &attr, &error);
    ASSERT_NE(recorder, nullptr);
    std::atomic<std::size_t> loud{0};
    std::atomic<std::size_t> chunks{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<std::int16_t> chunk(4410 * 2);
        while (!stop.load()) {
            if (pa_simple_read(recorder, chunk.data(), chunk.size() * 2, nullptr) < 0) break;
            for (const std::int16_t v : chunk) loud += std::abs(static_cast<int>(v)) > 300 ? 1 : 0;
            ++chunks;
        }
    });
    EXPECT_TRUE(WaitFor([&] { return chunks.load() > 0; })) << "the null sink's monitor gave no audio";
    ASSERT_EQ(performance->PlaySegment(chord.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    EXPECT_EQ(SinkInputs(server), others + 1) << "the stream is open again once the song has started";
    const bool heard = WaitFor([&] { return loud.load() > 4410; });
    stop.store(true);
    reader.join();
    pa_simple_free(recorder);
    ASSERT_EQ(synth->Activate(win32::FALSE), S_OK);
    performance->CloseDown();
    EXPECT_TRUE(heard) << "the song after the rest was not heard";
}

// The first frame of each sound that follows at least 50 ms of quiet.
std::vector<std::size_t> Onsets(const std::vector<float>& audio, unsigned rate) {
    std::vector<std::size_t> out;
    std::size_t quiet = rate;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::fabs(audio[i]) > 0.01f) {
            if (quiet >= rate / 20) out.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// The pitch of a stretch of sound, from the spacing of its rising zero crossings: the usual spacing, so
// that a cycle the server missed (a gap in the recording) does not count.
double Frequency(const std::vector<float>& audio, std::size_t from, std::size_t frames, unsigned rate) {
    std::vector<double> spacings;
    std::size_t last = 0;
    for (std::size_t i = from + 1; i < from + frames && i < audio.size(); ++i) {
        if (audio[i - 1] < 0.0f && audio[i] >= 0.0f) {
            if (last != 0) spacings.push_back(static_cast<double>(i - last));
            last = i;
        }
    }
    if (spacings.empty()) return 0.0;
    std::vector<double> sorted = spacings;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int count = 0;
    for (const double d : spacings) {
        if (std::fabs(d - median) <= 0.1 * median) {
            sum += d;
            ++count;
        }
    }
    return static_cast<double>(rate) * count / sum;
}

// A JACK server keeps its own rate (the test server's is 48 kHz, the synthesizer's usual one 44.1 kHz):
// the notes must still sound at their pitch, and as far apart as they are due. Notes more than two
// seconds apart have a rest of the synthesizer between them (it renders nothing while quiet): the note
// after it still lands in the block of its due time.
struct JackSpacing {
    const char* name;
    int quarters;  // between the two notes, at 120 beats a minute
};
class RealTimeJack : public ::testing::TestWithParam<JackSpacing> {};

TEST_P(RealTimeJack, TheSynthesizerPlaysThroughJackInTuneAndOnTime) {
    if (!UseTestJackServer()) GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    JackAudioRecorder recorder("quorvane-test-audio", 20);
    ASSERT_TRUE(recorder.ok());

    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "jack";
    // Room for a scheduler thread that wakes late on a busy machine: the notes still reach the
    // synthesizer before their blocks, so what is measured is where the synthesizer puts them.
    config.synthLatency = 50 * kMillisecond;
    Ref<IDirectMusic> dm;
    auto performance = RealPerformance(config, &dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    params.dwValidParams = DMUS_PORTPARAMS_EFFECTS;
    params.dwEffectFlags = DMUS_EFFECT_NONE;
    Ref<IDirectMusicPort> synth;
    ASSERT_EQ(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr), S_OK);
    ASSERT_EQ(synth->Activate(win32::TRUE), S_OK);
    // The client is "Quorvane", or "Quorvane-01" while another program of that name is on the server.
    ASSERT_TRUE(recorder.connectFrom("^Quorvane[^:]*:"));
    ASSERT_EQ(performance->AddPort(synth.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, synth.get(), 1), S_OK);
    std::this_thread::sleep_for(300ms);

    // A flute at A4 (440 Hz: a clean pitch in every General MIDI SoundFont), twice.
    const MUSIC_TIME apart = 768 * GetParam().quarters;
    const double apartSeconds = GetParam().quarters * 0.5;
    const auto song = SongBuilder{}.tempo(0, 500000).program(0, 0, 73).note(192, 0, 69, 110, 600).note(192 + apart, 0, 69, 110, 600).length(192 + apart + 800);
    const unsigned rate = recorder.rate();
    // Where the server could not finish its cycles (a busy machine, a sanitizer build) the frames it
    // plays say nothing of the timing: such a run is played again, and only the pitch counts if the
    // server never kept up.
    bool steady = false;
    std::vector<float> audio;
    std::vector<std::size_t> onsets;
    for (int attempt = 0; attempt < 3 && !steady; ++attempt) {
        recorder.clear();
        Ref<IDirectMusicSegmentState> state;
        ASSERT_EQ(performance->PlaySegment(song.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(1000 * apartSeconds) + 1500));
        audio = recorder.audio();
        steady = recorder.missedCycles() == 0 && recorder.xruns() == 0;
        onsets = Onsets(audio, rate);
        ASSERT_EQ(onsets.size(), 2u) << "the two notes were not heard apart";
        for (const std::size_t at : onsets) {
            EXPECT_NEAR(Frequency(audio, at + rate / 20, rate / 5, rate), 440.0, 6.0) << "the note at frame " << at;
        }
    }
    ASSERT_EQ(synth->Activate(win32::FALSE), S_OK);
    performance->CloseDown();
    if (steady) {
        // Each note in the block that holds its due frame: one 64-frame block either way.
        const double apartMs = 1000.0 * static_cast<double>(onsets[1] - onsets[0]) / rate;
        EXPECT_NEAR(apartMs, 1000.0 * apartSeconds, 1000.0 * 64 / rate + 0.1);
    } else {
        std::printf("the JACK server missed cycles in every run: the notes' spacing was not checked\n");
    }
}

INSTANTIATE_TEST_SUITE_P(RealTime, RealTimeJack,
                         ::testing::Values(JackSpacing{"OneSecondApart", 2}, JackSpacing{"AfterARestOfTheSynthesizer", 7}),
                         [](const auto& test) { return std::string{test.param.name}; });

// A JACK client that holds up the server's cycle when asked to, so that the server misses cycles.
class SlowJackClient {
public:
    SlowJackClient() {
        jack_status_t status{};
        client_ = jack_client_open("quorvane-slow", JackNoStartServer, &status);
        if (client_ != nullptr &&
            (jack_set_process_callback(client_, &SlowJackClient::Process, this) != 0 || jack_activate(client_) != 0)) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~SlowJackClient() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    SlowJackClient(const SlowJackClient&) = delete;
    SlowJackClient& operator=(const SlowJackClient&) = delete;
    [[nodiscard]] bool ok() const { return client_ != nullptr; }
    void stall(int cycles) { stalls_.store(cycles); }

private:
    static int Process(jack_nframes_t, void* self) {
        auto* slow = static_cast<SlowJackClient*>(self);
        if (slow->stalls_.load() > 0) {
            slow->stalls_.fetch_sub(1);
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    std::atomic<int> stalls_{0};
};

// Cycles the server could not finish are the synthesizer's underruns: counted, and written to the debug
// output as they come (from the port's own thread, not the audio thread). A server of the test's own,
// since it is made to miss cycles.
TEST(RealTime, UnderrunsThroughJackAreCountedAndReported) {
    if (!testsupport::PrivateSoundServer::Available(testsupport::PrivateSoundServer::Kind::Jack)) GTEST_SKIP() << "no jackd";
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    testsupport::PrivateSoundServer server(testsupport::PrivateSoundServer::Kind::Jack);
    ASSERT_TRUE(server.start());
    setenv("JACK_DEFAULT_SERVER", server.address().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    win32::DebugOutputCapture debug;

    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "jack";
    Ref<IDirectMusic> dm;
    auto performance = RealPerformance(config, &dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> synth;
    ASSERT_EQ(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr), S_OK);
    ASSERT_EQ(synth->Activate(win32::TRUE), S_OK);
    Ref<PortStatus> status;
    ASSERT_EQ(synth->QueryInterface(IID_PortStatus, status.putVoid()), S_OK);
    std::this_thread::sleep_for(300ms);
    const std::uint32_t before = status->Underruns();

    SlowJackClient slow;
    ASSERT_TRUE(slow.ok());
    slow.stall(3);
    EXPECT_TRUE(WaitFor([&] { return status->Underruns() > before; }, 5s)) << "no underrun was counted";
    const auto reported = [&] {
        for (const std::string& line : debug.writes()) {
            if (line.find("jack audio output ran dry") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(reported, 2s)) << "the underruns were not reported";
    EXPECT_FALSE(status->OutputFailed());
    ASSERT_EQ(synth->Activate(win32::FALSE), S_OK);
    performance->CloseDown();
}

TEST(RealTime, EveryMessageReachesAJackMidiInputInOrder) {
    if (!UseTestJackServer()) GTEST_SKIP() << "QUORVANE_TEST_JACK_SERVER is not set";
    JackMidiRecorder recorder("quorvane-test-recorder");
    ASSERT_TRUE(recorder.ok());

    EngineConfig config;
    config.audio = AudioOutput::None;
    Ref<IDirectMusic> dm;
    auto performance = RealPerformance(config, &dm);
    const std::u16string wanted = u"quorvane-test-recorder:in (JACK)";
    DMUS_PORTCAPS caps{};
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        caps = DMUS_PORTCAPS{};
        caps.dwSize = sizeof(caps);
        if (dm->EnumPort(i, &caps) != S_OK) break;
        found = caps.dwClass == DMUS_PC_OUTPUTCLASS && std::u16string(caps.wszDescription) == wanted;
    }
    ASSERT_TRUE(found) << "the recorder's input is not listed";
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> port;
    ASSERT_EQ(dm->CreatePort(caps.guidPort, &params, port.put(), nullptr), S_OK);
    ASSERT_EQ(port->Activate(win32::TRUE), S_OK);
    ASSERT_EQ(performance->AddPort(port.get()), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, port.get(), 1), S_OK);

    const SongBuilder song = BusySong();
    Engine reference;
    reference.play(song.segment());
    reference.advanceTo(10 * kSecond);
    std::vector<std::vector<BYTE>> want;
    for (const Sent& s : reference.port->played()) want.push_back(s.bytes);

    // JACK drops the MIDI of a cycle its server could not finish in time (on a busy machine): such a
    // run is played again, from silence. A loss in a run without that is a failure; if the server missed
    // cycles in every run, what did arrive must still be the song's messages in order, none added.
    std::vector<std::vector<BYTE>> got;
    std::vector<int> missedCycles;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            ASSERT_EQ(performance->Stop(nullptr, nullptr, 0, 0), S_OK);
            std::this_thread::sleep_for(300ms);  // the stop's note-offs and controllers go out first
        }
        recorder.clear();
        Ref<IDirectMusicSegmentState> state;
        ASSERT_EQ(performance->PlaySegment(song.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
        (void)WaitFor([&] { return recorder.events().size() >= want.size(); }, 3s);
        std::this_thread::sleep_for(100ms);  // nothing more may come
        got.clear();
        for (const auto& e : recorder.events()) got.push_back(e.bytes);
        missedCycles.push_back(recorder.xruns());
        if (got == want || recorder.xruns() == 0) break;
    }
    const std::string runs = "cycles the server missed, run by run: " + ::testing::PrintToString(missedCycles);
    if (missedCycles.back() == 0) {
        EXPECT_EQ(got, want) << runs;
    } else {
        std::size_t next = 0;
        for (const auto& message : got) {
            while (next < want.size() && want[next] != message) ++next;
            ASSERT_LT(next, want.size()) << "a message that is not the song's, or out of order; " << runs;
            ++next;
        }
    }
    ASSERT_EQ(port->Activate(win32::FALSE), S_OK);
    ASSERT_EQ(performance->RemovePort(port.get()), S_OK);
    performance->CloseDown();
}

}  // namespace
}  // namespace perftest
