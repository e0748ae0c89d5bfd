#include "platform/dmusic/engine/MidiPort.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/engine/JackServer.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/SystemQuiet.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

struct MidiPortInfo {
    int api = 0;           // RtMidi::Api
    bool input = false;
    unsigned index = 0;    // the position RtMidi listed it at
    std::string name;      // RtMidi's name (UTF-8), used to find the port again when it is opened
    GUID guid{};
};

void FillMidiCaps(const MidiPortInfo& info, DMUS_PORTCAPS& caps);

// RtMidi reports errors after construction through this callback; they are not worth a message here
// (and it may be called on the scheduler thread, where nothing may block).
void QuietRtMidi(RtMidiError::Type, const std::string&, void*) {}

const char* ApiLabel(int api) {
    switch (static_cast<RtMidi::Api>(api)) {
    case RtMidi::LINUX_ALSA: return "ALSA";
    case RtMidi::UNIX_JACK: return "JACK";
    case RtMidi::MACOSX_CORE: return "CoreMIDI";
    case RtMidi::WINDOWS_MM: return "WinMM";
    default: return "MIDI";
    }
}

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

GUID PortGuid(int api, bool input, unsigned index, const std::string& name) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the name
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    GUID g{0x5a1e7e00u | (input ? 1u : 0u), static_cast<std::uint16_t>(api), static_cast<std::uint16_t>(index), {}};
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(hash >> (8 * i));
    return g;
}

template <class Device>
std::unique_ptr<Device> OpenDevice(int api) {
    QuietSystemAudio();
    try {
        QuietStandardError quiet;
        auto device = std::make_unique<Device>(static_cast<RtMidi::Api>(api), "Quorvane");
        device->setErrorCallback(QuietRtMidi, nullptr);
        return device;
    } catch (const RtMidiError&) {
        return nullptr;  // no server or no device for this API
    }
}

// Finds the port by name, where it is now: ports come and go while the program runs.
template <class Device>
bool OpenByName(Device& device, const MidiPortInfo& info) {
    try {
        const unsigned count = device.getPortCount();
        unsigned found = count;
        for (unsigned i = 0; i < count && found == count; ++i) {
            if (device.getPortName(i) == info.name) found = i;
        }
        if (found == count) return false;
        device.openPort(found, info.input ? "Quorvane Input" : "Quorvane Output");
        return device.isPortOpen();
    } catch (const RtMidiError&) {
        return false;
    }
}

// How often an open output looks whether its device is still there.
constexpr auto kPresenceStep = std::chrono::milliseconds(100);

class MidiOutPort final : public IDirectMusicPort, public PortSink, public PortStatus, private RefCounted<MidiOutPort> {
public:
    explicit MidiOutPort(MidiPortInfo info) : info_(std::move(info)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort},
                                 Answers<PortSink>{IID_PortSink}, Answers<PortStatus>{IID_PortStatus});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override {
        if (caps == nullptr) return E_POINTER;
        if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        FillMidiCaps(info_, *caps);
        return S_OK;
    }

    HRESULT Activate(BOOL active) override {
        if (active == win32::FALSE) {
            stopWatch();
            std::lock_guard lock(mutex_);
            if (!device_) return S_FALSE;
            device_.reset();
            return S_OK;
        }
        std::unique_ptr<RtMidiOut> device = OpenDevice<RtMidiOut>(info_.api);
        if (!device || !OpenByName(*device, info_)) {
            win32::OutputDebugStringA(("MIDI output \"" + info_.name + "\" could not be opened\n").c_str());
            return DMUS_E_NOT_FOUND;
        }
        std::lock_guard lock(mutex_);
        if (device_) return S_FALSE;
        device->setErrorCallback(&MidiOutPort::OnError, this);
        device_ = std::move(device);
        failed_.store(false, std::memory_order_release);
        startWatch();
        return S_OK;
    }

    bool OutputFailed() override { return failed_.load(std::memory_order_acquire); }
    std::uint32_t Underruns() override { return 0; }

    // [engine] Sent now: the scheduler calls at the due time. While the port is being opened or closed
    // the message is dropped rather than waited for.
    void Send(REFERENCE_TIME, DWORD group, const BYTE* bytes, DWORD length) override {
        if (group != 1 || length == 0 || failed_.load(std::memory_order_acquire)) return;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || !device_) return;
        try {
            device_->sendMessage(bytes, length);
        } catch (const RtMidiError&) {
        }
    }
    DWORD ChannelGroups() override { return 1; }
    bool TakesDownloads() override { return false; }

