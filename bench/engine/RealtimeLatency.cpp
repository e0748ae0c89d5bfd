// Real-time timing of the engine, measured on a running sound server:
//
//   bench_engine_latency synth-pulse [PERIOD]   a click track through the synthesizer into PulseAudio
//                                               (PULSE_SERVER with a sink "nullsink"), recorded from the
//                                               sink's monitor: each click's onset against its due time
//   bench_engine_latency synth-jack             the same through FluidSynth's JACK output, recorded by a
//                                               JACK client of this program (JACK_DEFAULT_SERVER)
//   bench_engine_latency midi-jack              a click track (120 note-ons 250.651 ms apart) through the
//                                               engine's JACK MIDI port into a JACK MIDI input of this
//                                               program, which records each event's frame: the frame
//                                               error against the due times, and the latency
//   bench_engine_latency midi-alsa              the same click track through the engine's port to an
//                                               ALSA sequencer input of this program, stamped by the
//                                               sequencer on delivery (needs /dev/snd/seq)
//
// Each mode prints its figures in words and then one line "row: | ... |", the row of the table that
// realtime_latency.sh puts together (what, period, timing, latency, the server). A run the server did not
// keep (missed cycles, an underrun) gets a row that says so instead of a figure of the program's.
// QUORVANE_LATENCY_ALL=1 prints every value as well.
//
// For the synthesizer the figure is the spread of (onset - due) over the clicks, each counted from its
// own beginning (the recording's first frame, the song's start), less its smallest value: its 99th
// percentile and its peak to peak, in ms. For MIDI it is the peak to peak of (frame - due time in
// frames) over the note-ons, in frames and ms.

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/engine/SynthPort.h"
#include "platform/dmusic/loader/Segment.h"
#include "tests/performance/JackAudioRecorder.h"
#include "tests/performance/JackMidiRecorder.h"

#if defined(QUORVANE_BENCH_HAVE_ALSA)
#include "bench/engine/AlsaSeqRecorder.h"
#endif

