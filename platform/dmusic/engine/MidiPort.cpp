#include "platform/dmusic/engine/MidiPort.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dmusic/engine/ExternalPortCaps.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/PortWatch.h"
#include "platform/dmusic/engine/SystemQuiet.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

// The name is RtMidi's, used to find the port again when it is opened.
using MidiPortInfo = ExternalPortName;

// RtMidi reports errors after construction through this callback; they are not worth a message here
// (and it may be called on the scheduler thread, where nothing may block).
void QuietRtMidi(RtMidiError::Type, const std::string&, void*) {}

static_assert(RtMidi::LINUX_ALSA == kAlsaApi && RtMidi::UNIX_JACK == kJackApi, "the GUIDs of listed ports would change");

// Makes an RtMidi device with no port opened yet, or null when the API cannot be used.
template <class Device>
std::unique_ptr<Device> OpenDevice(int api) {
    QuietSystemAudio();
    try {
        // Lives until the end of the try block, so it covers the constructor, where audio
        // libraries may print their complaints.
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
        // The value count stands for not found, as valid indexes end at count - 1. It also ends
        // the loop at the first match, so of two ports with one name the first is opened.
        unsigned found = count;
        for (unsigned i = 0; i < count && found == count; ++i) {
            if (device.getPortName(i) == info.name) found = i;
        }
        if (found == count) return false;
        device.openPort(found, info.input ? "Quorvane Input" : "Quorvane Output");
        // With an error callback set, openPort can fail without throwing, so the device itself is
        // asked whether it opened.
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

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override { return GetExternalPortCaps(info_, caps); }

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
        sendFailed_.store(false, std::memory_order_release);
        // The lister is the watch's own, opened on its thread at its first step.
        watch_.start([this, lister = std::unique_ptr<RtMidiOut>{}, opened = false]() mutable {
            if (!opened) {
                lister = OpenDevice<RtMidiOut>(info_.api);
                opened = true;
            }
            return watchStep(lister.get());
        });
    }

    void stopWatch() { watch_.stop(); }

    // [watch] RtMidi says nothing when the other side goes away (an ALSA client ending): the list of
    // ports is looked at. True once the port has failed: the watch ends.
    bool watchStep(RtMidiOut* lister) {
        std::string why;
        if (sendFailed_.load(std::memory_order_acquire)) {
            why = "the driver refused a message";
        } else if (lister != nullptr && !listed(*lister)) {
            why = "the port is no longer listed";
        }
        if (why.empty()) return false;
        failed_.store(true, std::memory_order_release);
        {
            std::lock_guard lock(mutex_);
            device_.reset();
        }
        win32::OutputDebugStringA(("MIDI output \"" + info_.name + "\" (" + ApiLabel(info_.api) + ") failed: " + why + "\n").c_str());
        return true;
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
    PortWatch watch_{kPresenceStep};
};

class MidiInPort final : public IDirectMusicPort, private RefCounted<MidiInPort> {
public:
    explicit MidiInPort(MidiPortInfo info) : info_(std::move(info)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override { return GetExternalPortCaps(info_, caps); }

    HRESULT Activate(BOOL active) override {
        if (active == win32::FALSE) {
            if (!device_) return S_FALSE;
            device_.reset();
            return S_OK;
        }
        // Tested before opening, so a second activation does not touch the system at all.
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
#if defined(QUORVANE_HAVE_JACK)
        // JACK's ports are the engine's own JACK client's (JackMidiPort), which places each message at its frame.
        if (api == RtMidi::UNIX_JACK) continue;
#endif
        ListApi<RtMidiOut>(api, false, ports);
        ListApi<RtMidiIn>(api, true, ports);
    }
    return ports;
}

class RtMidiPortDriver final : public PortDriver {
public:
    [[nodiscard]] const char* name() const override { return "RtMidi"; }

    std::vector<PortOffer> list() override {
        std::vector<PortOffer> offers;
        for (MidiPortInfo& info : ListMidiPorts()) offers.push_back(ExternalPortOffer(std::move(info)));
        return offers;
    }

    HRESULT create(const PortOffer& offer, DMUS_PORTPARAMS& p, IDirectMusicPort** port) override {
        return CreateExternalPort(
            offer, p, port, [](const MidiPortInfo& info) { return new MidiInPort(info); },
            [](const MidiPortInfo& info) { return new MidiOutPort(info); });
    }
};

}  // namespace

std::unique_ptr<PortDriver> MakeRtMidiPortDriver() { return std::make_unique<RtMidiPortDriver>(); }

}  // namespace dmusic::engine
