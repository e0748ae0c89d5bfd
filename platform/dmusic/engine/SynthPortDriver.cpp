/*
 * Offers one synthesizer port and builds it on request. The caller's port parameters are laid over
 * the engine's own audio settings, out-of-range values are pulled into range, and the values
 * settled on are written back before the port is created. The result code then tells the caller
 * whether it got what it asked for.
 */
#include "platform/dmusic/engine/SynthPortDriver.h"

#include <algorithm>

#include "platform/dmusic/engine/SynthPort.h"

namespace dmusic::engine {
namespace {

class SynthPortDriver final : public PortDriver {
public:
    SynthPortDriver(const EngineConfig& config, std::shared_ptr<Clock> clock)
        : config_(config), clock_(std::move(clock)) {}

    [[nodiscard]] const char* name() const override { return "synthesizer"; }

    std::vector<PortOffer> list() override {
        PortOffer offer;
        offer.caps.dwSize = sizeof(DMUS_PORTCAPS);
        FillSynthCaps(offer.caps);
        return {offer};
    }

    // The offer goes unread, since list() returns just one. S_OK means the request was met as
    // given, S_FALSE that something in it was changed or ignored.
    HRESULT create(const PortOffer&, DMUS_PORTPARAMS& p, IDirectMusicPort** port) override {
        SynthPortConfig sc;
        sc.clock = clock_;
        sc.audio = config_.audio;
        sc.oversample = std::max(config_.oversample, 1);
        sc.latency = config_.synthLatency;
        sc.periodFrames = config_.audioPeriodFrames;
        sc.periods = config_.audioPeriods;
        sc.driver = config_.audioDriver;
        sc.samplesOnDemand = config_.samplesOnDemand;
        // A valid bit outside the known set can't be honoured, so it alone turns success into
        // S_FALSE.
        bool adjusted = (p.dwValidParams & ~kKnownPortParams) != 0;
        if ((p.dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) != 0) {
            // A request for 0 groups becomes 1, and the difference from the request marks it
            // adjusted. Without the valid bit, the SynthPortConfig default stands.
            sc.channelGroups = std::clamp<DWORD>(p.dwChannelGroups, 1, kSynthMaxChannelGroups);
            adjusted = adjusted || sc.channelGroups != p.dwChannelGroups;
        }
        if ((p.dwValidParams & DMUS_PORTPARAMS_VOICES) != 0) {
            sc.voices = std::clamp<DWORD>(p.dwVoices, 1, 4096);
            adjusted = adjusted || sc.voices != p.dwVoices;
        }
        // Output is stereo whatever is asked: a request for 1 channel still succeeds, but with
        // S_FALSE and 2 written back.
        if ((p.dwValidParams & DMUS_PORTPARAMS_AUDIOCHANNELS) != 0) adjusted = adjusted || p.dwAudioChannels != 2;
        if ((p.dwValidParams & DMUS_PORTPARAMS_SAMPLERATE) != 0) {
            sc.sampleRate = std::clamp<DWORD>(p.dwSampleRate, kSynthMinRate, kSynthMaxRate);
            adjusted = adjusted || sc.sampleRate != p.dwSampleRate;
        }
        // The limit applies to the oversampled rate, and also when the caller named no rate. This
        // case is refused, not clamped, and leaves p as it came.
        if (sc.sampleRate * static_cast<DWORD>(sc.oversample) > kSynthMaxRate) return E_INVALIDARG;
        if ((p.dwValidParams & DMUS_PORTPARAMS_EFFECTS) != 0) {
            sc.reverb = (p.dwEffectFlags & DMUS_EFFECT_REVERB) != 0;
            sc.chorus = (p.dwEffectFlags & DMUS_EFFECT_CHORUS) != 0;
            // Effects other than reverb and chorus are dropped and reported as an adjustment.
            adjusted = adjusted || (p.dwEffectFlags & ~(DMUS_EFFECT_REVERB | DMUS_EFFECT_CHORUS)) != 0;
        }
        // What the port was made with goes back to the caller.
        p.dwValidParams = kKnownPortParams;
        p.dwChannelGroups = sc.channelGroups;
        p.dwVoices = sc.voices;
        p.dwAudioChannels = 2;
        p.dwSampleRate = sc.sampleRate;
        p.dwEffectFlags = (sc.reverb ? DMUS_EFFECT_REVERB : 0) | (sc.chorus ? DMUS_EFFECT_CHORUS : 0);
        p.fShare = win32::FALSE;
        const HRESULT hr = CreateSynthPort(sc, port);
        if (failed(hr)) return hr;
        // A creation failure takes precedence over the adjusted result.
        return adjusted ? S_FALSE : S_OK;
    }

private:
    EngineConfig config_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace

std::unique_ptr<PortDriver> MakeSynthPortDriver(const EngineConfig& config, std::shared_ptr<Clock> clock) {
    return std::make_unique<SynthPortDriver>(config, std::move(clock));
}

}  // namespace dmusic::engine