namespace {

using namespace dmusic;
using namespace dmusic::engine;
using namespace std::chrono_literals;

constexpr int kClicks = 80;

// One row of the summary table.
void Row(const std::string& what, const std::string& period, const std::string& timing, const std::string& latency,
         const std::string& server) {
    std::printf("row: | %s | %s | %s | %s | %s |\n", what.c_str(), period.c_str(), timing.c_str(), latency.c_str(), server.c_str());
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string PeriodText(unsigned frames, double rate) {
    return std::to_string(frames) + " (" + Fixed(1000.0 * frames / rate, 2) + " ms)";
}

// Songs of notes at known times through the same tempo changes, and those times.
struct ClickSong {
    SongDataPtr song;
    std::vector<MUSIC_TIME> clickTimes;
};

// The tempo changes, as the song's map and its tempo events.
std::shared_ptr<SongData> SongWithTempoChanges() {
    auto song = std::make_shared<SongData>();
    song->tempoMap = {{0, 500000}, {768 * 16, 437956}, {768 * 32, 671892}, {768 * 48, 346821}, {768 * 64, 594059}};
    for (const TempoPoint& p : song->tempoMap) {
        song->events.push_back({p.time, 0, p.microsecondsPerQuarter, EventKind::Tempo, 0xFF, 0x51, 0});
    }
    return song;
}

ClickSong Finished(std::shared_ptr<SongData> song, std::vector<MUSIC_TIME> clickTimes) {
    std::stable_sort(song->events.begin(), song->events.end(), [](const SongEvent& a, const SongEvent& b) { return a.time < b.time; });
    song->length = clickTimes.back() + 768;
    return ClickSong{std::move(song), std::move(clickTimes)};
}

// A click every eighth note or so, each cut off by all-sound-off well before the next so that every
// click starts out of silence.
ClickSong MakeClickSong() {
    auto song = SongWithTempoChanges();
    std::vector<MUSIC_TIME> times;
    for (int i = 0; i < kClicks; ++i) {
        const MUSIC_TIME t = 384 + i * 768 + (i * 37) % 192;
        times.push_back(t);
        song->events.push_back({t, 96, 0, EventKind::Note, 0x99, 76, 120});
        song->events.push_back({t + 160, 0, 0, EventKind::Channel, 0xB9, 120, 0});
        ++song->noteCount;
    }
    return Finished(std::move(song), std::move(times));
}

// Exact reference time of a song time from the start (see TimeMap: 768ths of 100 ns, rounded once).
REFERENCE_TIME DueFromStart(const SongData& song, std::int64_t t) {
    const SongTiming timing(song);
    return RoundFine(timing.fineAt(t));
}

struct Player {
    Ref<IDirectMusicPerformance> performance;
    Ref<IDirectMusic> directMusic;
    Ref<IDirectMusicPort> port;
    REFERENCE_TIME startRef = 0;

    bool open(const EngineConfig& config, const GUID& portGuid) {
        if (failed(Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid()))) return false;
        if (failed(performance->Init(directMusic.put(), nullptr, nullptr))) return false;
        DMUS_PORTPARAMS params{};
        params.dwSize = sizeof(params);
        params.dwValidParams = DMUS_PORTPARAMS_EFFECTS;
        params.dwEffectFlags = DMUS_EFFECT_NONE;
        if (failed(directMusic->CreatePort(portGuid, &params, port.put(), nullptr))) return false;
        if (failed(port->Activate(win32::TRUE))) {
            std::fprintf(stderr, "the port could not be opened\n");
            return false;
        }
        return succeeded(performance->AddPort(port.get())) && succeeded(performance->AssignPChannelBlock(0, port.get(), 1));
    }
    void play(const SongDataPtr& song) {
        Ref<Segment> segment = Segment::create(song);
        Ref<IDirectMusicSegmentState> state;
        (void)performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put());
        MUSIC_TIME start = 0;
        (void)state->GetStartTime(&start);
        (void)performance->MusicToReferenceTime(start, &startRef);
    }
    ~Player() {
        if (port) port->Activate(win32::FALSE);
        if (performance) performance->CloseDown();
    }
};

// Onsets (frame numbers) of clicks in mono audio: the first sample above the level after 40 ms of quiet.
std::vector<std::size_t> Clicks(const std::vector<float>& audio, unsigned rate, float level = 0.002f) {
    std::vector<std::size_t> out;
    const std::size_t quiet = rate / 25;
    std::size_t silent = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::fabs(audio[i]) > level) {
            if (silent >= quiet) out.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return out;
}

// Each click's onset against its due time, both from their own beginnings: the recording's clicks in
// order (all of them must be there), the due times from the song's start.
std::vector<double> Errors(const std::vector<float>& audio, unsigned rate, const ClickSong& click, std::vector<double>& dueMs,
                           std::size_t& found) {
    const std::vector<std::size_t> onsets = Clicks(audio, rate);
    found = onsets.size();
    std::vector<double> errors;
    if (onsets.size() != click.clickTimes.size()) {
        float peak = 0;
        for (const float x : audio) peak = std::max(peak, std::fabs(x));
        std::printf("found %zu clicks of %zu (recording %.1f s, peak %.4f)\n", onsets.size(), click.clickTimes.size(),
                    static_cast<double>(audio.size()) / rate, static_cast<double>(peak));
        if (std::getenv("QUORVANE_LATENCY_ALL") != nullptr) {
            for (std::size_t i = 0; i < onsets.size(); ++i) {
                const double due = i < click.clickTimes.size() ? static_cast<double>(DueFromStart(*click.song, click.clickTimes[i])) / 10'000.0 : 0;
                std::printf("%.1f/%.1f ", 1000.0 * static_cast<double>(onsets[i]) / rate, due);
            }
            std::printf("\n");
        }
        return errors;
    }
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const double onsetMs = 1000.0 * static_cast<double>(onsets[i]) / rate;
        dueMs.push_back(static_cast<double>(DueFromStart(*click.song, click.clickTimes[i])) / 10'000.0);
        errors.push_back(onsetMs - dueMs.back());
    }
    return errors;
}

