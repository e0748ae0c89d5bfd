#include "platform/dmusic/engine/DirectMusicObject.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dmusic/engine/MidiPort.h"
#include "platform/dmusic/engine/SynthPort.h"

namespace dmusic::engine {
namespace {

constexpr DWORD kKnownParams = DMUS_PORTPARAMS_VOICES | DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_AUDIOCHANNELS |
                               DMUS_PORTPARAMS_SAMPLERATE | DMUS_PORTPARAMS_EFFECTS | DMUS_PORTPARAMS_SHARE;

class DirectMusicObject final : public IDirectMusic, private RefCounted<DirectMusicObject> {
public:
    DirectMusicObject(const EngineConfig& config, std::shared_ptr<Clock> clock)
        : config_(config), clock_(std::move(clock)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDirectMusic) {
            *object = static_cast<IDirectMusic*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
        if (caps == nullptr) return E_POINTER;
        if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        // Each enumeration from the start lists the ports that exist now: devices come and go.
        const std::vector<MidiPortInfo>& midi = ports(index == 0);
        if (index < midi.size()) {
            FillMidiCaps(midi[index], *caps);
            return S_OK;
        }
        if (index == midi.size()) {
            FillSynthCaps(*caps);
            return S_OK;
        }
        return S_FALSE;
    }

    HRESULT CreatePort(REFCLSID guidPort, DMUS_PORTPARAMS* params, IDirectMusicPort** port, IUnknown* outer) override {
        if (port == nullptr) return E_POINTER;
        *port = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (params == nullptr) return E_POINTER;
        if (params->dwSize < sizeof(DMUS_PORTPARAMS)) return E_INVALIDARG;
        if (guidPort == kSynthPortGuid || guidPort == GUID_NULL) return createSynth(*params, port);
        (void)ports(false);
        for (const MidiPortInfo& info : known_) {
            if (info.guid == guidPort) return createMidi(info, *params, port);
        }
        return DMUS_E_NOT_FOUND;
    }

private:
    friend class RefCounted<DirectMusicObject>;
    ~DirectMusicObject() = default;

    // Listed when first asked and again at each enumeration from index 0; between those the indexes
    // stay. A port listed once can still be made later (it opens only if its device is there).
    const std::vector<MidiPortInfo>& ports(bool fresh) {
        if (listed_ && !fresh) return midi_;
        listed_ = true;
        if (config_.listMidiPorts) midi_ = ListMidiPorts();
        for (const MidiPortInfo& info : midi_) {
            if (std::none_of(known_.begin(), known_.end(), [&](const MidiPortInfo& k) { return k.guid == info.guid; })) {
                known_.push_back(info);
            }
        }
        return midi_;
    }

    HRESULT createSynth(DMUS_PORTPARAMS& p, IDirectMusicPort** port) {
        SynthPortConfig sc;
        sc.clock = clock_;
        sc.audio = config_.audio;
        sc.oversample = std::max(config_.oversample, 1);
        sc.latency = config_.synthLatency;
        sc.periodFrames = config_.audioPeriodFrames;
        sc.periods = config_.audioPeriods;
        sc.driver = config_.audioDriver;
        sc.samplesOnDemand = config_.samplesOnDemand;
        bool adjusted = (p.dwValidParams & ~kKnownParams) != 0;
        if ((p.dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) != 0) {
            sc.channelGroups = std::clamp<DWORD>(p.dwChannelGroups, 1, kSynthMaxChannelGroups);
            adjusted = adjusted || sc.channelGroups != p.dwChannelGroups;
        }
        if ((p.dwValidParams & DMUS_PORTPARAMS_VOICES) != 0) {
            sc.voices = std::clamp<DWORD>(p.dwVoices, 1, 4096);
            adjusted = adjusted || sc.voices != p.dwVoices;
        }
        if ((p.dwValidParams & DMUS_PORTPARAMS_AUDIOCHANNELS) != 0) adjusted = adjusted || p.dwAudioChannels != 2;
        if ((p.dwValidParams & DMUS_PORTPARAMS_SAMPLERATE) != 0) {
            sc.sampleRate = std::clamp<DWORD>(p.dwSampleRate, kSynthMinRate, kSynthMaxRate);
            adjusted = adjusted || sc.sampleRate != p.dwSampleRate;
        }
        if (sc.sampleRate * static_cast<DWORD>(sc.oversample) > kSynthMaxRate) return E_INVALIDARG;
        if ((p.dwValidParams & DMUS_PORTPARAMS_EFFECTS) != 0) {
            sc.reverb = (p.dwEffectFlags & DMUS_EFFECT_REVERB) != 0;
            sc.chorus = (p.dwEffectFlags & DMUS_EFFECT_CHORUS) != 0;
            adjusted = adjusted || (p.dwEffectFlags & ~(DMUS_EFFECT_REVERB | DMUS_EFFECT_CHORUS)) != 0;
        }
        // What the port was made with goes back to the caller.
        p.dwValidParams = kKnownParams;
        p.dwChannelGroups = sc.channelGroups;
        p.dwVoices = sc.voices;
        p.dwAudioChannels = 2;
        p.dwSampleRate = sc.sampleRate;
        p.dwEffectFlags = (sc.reverb ? DMUS_EFFECT_REVERB : 0) | (sc.chorus ? DMUS_EFFECT_CHORUS : 0);
        p.fShare = win32::FALSE;
        const HRESULT hr = CreateSynthPort(sc, port);
        if (failed(hr)) return hr;
        return adjusted ? S_FALSE : S_OK;
    }

    static HRESULT createMidi(const MidiPortInfo& info, DMUS_PORTPARAMS& p, IDirectMusicPort** port) {
        bool adjusted = (p.dwValidParams & ~kKnownParams) != 0;
        if ((p.dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) != 0) adjusted = adjusted || p.dwChannelGroups != 1;
        if ((p.dwValidParams & DMUS_PORTPARAMS_EFFECTS) != 0) adjusted = adjusted || p.dwEffectFlags != DMUS_EFFECT_NONE;
        p.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_EFFECTS;
        p.dwChannelGroups = 1;
        p.dwEffectFlags = DMUS_EFFECT_NONE;
        const HRESULT hr = CreateMidiPort(info, port);
        if (failed(hr)) return hr;
        return adjusted ? S_FALSE : S_OK;
    }

    EngineConfig config_;
    std::shared_ptr<Clock> clock_;
    // [main] Ports are listed and made on the program's thread.
    bool listed_ = false;
    std::vector<MidiPortInfo> midi_;
    std::vector<MidiPortInfo> known_;
};

}  // namespace

HRESULT CreateDirectMusicObject(const EngineConfig& config, std::shared_ptr<Clock> clock, IDirectMusic** object) {
    if (object == nullptr) return E_POINTER;
    *object = new DirectMusicObject(config, std::move(clock));
    return S_OK;
}

}  // namespace dmusic::engine
