/*
 * Renders a song to a sink without an audio device, by pulling sample blocks from a synthesizer
 * port attached to a private performance on a virtual clock. The setup runs in a fixed sequence:
 * performance, port, activation, channel assignment, volume, then the segment. The song's length
 * is converted to frames and rendered in chunks, after which the performance is stopped and a tail
 * is rendered until the chosen tail rule ends it. Progress and errors are gathered in one report,
 * which is returned on success and failure alike.
 */
#include "platform/dmusic/engine/OfflineRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/loader/SongPosition.h"
#include "platform/dmusic/engine/SynthPort.h"
#include "platform/dmusic/loader/Segment.h"

namespace dmusic::engine {
namespace {

constexpr std::size_t kChunk = 4096;
constexpr float kSilence = 1e-4f;  // -80 dB
// Reference time counts 100 ns units, so this is 10 seconds and the next limit 60.
constexpr REFERENCE_TIME kMaxTail = 10 * 10'000'000LL;
constexpr REFERENCE_TIME kMaxVoicesTail = 60 * 10'000'000LL;

OfflineRenderReport Fail(HRESULT hr, std::string text) {
    OfflineRenderReport r;
    r.result = hr;
    r.error = std::move(text);
    return r;
}

}  // namespace

OfflineRenderReport RenderOffline(const SongDataPtr& song, const OfflineRenderOptions& options, const AudioSink& sink) {
    if (!song) return Fail(E_POINTER, "no song");
    // The upper limit applies to the oversampled rate, the lower one to the output rate alone.
    if (options.oversample < 1 || options.sampleRate * static_cast<DWORD>(options.oversample) > kSynthMaxRate ||
        options.sampleRate < kSynthMinRate) {
        return Fail(E_INVALIDARG, "the synthesizer runs at " + std::to_string(options.sampleRate) + " Hz x " +
                                      std::to_string(options.oversample) + "; it takes " +
                                      std::to_string(kSynthMinRate) + " to " + std::to_string(kSynthMaxRate) + " Hz");
    }
    auto clock = std::make_shared<VirtualClock>();
    EngineConfig config;
    config.clock = clock;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    config.oversample = options.oversample;
    config.samplesOnDemand = options.samplesOnDemand;

    Ref<IDirectMusicPerformance> performance;
    if (const HRESULT hr = Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid()); failed(hr)) {
        return Fail(hr, "the performance could not be made");
    }
    // Closes the performance on each return from here on, a failed Init included. Being declared
    // after performance and before the port, segment and state, it runs once those references are
    // released and while the performance is still held.
    struct CloseAtEnd {
        IDirectMusicPerformance* p;
        ~CloseAtEnd() { p->CloseDown(); }
    } closer{performance.get()};
    Ref<IDirectMusic> directMusic;
    if (const HRESULT hr = performance->Init(directMusic.put(), nullptr, nullptr); failed(hr)) {
        return Fail(hr, "the performance could not start");
    }
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_EFFECTS | DMUS_PORTPARAMS_SAMPLERATE;
    params.dwChannelGroups = 1;
    params.dwEffectFlags = (options.reverb ? DMUS_EFFECT_REVERB : 0) | (options.chorus ? DMUS_EFFECT_CHORUS : 0);
    params.dwSampleRate = options.sampleRate;
    Ref<IDirectMusicPort> port;
    if (const HRESULT hr = directMusic->CreatePort(kSynthPortGuid, &params, port.put(), nullptr); failed(hr)) {
        return Fail(hr, "the synthesizer port could not be made");
    }
    Ref<SynthesizerRender> render;
    if (failed(port->QueryInterface(IID_SynthesizerRender, render.putVoid())) || !render) {
        return Fail(E_NOINTERFACE, "the synthesizer cannot render offline");
    }
    if (const HRESULT hr = port->Activate(win32::TRUE); failed(hr)) return Fail(hr, "the synthesizer did not start");
    if (failed(performance->AddPort(port.get())) || failed(performance->AssignPChannelBlock(0, port.get(), 1))) {
        return Fail(E_FAIL, "the synthesizer could not be attached");
    }
    // At 100 the master volume is left untouched. Other values are clamped first, so 130 is set as
    // 100 and -5 as 0.
    if (options.volume != 100) {
        const int percent = std::clamp(options.volume, 0, 100);
        if (const HRESULT hr = performance->SetMasterVolume(MasterVolumeLevel(percent)); failed(hr)) {
            return Fail(hr, "the volume could not be set");
        }
    }