// The spread of the errors: as they are (less the smallest), and with the straight line through them
// taken out first (a sound card whose clock runs a little fast or slow against the system's clock makes
// every engine that keeps the system's time drift against the audio by that much).
struct Spread {
    double peakToPeakMs = 0;
    double withoutDriftMs = 0;  // peak to peak with the straight line through the errors taken out
    double driftPpm = 0;
};

Spread ReportSpread(const char* what, const std::vector<double>& dueMs, const std::vector<double>& errorsMs, double blockMs) {
    if (std::getenv("QUORVANE_LATENCY_ALL") != nullptr) {
        for (const double e : errorsMs) std::printf("%.2f ", e - errorsMs.front());
        std::printf("\n");
    }
    const auto spread = [](std::vector<double> e) {
        const double base = *std::min_element(e.begin(), e.end());
        for (double& x : e) x -= base;
        std::sort(e.begin(), e.end());
        return std::pair{e[std::min(e.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(e.size())))], e.back()};
    };
    const double n = static_cast<double>(errorsMs.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < errorsMs.size(); ++i) {
        sx += dueMs[i];
        sy += errorsMs[i];
        sxx += dueMs[i] * dueMs[i];
        sxy += dueMs[i] * errorsMs[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::vector<double> residual;
    for (std::size_t i = 0; i < errorsMs.size(); ++i) residual.push_back(errorsMs[i] - slope * dueMs[i]);
    const auto [p99, p2p] = spread(errorsMs);
    const auto [rp99, rp2p] = spread(residual);
    std::printf("%s: clicks %zu, latency %.1f ms; spread p99 %.3f ms, peak to peak %.3f ms; "
                "without the clocks' drift (%.0f ppm): p99 %.3f ms, peak to peak %.3f ms (one block %.3f ms)\n",
                what, errorsMs.size(), *std::min_element(errorsMs.begin(), errorsMs.end()), p99, p2p, slope * 1e6, rp99,
                rp2p, blockMs);
    return Spread{p2p, rp2p, slope * 1e6};
}

// The timing cell of a synthesizer's row: the onsets' spread (also in spread), or why there is none.
std::string SynthTiming(const std::vector<double>& dueMs, const std::vector<double>& errorsMs, std::size_t found,
                        const std::string& what, double blockMs, Spread& spread) {
    if (errorsMs.empty()) {
        std::printf("%s: no figure, %zu onsets found for %d clicks\n", what.c_str(), found, kClicks);
        return "no figure: " + std::to_string(found) + " onsets found for " + std::to_string(kClicks) + " clicks";
    }
    spread = ReportSpread(what.c_str(), dueMs, errorsMs, blockMs);
    return Fixed(spread.peakToPeakMs, 2) + " ms; " + Fixed(spread.withoutDriftMs, 2) + " ms without the clocks' drift (" +
           Fixed(spread.driftPpm, 0) + " ppm); one block " + Fixed(blockMs, 2) + " ms";
}

// A sound card's clock keeps within a few hundred ppm of the system's; onsets that slip by more than this
// come from a stream that underran, each underrun delaying all that follows.
constexpr double kUnderrunSlipPpm = 500;

int SynthPulse(int period) {
    const char* server = std::getenv("PULSE_SERVER");
    if (server == nullptr) {
        std::fprintf(stderr, "set PULSE_SERVER to a server with a sink \"nullsink\"\n");
        return 2;
    }
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), 441 * 4 * 10};
    int error = 0;
    pa_simple* rec = pa_simple_new(server, "quorvane-latency", PA_STREAM_RECORD, "nullsink.monitor", "record", &spec,
                                   nullptr, &attr, &error);
    if (rec == nullptr) {
        std::fprintf(stderr, "cannot record from nullsink.monitor\n");
        return 1;
    }
    std::vector<float> audio;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> chunks{0};
    std::thread reader([&] {
        std::vector<float> chunk(4410);
        while (!stop.load() && pa_simple_read(rec, chunk.data(), chunk.size() * sizeof(float), nullptr) >= 0) {
            audio.insert(audio.end(), chunk.begin(), chunk.end());
            ++chunks;
        }
    });
    while (chunks.load() == 0) std::this_thread::sleep_for(10ms);

    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "pulseaudio";
    config.audioPeriodFrames = period;
    const ClickSong click = MakeClickSong();
    {
        Player player;
        if (!player.open(config, kSynthPortGuid)) return 1;
        std::this_thread::sleep_for(3s);  // the stream settles into its stride (PulseAudio adjusts its buffer)
        player.play(click.song);
        REFERENCE_TIME end = 0;
        (void)player.performance->MusicToReferenceTime(click.song->length, &end);
        std::this_thread::sleep_for(std::chrono::milliseconds(DueFromStart(*click.song, click.song->length) / 10'000 + 1500));
    }
    stop.store(true);
    reader.join();
    pa_simple_free(rec);

    std::vector<double> due;
    std::size_t found = 0;
    const std::vector<double> errors = Errors(audio, 44100, click, due, found);
    const std::string what = "synthesizer to PulseAudio, period " + std::to_string(period) + " frames";
    Spread spread;
    std::string timing = SynthTiming(due, errors, found, what, 64000.0 / 44100.0, spread);
    // The null sink has no cycles to miss; a stream that cannot keep up underruns: its audio comes late,
    // which breaks the clicks up or loses them, or, where they all survive, makes the later ones slip.
    const bool slipped = !errors.empty() && std::fabs(spread.driftPpm) > kUnderrunSlipPpm;
    if (slipped) timing = "not the program's: " + timing + ", the onsets slipping";
    const std::string conditions =
        errors.empty() || slipped
            ? "the stream underran (its audio came late): FluidSynth sizes its PulseAudio buffer by the period"
            : "all " + std::to_string(kClicks) + " clicks found, slip within a sound clock's drift";
    Row("Synthesizer, PulseAudio null sink", PeriodText(static_cast<unsigned>(period), 44100), timing, "-", conditions);
    return 0;
}

int SynthJack() {
    perftest::JackAudioRecorder rec("quorvane-latency-rec");
    if (!rec.ok()) {
        std::fprintf(stderr, "no JACK server (set JACK_DEFAULT_SERVER)\n");
        return 2;
    }
    EngineConfig config;
    config.listMidiPorts = false;
    config.audioDriver = "jack";
    const ClickSong click = MakeClickSong();
    std::vector<float> audio;
    {
        Player player;
        if (!player.open(config, kSynthPortGuid)) return 1;
        if (!rec.connectFrom("Quorvane")) {
            std::fprintf(stderr, "the synthesizer's JACK output was not found\n");
            return 1;
        }
        std::this_thread::sleep_for(1s);
        rec.clear();  // the server's misses at the clients' start are not the song's
        player.play(click.song);
        std::this_thread::sleep_for(std::chrono::milliseconds(DueFromStart(*click.song, click.song->length) / 10'000 + 1000));
        audio = rec.audio();
    }
    std::vector<double> due;
    std::size_t found = 0;
    const std::vector<double> errors = Errors(audio, rec.rate(), click, due, found);
    const int missed = rec.xruns();
    std::printf("cycles the recorder missed: %zu; cycles the server missed: %d\n", rec.missedCycles(), missed);
    const std::string what = "synthesizer to JACK, period " + std::to_string(rec.period()) + " frames";
    Spread spread;
    std::string timing = SynthTiming(due, errors, found, what, 64000.0 / rec.rate(), spread);
    if (missed > 0) timing = "not the program's: " + timing + ", through cycles the server missed";
    Row("Synthesizer, JACK", PeriodText(rec.period(), rec.rate()), timing, "-",
        missed > 0 ? "the server missed " + std::to_string(missed) + " cycles" : "the server kept every cycle");
    return 0;
}

// The click track of the JACK MIDI port: 120 note-ons 385 ticks (250.651 ms) apart at 120 beats a
// minute, so that their due times fall at every phase of a period. Note i has key i % 128, so a note the
// server dropped does not shift the pairing of the rest.
constexpr int kMidiClicks = 120;

ClickSong MakeMidiClickTrack() {
    auto song = std::make_shared<SongData>();
    song->tempoMap = {{0, 500000}};
    song->events.push_back({0, 0, 500000, EventKind::Tempo, 0xFF, 0x51, 0});
    std::vector<MUSIC_TIME> times;
    for (int i = 0; i < kMidiClicks; ++i) {
        const MUSIC_TIME t = 384 + i * 385;
        times.push_back(t);
        song->events.push_back({t, 96, 0, EventKind::Note, 0x99, static_cast<std::uint8_t>(i % 128), 100});
        ++song->noteCount;
    }
    return Finished(std::move(song), std::move(times));
}

// Pairs the note-ons that arrived (their keys, in arrival order) with the click track's notes: note i has
// key i % 128, so a lost note leaves the rest paired. Gives the click index of each arrival, or -1 for one
// that fits no later note (out of order).
std::vector<int> PairClicks(const ClickSong& click, const std::vector<std::uint8_t>& keys, bool& inOrder) {
    std::vector<int> index;
    std::size_t next = 0;
    inOrder = true;
    for (const std::uint8_t key : keys) {
        std::size_t i = next;
        while (i < click.clickTimes.size() && static_cast<std::size_t>(key) != i % 128) ++i;
        if (i >= click.clickTimes.size()) {
            inOrder = false;
            index.push_back(-1);
            continue;
        }
        next = i + 1;
        index.push_back(static_cast<int>(i));
    }
    return index;
}

// Opens the engine's output port whose description is "NAME (API)" or starts with "NAME " and ends in
// " (API)" (RtMidi adds the ALSA client and port numbers to the name).
bool OpenListedPort(Player& player, const EngineConfig& config, const std::u16string& name, const std::u16string& api) {
    if (failed(Performance::Create(config, IID_IDirectMusicPerformance, player.performance.putVoid())) ||
        failed(player.performance->Init(player.directMusic.put(), nullptr, nullptr))) {
        return false;
    }
    const std::u16string suffix = u" (" + api + u")";
    std::size_t sameApi = 0;
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS caps{};
        caps.dwSize = sizeof(caps);
        if (player.directMusic->EnumPort(i, &caps) != S_OK) {
            std::printf("the engine listed %zu ports%s\n", sameApi, api == u"JACK" ? " (JACK)" : " (ALSA)");
            return false;
        }
        const std::u16string d(caps.wszDescription);
        if (d.size() > suffix.size() && d.compare(d.size() - suffix.size(), suffix.size(), suffix) == 0) ++sameApi;
        const bool named = d == name + suffix ||
                           (d.size() > name.size() + suffix.size() && d.compare(0, name.size() + 1, name + u" ") == 0 &&
                            d.compare(d.size() - suffix.size(), suffix.size(), suffix) == 0);
        if (caps.dwClass == DMUS_PC_OUTPUTCLASS && named) return player.open(config, caps.guidPort);
    }
}

std::u16string Utf16Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int MidiJack() {
    perftest::JackMidiRecorder rec("quorvane-latency-midi");
    if (!rec.ok()) {
        std::fprintf(stderr, "no JACK server (set JACK_DEFAULT_SERVER)\n");
        return 2;
    }
    EngineConfig config;
    config.audio = AudioOutput::None;
    Player player;
    if (!OpenListedPort(player, config, Utf16Ascii(rec.portName()), u"JACK")) {
        std::fprintf(stderr, "the JACK MIDI input was not listed\n");
        return 1;
    }
    const ClickSong click = MakeMidiClickTrack();
    std::this_thread::sleep_for(200ms);
    rec.clear();
    player.play(click.song);
    std::this_thread::sleep_for(std::chrono::milliseconds(DueFromStart(*click.song, click.song->length) / 10'000 + 500));
    const int missed = rec.xruns();
    // JACK's clock is not always the engine's (CLOCK_MONOTONIC_RAW against steady_clock): their
    // difference now, in microseconds.
    const double jackToSteady = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch()).count()) -
                                static_cast<double>(jack_get_time());
    const double rate = rec.sampleRate();

    std::vector<perftest::JackMidiRecorder::Event> noteOns;
    std::vector<std::uint8_t> keys;
    for (const auto& e : rec.events()) {
        if (e.bytes.size() != 3 || e.bytes[0] != 0x99 || e.bytes[2] == 0) continue;
        noteOns.push_back(e);
        keys.push_back(e.bytes[1]);
    }
    bool inOrder = true;
    const std::vector<int> index = PairClicks(click, keys, inOrder);
    // Each note-on's frame less its due time in frames, and the time of its frame less its due time: the
    // latency.
    std::vector<double> frameError;
    std::vector<double> latencyMs;
    for (std::size_t k = 0; k < noteOns.size(); ++k) {
        if (index[k] < 0) continue;
        const REFERENCE_TIME due = player.startRef + DueFromStart(*click.song, click.clickTimes[static_cast<std::size_t>(index[k])]);
        frameError.push_back(static_cast<double>(noteOns[k].frame) - static_cast<double>(due) * rate / 10'000'000.0);
        latencyMs.push_back((static_cast<double>(noteOns[k].microseconds) + jackToSteady - static_cast<double>(due) / 10.0) / 1000.0);
    }
    const std::string period = PeriodText(rec.periodFrames(), rate);
    const std::string server = missed > 0 ? "the server missed " + std::to_string(missed) + " cycles" : "the server kept every cycle";
    if (frameError.empty()) {
        std::printf("JACK MIDI port, period %u frames: no notes arrived\n", rec.periodFrames());
        Row("JACK MIDI port (engine's own)", period, "no figure: no note-on arrived", "-", server);
        return 1;
    }
    if (std::getenv("QUORVANE_LATENCY_ALL") != nullptr) {
        for (const double f : frameError) std::printf("%.2f ", f - frameError.front());
        std::printf("\n");
    }
    const auto [lowest, highest] = std::minmax_element(frameError.begin(), frameError.end());
    const double p2p = *highest - *lowest;
    std::sort(latencyMs.begin(), latencyMs.end());
    std::printf("JACK MIDI port, period %u frames (%.2f ms): note-ons %zu of %d%s; frame error peak to peak %.2f frames "
                "(%.3f ms); latency %.2f to %.2f ms; cycles the server missed: %d%s\n",
                rec.periodFrames(), 1000.0 * rec.periodFrames() / rate, frameError.size(), kMidiClicks,
                inOrder ? ", in order" : ", NOT in order", p2p, 1000.0 * p2p / rate, latencyMs.front(), latencyMs.back(),
                missed, missed > 0 ? " (the figures include the server's own misses)" : "");
    std::string timing = Fixed(p2p, 2) + " frames (" + Fixed(1000.0 * p2p / rate, 3) + " ms); " +
                         std::to_string(frameError.size()) + " of " + std::to_string(kMidiClicks) + (inOrder ? ", in order" : ", NOT in order");
    if (missed > 0) timing = "not the program's: " + timing + ", through cycles the server missed";
    Row("JACK MIDI port (engine's own)", period, timing, Fixed(latencyMs.front(), 2) + " to " + Fixed(latencyMs.back(), 2) + " ms", server);
    return 0;
}

#if defined(QUORVANE_BENCH_HAVE_ALSA)
int MidiAlsa() {
    bench::AlsaSeqRecorder rec("quorvane-latency-seq");
    if (!rec.ok()) {
        std::printf("ALSA sequencer: cannot be opened\n");
        Row("ALSA sequencer port (RtMidi)", "-", "no ALSA sequencer here (it cannot be opened)", "-", "-");
        return 0;
    }
    EngineConfig config;
    config.audio = AudioOutput::None;
    Player player;
    if (!OpenListedPort(player, config, Utf16Ascii(rec.portName()), u"ALSA")) {
        std::fprintf(stderr, "the ALSA sequencer input was not listed\n");
        Row("ALSA sequencer port (RtMidi)", "-", "no figure: the engine did not list this program's sequencer input", "-", "-");
        return 1;
    }
    const ClickSong click = MakeMidiClickTrack();
    std::this_thread::sleep_for(200ms);
    rec.clear();
    player.play(click.song);
    std::this_thread::sleep_for(std::chrono::milliseconds(DueFromStart(*click.song, click.song->length) / 10'000 + 500));

    const std::vector<bench::AlsaSeqRecorder::NoteOn> notes = rec.notes();
    std::vector<std::uint8_t> keys;
    for (const auto& n : notes) keys.push_back(n.key);
    bool inOrder = true;
    const std::vector<int> index = PairClicks(click, keys, inOrder);
    // Each note-on's sequencer stamp less its due time (the spread), and its stamp on the steady clock less
    // its due time (the latency, within the uncertainty of the queue's start).
    std::vector<double> errorMs;
    std::vector<double> latencyMs;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        if (index[k] < 0 || notes[k].stampNs < 0) continue;
        const REFERENCE_TIME due = player.startRef + DueFromStart(*click.song, click.clickTimes[static_cast<std::size_t>(index[k])]);
        const double stampUs = static_cast<double>(rec.queueStartUs()) + static_cast<double>(notes[k].stampNs) / 1000.0;
        errorMs.push_back((stampUs - static_cast<double>(due) / 10.0) / 1000.0);
        latencyMs.push_back(errorMs.back());
    }
    if (errorMs.empty()) {
        std::printf("ALSA sequencer port: no notes arrived\n");
        Row("ALSA sequencer port (RtMidi)", "-", "no figure: no note-on arrived", "-", "-");
        return 1;
    }
    const auto [lowest, highest] = std::minmax_element(errorMs.begin(), errorMs.end());
    const double p2p = *highest - *lowest;
    std::sort(latencyMs.begin(), latencyMs.end());
    std::printf("ALSA sequencer port: note-ons %zu of %d%s; error peak to peak %.3f ms; latency %.2f to %.2f ms\n",
                errorMs.size(), kMidiClicks, inOrder ? ", in order" : ", NOT in order", p2p, latencyMs.front(), latencyMs.back());
    Row("ALSA sequencer port (RtMidi)", "-",
        Fixed(p2p, 3) + " ms; " + std::to_string(errorMs.size()) + " of " + std::to_string(kMidiClicks) + (inOrder ? ", in order" : ", NOT in order"),
        Fixed(latencyMs.front(), 2) + " to " + Fixed(latencyMs.back(), 2) + " ms", "no server cycles: sent at the scheduler's hand-over");
    return 0;
}
#else
int MidiAlsa() {
    std::printf("built without ALSA\n");
    Row("ALSA sequencer port (RtMidi)", "-", "no ALSA sequencer here (built without ALSA)", "-", "-");
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "synth-pulse") return SynthPulse(argc > 2 ? std::atoi(argv[2]) : 0);
    if (what == "synth-jack") return SynthJack();
    if (what == "midi-jack") return MidiJack();
    if (what == "midi-alsa") return MidiAlsa();
    std::fprintf(stderr, "usage: bench_engine_latency synth-pulse [PERIOD] | synth-jack | midi-jack | midi-alsa\n");
    return 2;
}