private:
    friend class RefCounted<MidiOutPort>;
    ~MidiOutPort() { stopWatch(); }

    // [engine, or RtMidi's own thread] A send the driver refused: the device is gone. Nothing is written
    // here; the watch reports it.
    static void OnError(RtMidiError::Type type, const std::string&, void* self) {
        if (type == RtMidiError::DRIVER_ERROR || type == RtMidiError::SYSTEM_ERROR) {
            static_cast<MidiOutPort*>(self)->sendFailed_.store(true, std::memory_order_release);
        }
    }

    void startWatch() {
        if (watch_.joinable()) return;
        {
            std::lock_guard lock(watchMutex_);
            watchQuit_ = false;
        }
        sendFailed_.store(false, std::memory_order_release);
        watch_ = std::thread([this] { watchMain(); });
    }

    void stopWatch() {
        if (!watch_.joinable()) return;
        {
            std::lock_guard lock(watchMutex_);
            watchQuit_ = true;
        }
        watchWake_.notify_all();
        watch_.join();
    }

    // [watch] RtMidi says nothing when the other side goes away (a JACK server shutting down, an ALSA
    // client ending): a client of our own hears JACK's shutdown and sees the port go, and ALSA's list of
    // ports is looked at.
    void watchMain() {
        std::unique_ptr<JackServerClock> jack;
        std::unique_ptr<RtMidiOut> lister;
        if (static_cast<RtMidi::Api>(info_.api) == RtMidi::UNIX_JACK) {
            jack = JackServerClock::Open();
        } else {
            lister = OpenDevice<RtMidiOut>(info_.api);
        }
        std::unique_lock wait(watchMutex_);
        while (!watchQuit_) {
            watchWake_.wait_for(wait, kPresenceStep);
            if (watchQuit_) break;
            wait.unlock();
            std::string why;
            if (sendFailed_.load(std::memory_order_acquire)) {
                why = "the driver refused a message";
            } else if (static_cast<RtMidi::Api>(info_.api) == RtMidi::UNIX_JACK) {
                if (jack == nullptr || jack->serverGone()) {
                    why = jack != nullptr ? jack->shutdownReason() : "the JACK server is not running";
                } else if (!jack->hasPort(info_.name)) {
                    why = "the port is no longer on the JACK server";
                }
            } else if (lister != nullptr && !listed(*lister)) {
                why = "the port is no longer listed";
            }
            if (!why.empty()) {
                failed_.store(true, std::memory_order_release);
                // The dead connection goes at once: a JACK client left on a server that has gone keeps
                // the library from seeing the server that takes its place.
                jack.reset();
                {
                    std::lock_guard lock(mutex_);
                    device_.reset();
                }
                win32::OutputDebugStringA(("MIDI output \"" + info_.name + "\" (" + ApiLabel(info_.api) +
                                           ") failed: " + why + "\n").c_str());
                return;
            }
            wait.lock();
        }
    }

    [[nodiscard]] bool listed(RtMidiOut& lister) const {
        try {
            const unsigned count = lister.getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (lister.getPortName(i) == info_.name) return true;
            }
            return false;
        } catch (const RtMidiError&) {
            return true;  // not known: only a port seen to be gone counts
        }
    }

    MidiPortInfo info_;
    std::mutex mutex_;
    std::unique_ptr<RtMidiOut> device_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> sendFailed_{false};
    std::thread watch_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchQuit_ = false;
};