    Ref<Segment> segment = Segment::create(song);
    const MUSIC_TIME startPoint = StartPointFor(*song, SongTimeAtSeconds(*song, options.start));
    (void)segment->SetStartPoint(startPoint);
    Ref<IDirectMusicSegmentState> state;
    if (const HRESULT hr = performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put()); failed(hr)) {
        return Fail(hr, "the song could not be played");
    }
    MUSIC_TIME start = 0;
    (void)state->GetStartTime(&start);
    REFERENCE_TIME startRef = 0;
    // Both ends are converted by the performance, since tempo decides how long a stretch of music
    // time lasts. A start point past the song's end gives a length of zero, not a negative one.
    REFERENCE_TIME endRef = 0;
    (void)performance->MusicToReferenceTime(start, &startRef);
    (void)performance->MusicToReferenceTime(start + std::max<MUSIC_TIME>(song->length - startPoint, 0), &endRef);

    OfflineRenderReport report;
    const auto rate = static_cast<std::uint64_t>(options.sampleRate);
    // Rounds up so a partial last frame is kept: 10,000,001 units at 44,100 Hz give 44,101 frames.
    report.songFrames = static_cast<std::size_t>((static_cast<std::uint64_t>(std::max<REFERENCE_TIME>(endRef - startRef, 0)) * rate +
                                                  9'999'999) / 10'000'000);
    // The limit covers the song only; tail frames are added on top of it.
    if (report.songFrames > options.maxFrames) {
        return Fail(E_OUTOFMEMORY, "the song is " + std::to_string(report.songFrames / rate / 60) +
                                       " minutes long, too long for the output");
    }
    std::vector<float> left(kChunk);
    std::vector<float> right(kChunk);
    // The two buffers are reused for each block, so the sink must be done with them when it
    // returns, and n must not exceed kChunk. A block that fails is neither passed on nor counted.
    const auto renderFrames = [&](std::size_t n) -> HRESULT {
        const HRESULT hr = render->Render(left.data(), right.data(), static_cast<DWORD>(n));
        if (failed(hr)) return hr;
        sink(left.data(), right.data(), n);
        report.frames += n;
        return S_OK;
    };
    // Unlike Fail, this keeps the report built so far, so frames still tells how much the sink had
    // received.
    const auto fail = [&](HRESULT hr) {
        report.result = hr;
        report.error = hr == DMUS_E_SYNTHNOTCONFIGURED ? "no SoundFont could be loaded" : "the synthesizer failed";
        return report;
    };
    while (report.frames < report.songFrames) {
        // The last block is cut to fit: 10,000 frames go out as 4096, 4096 and 1808.
        if (const HRESULT hr = renderFrames(std::min(kChunk, report.songFrames - report.frames)); failed(hr)) return fail(hr);
    }
    if (report.frames == 0) {
        // An empty song still shows whether the synthesizer works.
        if (const HRESULT hr = render->Render(left.data(), right.data(), 0); failed(hr)) return fail(hr);
    }
    // At its end the song is stopped, as the player stops it when the segment ends: notes still held
    // (by a missing note-off's track end or by the sustain pedal) are let go and ring out in the tail.
    (void)performance->Stop(nullptr, nullptr, 0, 0);

    using Tail = OfflineRenderOptions::Tail;
    const auto framesOf = [rate](REFERENCE_TIME t) {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(std::max<REFERENCE_TIME>(t, 0)) * rate / 10'000'000);
    };
    // For a fixed tail this is its exact length; for the other two it is only a cap, so a voice
    // that never ends or a sound that never fades cannot keep the loop running.
    const std::size_t maxTail = options.tail == Tail::Fixed ? framesOf(options.tailLength)
                                : options.tail == Tail::Voices ? framesOf(kMaxVoicesTail) : framesOf(kMaxTail);
    const std::size_t afterVoices = options.tail == Tail::Voices ? framesOf(options.tailLength) : 0;
    // A tenth of a second, 4410 frames at 44,100 Hz. The test runs between chunks of 4096, so a
    // tail silent from its start ends after 8192 frames.
    const std::size_t quietNeeded = static_cast<std::size_t>(rate / 10);
    std::size_t tail = 0;
    std::size_t quiet = 0;
    std::size_t voicesEnded = 0;  // tail frames when the last voice stopped, plus one
    for (;;) {
        if (tail >= maxTail) break;
        if (options.tail == Tail::Silence && quiet >= quietNeeded) break;
        if (options.tail == Tail::Voices) {
            // The added one lets 0 mean that voices still sound, even when none is active at tail
            // 0. If the last voice is gone at tail 640, this becomes 641; with 4410 frames to
            // follow, the loop ends at the first 64-frame step reaching 5050, which is 5056. Once
            // set it is not moved.
            if (voicesEnded == 0 && render->ActiveVoices() == 0) voicesEnded = tail + 1;
            if (voicesEnded != 0 && tail >= voicesEnded - 1 + afterVoices) break;
        }
        // Voices are counted block by block, so the end falls where the last one stops.
        const std::size_t step = options.tail == Tail::Voices ? 64 : kChunk;
        const std::size_t n = std::min(step, maxTail - tail);
        if (const HRESULT hr = renderFrames(n); failed(hr)) return fail(hr);
        tail += n;
        for (std::size_t i = 0; i < n; ++i) {
            const bool silent = std::fabs(left[i]) < kSilence && std::fabs(right[i]) < kSilence;
            // The run carries over from block to block and starts again at a frame where either
            // channel is loud enough. Quiet frames at the end of the song itself do not count.
            quiet = silent ? quiet + 1 : 0;
        }
    }
    report.soundFont = render->SoundFontPath();
    return report;
}

}  // namespace dmusic::engine
