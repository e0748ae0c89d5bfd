#include "platform/dmusic/engine/JackMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dmusic/engine/ByteQueue.h"
#include "platform/dmusic/engine/ExternalPortCaps.h"
#include "platform/dmusic/engine/JackFrameClock.h"
#include "platform/dmusic/engine/JackServer.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/PortWatch.h"
#include "platform/dmusic/engine/SpscRing.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
// On top of one period: the scheduler's wake-up jitter. A message handed over later than its cycle's
// start goes out at the start of the next cycle, late.
constexpr REFERENCE_TIME kLatencyMargin = 30'000;  // 3 ms
constexpr std::size_t kInlineBytes = 20;
constexpr std::size_t kQueueEvents = 16384;
constexpr std::size_t kSysexBytes = 256 * 1024;
constexpr auto kWatchStep = std::chrono::milliseconds(100);
// The client and port names RtMidi gave them before, so that connections saved by a patchbay still hold.
constexpr char kClientName[] = "Quorvane";

// One message on its way to the process callback; longer system-exclusive data travels in the byte
// queue beside it.
struct MidiEvent {
    REFERENCE_TIME due;
    std::uint32_t length;
    std::uint8_t bytes[kInlineBytes];
};
static_assert(sizeof(MidiEvent) == 32);

// The names the server gave the clients of the ports open now: their own ports are not offered.
class OwnClients {
public:
    static OwnClients& Get() {
        static OwnClients own;
        return own;
    }
    void add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
    }
    void remove(const std::string& name) {
        std::lock_guard lock(mutex_);
        if (const auto it = std::find(names_.begin(), names_.end(), name); it != names_.end()) names_.erase(it);
    }
    [[nodiscard]] bool owns(const std::string& port) const {
        std::lock_guard lock(mutex_);
        return std::any_of(names_.begin(), names_.end(), [&](const std::string& client) {
            return port.size() > client.size() && port.compare(0, client.size(), client) == 0 && port[client.size()] == ':';
        });
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// A client of ours with one MIDI port connected to the chosen one, and a watch that notices the server
// or that port going away. What both directions share.
class JackConnection {
public:
    explicit JackConnection(ExternalPortName info) : info_(std::move(info)) {}
    ~JackConnection() { close(); }

    // [main] Opens the client, registers the port, activates (with process, for an output) and connects.
    HRESULT open(JackServerClock::Process process, void* arg) {
        const char* what = info_.input ? "MIDI input" : "MIDI output";
        jack_ = JackServerClock::Open(kClientName);
        if (jack_ == nullptr || !jack_->hasPort(info_.name)) {
            close();
            win32::OutputDebugStringA((std::string(what) + " \"" + info_.name + "\" could not be opened\n").c_str());
            return DMUS_E_NOT_FOUND;
        }
        // What the process callback uses is in place before it first runs.
        live_ = jack_.get();
        port_ = jack_port_register(jack_->client(), info_.input ? "Quorvane Input" : "Quorvane Output", JACK_DEFAULT_MIDI_TYPE,
                                   info_.input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port_ == nullptr || !jack_->activate(process, arg)) {
            close();
            win32::OutputDebugStringA((std::string(what) + " \"" + info_.name + "\" could not be opened\n").c_str());
            return DMUS_E_NOT_FOUND;
        }
        const std::string mine = jack_port_name(port_);
        const int connected = info_.input ? jack_connect(jack_->client(), info_.name.c_str(), mine.c_str())
                                          : jack_connect(jack_->client(), mine.c_str(), info_.name.c_str());
        if (connected != 0 && connected != EEXIST) {
            close();
            win32::OutputDebugStringA((std::string(what) + " \"" + info_.name + "\" could not be connected\n").c_str());
            return DMUS_E_NOT_FOUND;
        }
        clientName_ = jack_->name();
        OwnClients::Get().add(clientName_);
        failed_.store(false, std::memory_order_release);
        return S_OK;
    }

    // [main, watch] Deactivates and closes the client: its process callback has ended when this returns.
    void close() {
        if (jack_ != nullptr) {
            // Destroyed while still held: a process callback that is ending meanwhile still finds it.
            std::unique_ptr<JackServerClock> gone = std::move(jack_);
            live_ = gone.get();
            gone.reset();
        }
        live_ = nullptr;
        port_ = nullptr;
        if (!clientName_.empty()) OwnClients::Get().remove(clientName_);
        clientName_.clear();
    }

    [[nodiscard]] bool isOpen() const { return jack_ != nullptr; }
    // [JACK's process thread] The client and its port, while the client is active.
    [[nodiscard]] JackServerClock* jack() const { return live_; }
    [[nodiscard]] jack_port_t* port() const { return port_; }
    [[nodiscard]] bool failed() const { return failed_.load(std::memory_order_acquire); }
    [[nodiscard]] std::uint32_t xruns() const { return jack_ != nullptr ? jack_->xruns() : 0; }

    // [watch] Why the connection is dead, or empty while it lives. A dead one is closed at once: a JACK
    // client left on a server that has gone keeps the library from seeing the server that takes its place.
    std::string check() {
        if (jack_ == nullptr || failed()) return {};
        std::string why;
        if (jack_->serverGone()) {
            why = jack_->shutdownReason();
        } else if (!jack_->hasPort(info_.name)) {
            why = "the port is no longer on the JACK server";
        }
        if (why.empty()) return why;
        // Failed only once closed: whoever sees the failure may reopen the port, or start a server in the
        // old one's place, and libjack crashed closing a client while a new server took its name.
        close();
        failed_.store(true, std::memory_order_release);
        win32::OutputDebugStringA(((info_.input ? "MIDI input \"" : "MIDI output \"") + info_.name + "\" (JACK) failed: " +
                                   why + "\n").c_str());
        return why;
    }

private:
    ExternalPortName info_;
    std::unique_ptr<JackServerClock> jack_;
    JackServerClock* live_ = nullptr;  // jack_'s, until the client has been closed
    jack_port_t* port_ = nullptr;
    std::string clientName_;
    std::atomic<bool> failed_{false};
};

class JackMidiOutPort final : public IDirectMusicPort, public PortSink, public PortStatus, private RefCounted<JackMidiOutPort> {
public:
    JackMidiOutPort(ExternalPortName info, std::shared_ptr<Clock> clock)
        : info_(info), clock_(std::move(clock)), connection_(std::move(info)), events_(kQueueEvents), sysex_(kSysexBytes) {
        // On a virtual clock due times say nothing about the server's frames: each message goes out in
        // the next cycle.
        placeAtFrames_ = clock_ != nullptr && !clock_->IsVirtual();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort},
                                 Answers<PortSink>{IID_PortSink}, Answers<PortStatus>{IID_PortStatus});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override { return GetExternalPortCaps(info_, caps); }

    HRESULT Activate(BOOL active) override {
        // The watch takes the life lock itself: it ends before the lock is taken here.
        if (active == win32::FALSE) watch_.stop();
        std::lock_guard lock(lifeMutex_);
        if (active == win32::FALSE) {
            accepting_.store(false, std::memory_order_release);
            if (!connection_.isOpen()) return S_FALSE;
            connection_.close();
            return S_OK;
        }
        if (connection_.isOpen()) return S_FALSE;
        // A watch that ended on a failure is joined, so that a new one watches this connection.
        watch_.stop();
        // No process callback runs now: what an earlier activation left behind is dropped here.
        MidiEvent e{};
        while (events_.take(e)) {
            if (e.length > kInlineBytes) sysex_.pop(nullptr, e.length);
        }
        frameClock_.reset();
        cycles_ = 0;
        if (const HRESULT hr = connection_.open(&JackMidiOutPort::Process, this); failed(hr)) return hr;
        accepting_.store(true, std::memory_order_release);
        watch_.start([this] { return watchStep(); });
        return S_OK;
    }

    bool OutputFailed() override { return connection_.failed(); }
    std::uint32_t Underruns() override { return xruns_.load(std::memory_order_relaxed); }

    // [engine] Queued for the process callback; a full queue drops the message.
    void Send(REFERENCE_TIME due, DWORD group, const BYTE* bytes, DWORD length) override {
        if (group != 1 || length == 0 || !accepting_.load(std::memory_order_acquire)) return;
        // The callback takes messages in order: a message never overtakes one sent before it.
        due = std::max(due, lastDue_);
        if (events_.full()) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        MidiEvent e{};
        e.due = due;
        e.length = length;
        if (length <= kInlineBytes) {
            std::memcpy(e.bytes, bytes, length);
        } else {
            if (sysex_.room() < length) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            sysex_.push(bytes, length);
        }
        (void)events_.push(e);
        lastDue_ = due;
    }
    DWORD ChannelGroups() override { return 1; }
    bool TakesDownloads() override { return false; }

private:
    friend class RefCounted<JackMidiOutPort>;
    ~JackMidiOutPort() {
        watch_.stop();
        connection_.close();
    }

    // [watch] True once the port has failed: the watch ends.
    bool watchStep() {
        std::unique_lock life(lifeMutex_, std::try_to_lock);
        if (!life.owns_lock()) return false;
        xruns_.store(connection_.xruns(), std::memory_order_relaxed);
        // Said once for each run of drops, off the real-time threads.
        if (const std::uint32_t dropped = dropped_.load(std::memory_order_relaxed); dropped != reportedDrops_) {
            win32::OutputDebugStringA(("MIDI output \"" + info_.name + "\" (JACK) dropped " + std::to_string(dropped - reportedDrops_) +
                                       " messages: its queue was full or a message was larger than a cycle's buffer\n").c_str());
            reportedDrops_ = dropped;
        }
        if (connection_.check().empty()) return false;
        accepting_.store(false, std::memory_order_release);
        return true;
    }

    static int Process(std::uint32_t frames, void* self) {
        static_cast<JackMidiOutPort*>(self)->process(frames);
        return 0;
    }

    // [JACK's process thread] No locks, no allocation.
    void process(jack_nframes_t frames) {
        jack_client_t* client = connection_.jack()->client();
        void* buffer = jack_port_get_buffer(connection_.port(), frames);
        jack_midi_clear_buffer(buffer);
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        const std::uint32_t rate = jack_get_sample_rate(client);
        // The server's frame clock, widened: the frames before this cycle since the first one seen.
        framesBefore_ = cycles_ == 0 ? 0 : framesBefore_ + static_cast<jack_nframes_t>(cycleStart - lastCycleStart_);
        lastCycleStart_ = cycleStart;
        ++cycles_;
        if (placeAtFrames_) {
            // The server's clock is read before ours, so that a pause between the two readings makes the
            // cycle look later, never earlier.
            const std::int64_t ago = connection_.jack()->sinceCycleStart();
            const REFERENCE_TIME now = clock_->Now();
            if (ago >= 0) {
                const REFERENCE_TIME period = static_cast<REFERENCE_TIME>(
                    (static_cast<std::uint64_t>(frames) * kUnitsPerSecond + rate - 1) / rate);
                // A longer period than before: the latency grows once to cover it.
                if (!frameClock_.started() || period + kLatencyMargin > latency_) latency_ = period + kLatencyMargin;
                frameClock_.observe(now - 10 * ago, framesBefore_, frames, rate);
            }
        }
        const std::uint64_t cycleEnd = framesBefore_ + frames;
        const std::size_t room = jack_midi_max_event_size(buffer);
        jack_nframes_t last = 0;
        while (const MidiEvent* e = events_.front()) {
            jack_nframes_t offset = 0;
            if (placeAtFrames_ && frameClock_.started()) {
                const std::uint64_t frame = frameClock_.frameAt(e->due + latency_, rate);
                if (frame >= cycleEnd) break;  // a later cycle's
                offset = frame > framesBefore_ ? static_cast<jack_nframes_t>(frame - framesBefore_) : 0;
            }
            offset = std::max(offset, last);
            if (e->length > room) {
                // Larger than a whole cycle's buffer can ever hold.
                dropped_.fetch_add(1, std::memory_order_relaxed);
                if (e->length > kInlineBytes) sysex_.pop(nullptr, e->length);
                events_.pop();
                continue;
            }
            jack_midi_data_t* out = jack_midi_event_reserve(buffer, offset, e->length);
            if (out == nullptr) break;  // this cycle's buffer is full: the rest go in the next
            if (e->length > kInlineBytes) {
                sysex_.pop(out, e->length);
            } else {
                std::memcpy(out, e->bytes, e->length);
            }
            events_.pop();
            last = offset;
        }
    }

    ExternalPortName info_;
    std::shared_ptr<Clock> clock_;
    bool placeAtFrames_ = true;

    std::mutex lifeMutex_;  // activation and the watch
    JackConnection connection_;
    PortWatch watch_{kWatchStep};
    std::atomic<std::uint32_t> xruns_{0};
    std::atomic<std::uint32_t> dropped_{0};  // [engine, JACK's process thread] messages that never went out
    std::uint32_t reportedDrops_ = 0;         // [watch]

    // The scheduler's side.
    std::atomic<bool> accepting_{false};
    REFERENCE_TIME lastDue_ = std::numeric_limits<REFERENCE_TIME>::min();
    SpscRing<MidiEvent> events_;
    ByteQueue sysex_;

    // The process callback's side.
    std::uint64_t cycles_ = 0;
    jack_nframes_t lastCycleStart_ = 0;
    std::uint64_t framesBefore_ = 0;
    JackFrameClock frameClock_;
    REFERENCE_TIME latency_ = 0;
};