class MidiInPort final : public IDirectMusicPort, private RefCounted<MidiInPort> {
public:
    explicit MidiInPort(MidiPortInfo info) : info_(std::move(info)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override {
        if (caps == nullptr) return E_POINTER;
        if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        FillMidiCaps(info_, *caps);
        return S_OK;
    }

    HRESULT Activate(BOOL active) override {
        if (active == win32::FALSE) {
            if (!device_) return S_FALSE;
            device_.reset();
            return S_OK;
        }
        if (device_) return S_FALSE;
        std::unique_ptr<RtMidiIn> device = OpenDevice<RtMidiIn>(info_.api);
        if (!device || !OpenByName(*device, info_)) {
            win32::OutputDebugStringA(("MIDI input \"" + info_.name + "\" could not be opened\n").c_str());
            return DMUS_E_NOT_FOUND;
        }
        device_ = std::move(device);
        return S_OK;
    }

private:
    friend class RefCounted<MidiInPort>;
    ~MidiInPort() = default;

    MidiPortInfo info_;
    std::unique_ptr<RtMidiIn> device_;
};

template <class Device>
void ListApi(int api, bool input, std::vector<MidiPortInfo>& out) {
    std::unique_ptr<Device> device = OpenDevice<Device>(api);
    if (!device) return;
    try {
        const unsigned count = device->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            MidiPortInfo info;
            info.api = api;
            info.input = input;
            info.index = i;
            info.name = device->getPortName(i);
            if (info.name.empty()) continue;
            info.guid = PortGuid(api, input, i, info.name);
            out.push_back(std::move(info));
        }
    } catch (const RtMidiError&) {
    }
}

std::vector<MidiPortInfo> ListMidiPorts() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::vector<MidiPortInfo> ports;
    for (const RtMidi::Api api : apis) {
        if (api == RtMidi::RTMIDI_DUMMY || api == RtMidi::UNSPECIFIED) continue;
        ListApi<RtMidiOut>(api, false, ports);
        ListApi<RtMidiIn>(api, true, ports);
    }
    return ports;
}

void FillMidiCaps(const MidiPortInfo& info, DMUS_PORTCAPS& caps) {
    const DWORD size = caps.dwSize;
    caps = DMUS_PORTCAPS{};
    caps.dwSize = size;
    caps.dwFlags = DMUS_PC_EXTERNAL;
    caps.guidPort = info.guid;
    caps.dwClass = info.input ? DMUS_PC_INPUTCLASS : DMUS_PC_OUTPUTCLASS;
    caps.dwType = DMUS_PORT_WINMM_DRIVER;
    caps.dwMaxChannelGroups = 1;
    caps.dwMaxVoices = 0;
    caps.dwMaxAudioChannels = 0;
    caps.dwEffectFlags = DMUS_EFFECT_NONE;
    std::u16string text = Utf16(info.name) + u" (" + Utf16(ApiLabel(info.api)) + u")";
    constexpr std::size_t kMax = sizeof(caps.wszDescription) / sizeof(caps.wszDescription[0]) - 1;
    if (text.size() > kMax) text.resize(kMax);
    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) text.pop_back();  // half a pair
    std::copy(text.begin(), text.end(), caps.wszDescription);
    caps.wszDescription[text.size()] = 0;
}

class RtMidiPortDriver final : public PortDriver {
public:
    [[nodiscard]] const char* name() const override { return "RtMidi"; }

    std::vector<PortOffer> list() override {
        std::vector<PortOffer> offers;
        for (MidiPortInfo& info : ListMidiPorts()) {
            PortOffer offer;
            offer.caps.dwSize = sizeof(DMUS_PORTCAPS);
            FillMidiCaps(info, offer.caps);
            offer.key = std::make_shared<const MidiPortInfo>(std::move(info));
            offers.push_back(std::move(offer));
        }
        return offers;
    }

    HRESULT create(const PortOffer& offer, DMUS_PORTPARAMS& p, IDirectMusicPort** port) override {
        if (port == nullptr) return E_POINTER;
        const auto* info = static_cast<const MidiPortInfo*>(offer.key.get());
        if (info == nullptr) return E_INVALIDARG;
        bool adjusted = (p.dwValidParams & ~kKnownPortParams) != 0;
        if ((p.dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) != 0) adjusted = adjusted || p.dwChannelGroups != 1;
        if ((p.dwValidParams & DMUS_PORTPARAMS_EFFECTS) != 0) adjusted = adjusted || p.dwEffectFlags != DMUS_EFFECT_NONE;
        p.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_EFFECTS;
        p.dwChannelGroups = 1;
        p.dwEffectFlags = DMUS_EFFECT_NONE;
        if (info->input) {
            *port = static_cast<IDirectMusicPort*>(new MidiInPort(*info));
        } else {
            *port = static_cast<IDirectMusicPort*>(new MidiOutPort(*info));
        }
        return adjusted ? S_FALSE : S_OK;
    }
};

}  // namespace

std::unique_ptr<PortDriver> MakeRtMidiPortDriver() { return std::make_unique<RtMidiPortDriver>(); }

}  // namespace dmusic::engine