class JackMidiInPort final : public IDirectMusicPort, private RefCounted<JackMidiInPort> {
public:
    explicit JackMidiInPort(ExternalPortName info) : info_(info), connection_(std::move(info)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override { return GetExternalPortCaps(info_, caps); }

    HRESULT Activate(BOOL active) override {
        if (active == win32::FALSE) {
            if (!connection_.isOpen()) return S_FALSE;
            connection_.close();
            return S_OK;
        }
        if (connection_.isOpen()) return S_FALSE;
        return connection_.open(nullptr, nullptr);
    }

private:
    friend class RefCounted<JackMidiInPort>;
    ~JackMidiInPort() = default;

    ExternalPortName info_;
    JackConnection connection_;
};

class JackMidiPortDriver final : public PortDriver {
public:
    explicit JackMidiPortDriver(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    [[nodiscard]] const char* name() const override { return "JACK MIDI"; }

    std::vector<PortOffer> list() override {
        std::vector<PortOffer> offers;
        const std::unique_ptr<JackServerClock> lister = JackServerClock::Open(kClientName);
        if (lister == nullptr) return offers;  // no JACK server
        for (const bool input : {false, true}) {
            // A port of ours takes MIDI in when it offers an output to another client's input.
            unsigned index = 0;
            for (std::string& name : lister->midiPorts(!input)) {
                if (OwnClients::Get().owns(name)) continue;
                offers.push_back(ExternalPortOffer(ExternalPortName{kJackApi, input, index++, std::move(name)}));
            }
        }
        return offers;
    }

    HRESULT create(const PortOffer& offer, DMUS_PORTPARAMS& p, IDirectMusicPort** port) override {
        return CreateExternalPort(
            offer, p, port, [](const ExternalPortName& info) { return new JackMidiInPort(info); },
            [this](const ExternalPortName& info) { return new JackMidiOutPort(info, clock_); });
    }

private:
    std::shared_ptr<Clock> clock_;
};

}  // namespace

std::unique_ptr<PortDriver> MakeJackMidiPortDriver(std::shared_ptr<Clock> clock) {
    return std::make_unique<JackMidiPortDriver>(std::move(clock));
}

}  // namespace dmusic::engine
