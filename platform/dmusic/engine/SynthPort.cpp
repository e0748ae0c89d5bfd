#include "platform/dmusic/engine/SynthPort.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dmusic/EngineOptions.h"
#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/BankRules.h"
#include "platform/dmusic/engine/ByteQueue.h"
#include "platform/dmusic/engine/Decimator.h"
#include "platform/dmusic/engine/JackServer.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/PortWatch.h"
#include "platform/dmusic/engine/PulseServer.h"
#include "platform/dmusic/engine/SpscRing.h"
#include "platform/dmusic/engine/StreamClock.h"
#include "platform/dmusic/engine/SystemQuiet.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

// FluidSynth's audio drivers in the order they are tried: the sound servers first where there are any.
std::vector<std::string> PlatformAudioDrivers() {
#if defined(_WIN32)
    return {"wasapi", "dsound", "waveout"};
#elif defined(__APPLE__)
    return {"coreaudio"};
#elif defined(__linux__)
    return {"pulseaudio", "jack", "alsa", "sdl2", "oss"};
#else
    return {"pulseaudio", "sdl2", "oss"};
#endif
}

constexpr int kBlock = 64;  // FluidSynth's block: notes start only at its boundaries
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
constexpr std::size_t kInlineBytes = 18;
constexpr std::size_t kQueueEvents = 32768;
constexpr std::size_t kSysexBytes = 256 * 1024;
constexpr REFERENCE_TIME kLatencyMargin = 30'000;  // 3 ms on top of one audio period and one block
// Nothing sounding and nothing to play for this long: the reverb's tail has died away too, and the
// synthesizer is not run until something comes (its silence would cost a tenth of a core's time).
constexpr double kQuietSeconds = 2.0;
constexpr auto kWatchStep = std::chrono::milliseconds(100);
// An open stream that has played everything it was given and was given nothing more for this long has
// stopped: FluidSynth's drivers end their thread on a failed write without telling anyone. (Callbacks
// themselves may come half a second apart, when a server takes its audio in large pieces.) Servers
// that say when they go (PulseAudio, JACK) are heard at once; under them only a stream that stays still
// much longer counts (a PulseAudio sink that has just started may take nothing for a second or two).
constexpr REFERENCE_TIME kStalledAfter = 15'000'000;           // 1.5 s
constexpr REFERENCE_TIME kStalledUnderAServer = 50'000'000;    // 5 s
constexpr auto kFirstCallbackWithin = std::chrono::milliseconds(2000);
constexpr REFERENCE_TIME kLateMargin = 200'000;  // 20 ms: the callback's own jitter is not an underrun

// One message on its way to the audio side. System-exclusive data longer than the inline room travels
// in the byte queue beside it.
struct SynthEvent {
    REFERENCE_TIME due;
    std::uint32_t length;
    std::uint16_t group;
    std::uint8_t bytes[kInlineBytes];
};
static_assert(sizeof(SynthEvent) == 32);

void QuietLog(int, const char*, void*) {}

void SilenceFluidSynthLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        // FluidSynth writes its warnings to standard error from the audio thread; this engine reports
        // its own failures through the debug output instead.
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, QuietLog, nullptr);
    });
}

class SynthPort final : public IDirectMusicPort,
                        public PortSink,
                        public PortStatus,
                        public SynthesizerRender,
                        private RefCounted<SynthPort> {
public:
    explicit SynthPort(const SynthPortConfig& config)
        : config_(config), events_(kQueueEvents), sysex_(kSysexBytes) {
        virtualClock_ = dynamic_cast<VirtualClock*>(config_.clock.get());
        channels_ = static_cast<int>(16 * config_.channelGroups);
        msb_.assign(static_cast<std::size_t>(channels_), 0);
        lsb_.assign(static_cast<std::size_t>(channels_), 0);
        if (config_.oversample > 1) decimator_ = std::make_unique<Decimator>(config_.oversample);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Rendering is offered only by a port with no audio output of its own.
        if (object != nullptr && iid == IID_SynthesizerRender && config_.audio != AudioOutput::None) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort},
                                 Answers<PortSink>{IID_PortSink}, Answers<PortStatus>{IID_PortStatus},
                                 Answers<SynthesizerRender>{IID_SynthesizerRender});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT GetCaps(DMUS_PORTCAPS* caps) override {
        if (caps == nullptr) return E_POINTER;
        if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        FillSynthCaps(*caps);
        return S_OK;
    }

    HRESULT Activate(BOOL active) override {
        // The watch takes the life lock itself: it ends before the lock is taken here.
        if (active == win32::FALSE) stopWatch();
        std::lock_guard lock(lifeMutex_);
        if (active == win32::FALSE) {
            if (!active_) return S_FALSE;
            accepting_.store(false, std::memory_order_release);
            if (driver_ != nullptr) {
                delete_fluid_audio_driver(driver_);
                driver_ = nullptr;
            }
            jackClock_.reset();
            pulseWatch_.reset();
            if (synth_ != nullptr) fluid_synth_all_sounds_off(synth_, -1);
            active_ = false;
            return S_OK;
        }
        if (active_) return S_FALSE;
        if (config_.audio == AudioOutput::None) {
            // Offline: the synthesizer is made when rendering begins, so ports nobody renders cost nothing.
            // Messages wait for it (a full queue drops what comes after).
            active_ = true;
            accepting_.store(true, std::memory_order_release);
            return S_OK;
        }
        if (const HRESULT hr = makeSynth(); failed(hr)) return hr;
        discardBefore_.store(config_.clock->Now(), std::memory_order_release);
        failed_.store(false, std::memory_order_release);
        lateCallbacks_.store(0, std::memory_order_relaxed);
        serverXruns_.store(0, std::memory_order_relaxed);
        const HRESULT hr = openAudio();
        if (failed(hr)) return hr;
        active_ = true;
        startWatch();
        return S_OK;
    }

    // ---- Rest and health.
    void Wake() override {
        playing_.store(true, std::memory_order_relaxed);
        std::lock_guard lock(lifeMutex_);
        if (!active_ || driver_ != nullptr || config_.audio == AudioOutput::None || failed_.load()) return;
        const std::uint64_t before = callbacks_.load(std::memory_order_acquire);
        if (failed(openDriver(driverName_))) {
            fail("it could not be opened again");
            return;
        }
        // The stream's clock is set by its first callback: the song is started only after it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (callbacks_.load(std::memory_order_acquire) == before && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void SetPlaying(bool playing) override { playing_.store(playing, std::memory_order_relaxed); }
    bool OutputFailed() override { return failed_.load(std::memory_order_acquire); }
    std::uint32_t Underruns() override {
        return lateCallbacks_.load(std::memory_order_relaxed) + serverXruns_.load(std::memory_order_relaxed);
    }

    // ---- PortSink: [engine]
    void Send(REFERENCE_TIME due, DWORD group, const BYTE* bytes, DWORD length) override {
        if (!accepting_.load(std::memory_order_acquire) || length == 0 || group < 1 || group > config_.channelGroups) return;
        // The audio side takes messages in order: a message never overtakes one sent before it.
        due = std::max(due, lastDue_);
        if (events_.full()) return;
        SynthEvent e{};
        e.due = due;
        e.length = length;
        e.group = static_cast<std::uint16_t>(group);
        if (length <= kInlineBytes) {
            std::memcpy(e.bytes, bytes, length);
        } else {
            if (length > kSysexBytes / 2 || sysex_.room() < length) return;
            sysex_.push(bytes, length);
        }
        (void)events_.push(e);
        lastDue_ = due;
    }
    DWORD ChannelGroups() override { return config_.channelGroups; }
    bool TakesDownloads() override { return true; }

    // ---- SynthesizerRender: [main]
    HRESULT Render(float* left, float* right, DWORD frames) override {
        if (left == nullptr || right == nullptr) return E_POINTER;
        std::lock_guard lock(lifeMutex_);
        if (!active_) return DMUS_E_SYNTHNOTCONFIGURED;
        if (virtualClock_ == nullptr) return E_FAIL;
        if (!rendering_) {
            if (const HRESULT hr = makeSynth(); failed(hr)) return hr;
            origin_ = virtualClock_->Now();
            rendering_ = true;
        }
        if (frames == 0) return S_OK;
        const std::size_t synthFrames = decimator_ ? decimator_->needed(frames) : frames;
        std::size_t done = 0;
        scratchLeft_.resize(std::max<std::size_t>(synthFrames, kBlock));
        scratchRight_.resize(scratchLeft_.size());
        while (done < synthFrames) {
            if (blockPhase_ == 0) {
                // Everything due before the end of this block plays from its start.
                const std::uint64_t blockEnd = framesDone_ + kBlock;
                const REFERENCE_TIME until = origin_ + ceilUnits(blockEnd) - 1;
                const REFERENCE_TIME now = virtualClock_->Now();
                if (until > now) virtualClock_->Advance(until - now);
                applyDue([&](REFERENCE_TIME due) { return frameOf(due - origin_) < blockEnd; });
            }
            const int n = static_cast<int>(std::min<std::size_t>(kBlock - blockPhase_, synthFrames - done));
            fluid_synth_write_float(synth_, n, scratchLeft_.data(), static_cast<int>(done), 1, scratchRight_.data(),
                                    static_cast<int>(done), 1);
            scaleByMasterVolume(scratchLeft_.data() + done, scratchRight_.data() + done, static_cast<std::size_t>(n));
            done += static_cast<std::size_t>(n);
            framesDone_ += static_cast<std::uint64_t>(n);
            blockPhase_ = (blockPhase_ + n) % kBlock;
        }
        if (decimator_) {
            decimator_->feed(scratchLeft_.data(), scratchRight_.data(), synthFrames);
            decimator_->take(left, right, frames);
        } else {
            std::copy_n(scratchLeft_.data(), frames, left);
            std::copy_n(scratchRight_.data(), frames, right);
        }
        return S_OK;
    }
    DWORD SampleRate() override { return config_.sampleRate; }
    int ActiveVoices() override {
        std::lock_guard lock(lifeMutex_);
        return synth_ != nullptr ? fluid_synth_get_active_voice_count(synth_) : 0;
    }
    std::string SoundFontPath() override {
        std::lock_guard lock(lifeMutex_);
        return soundFontPath_;
    }

private:
    friend class RefCounted<SynthPort>;
    ~SynthPort() {
        stopWatch();
        if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
        if (synth_ != nullptr) delete_fluid_synth(synth_);
        if (settings_ != nullptr) delete_fluid_settings(settings_);
    }

    [[nodiscard]] DWORD synthRate() const {
        return streamRate_ != 0 ? streamRate_ : config_.sampleRate * static_cast<DWORD>(std::max(config_.oversample, 1));
    }
    // Reference time units from frame 0 to the start of frame f, rounded up.
    [[nodiscard]] REFERENCE_TIME ceilUnits(std::uint64_t f) const {
        const auto rate = static_cast<std::uint64_t>(synthRate());
        return static_cast<REFERENCE_TIME>((f * kUnitsPerSecond + rate - 1) / rate);
    }
    // The frame that holds a point in time (units from frame 0); negative times give frame 0.
    [[nodiscard]] std::uint64_t frameOf(REFERENCE_TIME units) const {
        if (units <= 0) return 0;
        return static_cast<std::uint64_t>(units) * synthRate() / kUnitsPerSecond;
    }

    HRESULT makeSynth() {
        if (synth_ != nullptr) return S_OK;
        SilenceFluidSynthLog();
        settings_ = new_fluid_settings();
        if (settings_ == nullptr) return E_OUTOFMEMORY;
        fluid_settings_setnum(settings_, "synth.sample-rate", synthRate());
        fluid_settings_setint(settings_, "synth.midi-channels", channels_);
        fluid_settings_setint(settings_, "synth.polyphony", static_cast<int>(std::clamp<DWORD>(config_.voices, 1, 65535)));
        fluid_settings_setint(settings_, "synth.reverb.active", config_.reverb ? 1 : 0);
        fluid_settings_setint(settings_, "synth.chorus.active", config_.chorus ? 1 : 0);
        fluid_settings_setstr(settings_, "synth.midi-bank-select", "gs");
        if (config_.audio == AudioOutput::None && config_.samplesOnDemand) {
            fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        }
        if (config_.periodFrames > 0) fluid_settings_setint(settings_, "audio.period-size", config_.periodFrames);
        if (config_.periods > 0) fluid_settings_setint(settings_, "audio.periods", config_.periods);
        fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
        fluid_settings_setstr(settings_, "audio.jack.id", "Quorvane");
        synth_ = new_fluid_synth(settings_);
        if (synth_ == nullptr) {
            delete_fluid_settings(settings_);
            settings_ = nullptr;
            win32::OutputDebugStringA("Synthesizer: FluidSynth could not be started\n");
            return DMUS_E_SYNTHNOTCONFIGURED;
        }
        std::string tried;
        for (const std::string& path : SoundFontCandidates()) {
            if (!win32::FileExists(path)) {
                tried += "\n  " + path + " (not found)";
                continue;
            }
            const int id = fluid_synth_sfload(synth_, path.c_str(), 1);
            if (id != FLUID_FAILED) {
                soundFontPath_ = path;
                resetChannels(BankMode::GS);
                return S_OK;
            }
            tried += "\n  " + path + " (not a SoundFont FluidSynth can read)";
            win32::OutputDebugStringA(("Synthesizer: " + path + " is not a SoundFont that can be read\n").c_str());
        }
        win32::OutputDebugStringA(("Synthesizer: no General MIDI SoundFont could be loaded. Looked at:" + tried +
                                   "\nSet the \"SoundFont\" setting or QUORVANE_SOUNDFONT to a .sf2 or .sf3 file.\n").c_str());
        delete_fluid_synth(synth_);
        synth_ = nullptr;
        delete_fluid_settings(settings_);
        settings_ = nullptr;
        return DMUS_E_SYNTHNOTCONFIGURED;
    }

    HRESULT remakeSynth() {
        delete_fluid_synth(synth_);
        synth_ = nullptr;
        delete_fluid_settings(settings_);
        settings_ = nullptr;
        return makeSynth();
    }

    HRESULT openAudio() {
        std::vector<std::string> drivers;
        if (!config_.driver.empty()) {
            drivers.push_back(config_.driver);
        } else {
            drivers = PlatformAudioDrivers();
        }
        std::string tried;
        for (const std::string& name : drivers) {
            if (name == "jack") {
                jackClock_ = JackServerClock::Open();
                if (jackClock_ == nullptr) {
                    tried += tried.empty() ? name : ", " + name;
                    continue;
                }
                // A JACK server runs at its own rate and FluidSynth's driver does not bring the
                // synthesizer to it: the synthesizer is made again at that rate, or every note would be
                // out of tune and counted in the wrong frames.
                if (const DWORD rate = jackClock_->rate(); rate >= kSynthMinRate && rate <= kSynthMaxRate && rate != synthRate()) {
                    streamRate_ = rate;
                    if (const HRESULT hr = remakeSynth(); failed(hr)) return hr;
                }
            }
            if (succeeded(openDriver(name))) {
                if (jackClock_ != nullptr) (void)jackClock_->countXruns();
                return S_OK;
            }
            jackClock_.reset();
            tried += tried.empty() ? name : ", " + name;
        }
        win32::OutputDebugStringA(("Synthesizer: no audio output could be opened (tried " + tried +
                                   "). Is a sound server running?\n").c_str());
        return DMUS_E_NOSYNTHSINK;
    }

    // One FluidSynth audio driver with our callback; lifeMutex_ held, the synthesizer made.
    HRESULT openDriver(const std::string& name) {
        if (fluid_settings_setstr(settings_, "audio.driver", name.c_str()) != FLUID_OK) return DMUS_E_NOSYNTHSINK;
        // FluidSynth asks PulseAudio for a buffer of one 64-frame period, which keeps the sound
        // server waking every half millisecond; a period of 512 frames (12 ms) is still well within
        // what this engine's latency covers.
        if (name == "pulseaudio" && config_.periodFrames <= 0) fluid_settings_setint(settings_, "audio.period-size", 512);
        QuietSystemAudio();  // no server is started on our behalf, and libraries keep quiet
        if (name == "pulseaudio") pulseWatch_ = PulseServerWatch::Open();
        accepting_.store(true, std::memory_order_release);
        streamClock_.reset();
        runsOut_.store(0, std::memory_order_relaxed);
        quiet_.store(false, std::memory_order_relaxed);
        driver_ = new_fluid_audio_driver2(settings_, &SynthPort::AudioCallback, this);
        if (driver_ == nullptr) {
            accepting_.store(false, std::memory_order_release);
            pulseWatch_.reset();
            return DMUS_E_NOSYNTHSINK;
        }
        driverName_ = name;
        return S_OK;
    }

    // [main, watch] The output is gone: nothing more is taken, and the debug output says why.
    void fail(const std::string& why) {
        if (failed_.exchange(true, std::memory_order_acq_rel)) return;
        accepting_.store(false, std::memory_order_release);
        win32::OutputDebugStringA(("Synthesizer: the " + driverName_ + " audio output failed: " + why + "\n").c_str());
    }

    void startWatch() {
        if (config_.audio == AudioOutput::None) return;
        watch_.start([this, seen = callbacks_.load(std::memory_order_acquire), progress = std::chrono::steady_clock::now(),
                       reported = std::uint32_t{0}]() mutable {
            watchStep(seen, progress, reported);
            return false;  // the watch goes on after a failure: it also closes the resting stream
        });
    }

    void stopWatch() { watch_.stop(); }

    // [watch] Every 100 ms, on an ordinary thread: notices a stream that stopped or a JACK server that
    // shut down, reports underruns as they come, and closes the stream while it rests (not JACK's, whose
    // connections the user made; there the callback alone stays, and it renders nothing while quiet).
    void watchStep(std::uint64_t& seen, std::chrono::steady_clock::time_point& progress, std::uint32_t& reported) {
        using Steady = std::chrono::steady_clock;
        std::unique_lock life(lifeMutex_, std::try_to_lock);
        const Steady::time_point now = Steady::now();
        if (life.owns_lock() && active_ && !failed_.load(std::memory_order_acquire)) {
            const std::uint64_t calls = callbacks_.load(std::memory_order_acquire);
            if (driver_ == nullptr || calls != seen) {
                seen = calls;
                progress = now;
            }
            const REFERENCE_TIME runsOut = runsOut_.load(std::memory_order_relaxed);
            const REFERENCE_TIME clockNow = config_.clock->Now();
            if (jackClock_ != nullptr) serverXruns_.store(jackClock_->xruns(), std::memory_order_relaxed);
            if (jackClock_ != nullptr && jackClock_->serverGone()) {
                const std::string why = jackClock_->shutdownReason();
                // The dead clients go at once: a JACK client left on a server that has gone keeps the
                // library from seeing the server that takes its place. And before the failure is told:
                // whoever hears of it may start a server in the old one's place, and libjack crashed
                // closing a client while a new server took its name.
                delete_fluid_audio_driver(driver_);
                driver_ = nullptr;
                jackClock_.reset();
                fail(why);
            } else if (pulseWatch_ != nullptr && pulseWatch_->serverGone()) {
                fail(pulseWatch_->why());
            } else if (driver_ != nullptr && calls == 0 && now - progress > kFirstCallbackWithin) {
                fail("the audio stream never started");
            } else if (driver_ != nullptr && calls != 0 &&
                       clockNow - runsOut > (pulseWatch_ != nullptr || jackClock_ != nullptr ? kStalledUnderAServer : kStalledAfter)) {
                fail("the audio stream stopped " + std::to_string((clockNow - runsOut) / 10'000) +
                     " ms ago (the sound server stopped, or the device went away)");
            } else if (driver_ != nullptr && jackClock_ == nullptr && !playing_.load(std::memory_order_relaxed) &&
                       quiet_.load(std::memory_order_relaxed)) {
                delete_fluid_audio_driver(driver_);
                driver_ = nullptr;
                pulseWatch_.reset();
            }
            if (const std::uint32_t total = Underruns(); total > reported) {
                win32::OutputDebugStringA(("Synthesizer: the " + driverName_ + " audio output ran dry (" +
                                           std::to_string(total - reported) + " more, " + std::to_string(total) +
                                           " since it was opened)\n").c_str());
                reported = total;
            }
        }
    }

    static int AudioCallback(void* data, int len, int, float*[], int nout, float* out[]) {
        if (nout < 2 || len <= 0) return FLUID_OK;
        static_cast<SynthPort*>(data)->renderRealtime(len, out[0], out[1]);
        return FLUID_OK;
    }

    // [audio] Places this callback's frames on the reference clock: a message due at t plays at the
    // frame of t + latency.
    void track(REFERENCE_TIME now, int len) {
        REFERENCE_TIME start = now;
        if (jackClock_ != nullptr) {
            if (const std::int64_t ago = jackClock_->sinceCycleStart(); ago >= 0) start = now - 10 * ago;
        }
        const REFERENCE_TIME period = ceilUnits(static_cast<std::uint64_t>(len) + kBlock);
        if (!streamClock_.started()) latency_ = config_.latency > 0 ? config_.latency : period + kLatencyMargin;
        // A longer audio period than assumed: the latency grows once to cover it.
        if (config_.latency <= 0 && period + kLatencyMargin > latency_) latency_ = period + kLatencyMargin;
        streamClock_.observe(start, framesDone_, synthRate());
    }

    void renderRealtime(int len, float* left, float* right) {
        const REFERENCE_TIME now = config_.clock->Now();
        // Where the audio given so far runs out, if it is played from now on or from where it already
        // reaches. A callback that comes after that came too late: the stream ran dry.
        const REFERENCE_TIME runsOut = runsOut_.load(std::memory_order_relaxed);
        if (jackClock_ == nullptr && runsOut != 0 && now > runsOut + kLateMargin) lateCallbacks_.fetch_add(1, std::memory_order_relaxed);
        runsOut_.store(std::max(runsOut, now) + ceilUnits(static_cast<std::uint64_t>(len)), std::memory_order_relaxed);
        track(now, len);
        bool sounding = fluid_synth_get_active_voice_count(synth_) > 0;
        const auto quietAfter = static_cast<std::uint64_t>(kQuietSeconds * synthRate());
        int done = 0;
        while (done < len) {
            if (blockPhase_ == 0) {
                const std::uint64_t blockEnd = framesDone_ + kBlock;
                const REFERENCE_TIME discard = discardBefore_.load(std::memory_order_acquire);
                if (applyDue([&](REFERENCE_TIME due) { return frameOf(due + latency_ - streamClock_.origin()) < blockEnd; }, discard)) {
                    sounding = true;
                }
            }
            if (sounding) quietFrames_ = 0;
            if (blockPhase_ == 0 && quietFrames_ >= quietAfter && len - done >= kBlock) {
                // A whole block of silence without running the synthesizer: its blocks stay in step.
                std::fill_n(left + done, kBlock, 0.0f);
                std::fill_n(right + done, kBlock, 0.0f);
                done += kBlock;
                framesDone_ += kBlock;
                continue;
            }
            const int n = std::min(kBlock - blockPhase_, len - done);
            fluid_synth_write_float(synth_, n, left, done, 1, right, done, 1);
            scaleByMasterVolume(left + done, right + done, static_cast<std::size_t>(n));
            done += n;
            framesDone_ += static_cast<std::uint64_t>(n);
            blockPhase_ = (blockPhase_ + n) % kBlock;
            if (!sounding) quietFrames_ += static_cast<std::uint64_t>(n);
        }
        quiet_.store(quietFrames_ >= quietAfter, std::memory_order_relaxed);
        callbacks_.fetch_add(1, std::memory_order_release);
    }

    // The messages due, in order; true when there were any.
    template <class IsDue>
    bool applyDue(IsDue isDue, REFERENCE_TIME discardBefore = std::numeric_limits<REFERENCE_TIME>::min()) {
        bool any = false;
        while (const SynthEvent* e = events_.front()) {
            if (!isDue(e->due)) break;
            const SynthEvent event = *e;
            events_.pop();
            const std::uint8_t* bytes = event.bytes;
            if (event.length > kInlineBytes) {
                sysexScratch_.resize(event.length);
                sysex_.pop(sysexScratch_.data(), event.length);
                bytes = sysexScratch_.data();
            }
            if (event.due >= discardBefore) apply(event.group, bytes, event.length);
            any = true;
        }
        return any;
    }

    // [audio] One MIDI message into FluidSynth.
    void apply(std::uint16_t group, const std::uint8_t* b, std::uint32_t n) {
        const std::uint8_t status = b[0];
        if (status == 0xF0 || status == 0xF7) {
            applySysex(b, n);
            return;
        }
        if (status == 0xFF) {
            resetChannels(mode_);
            return;
        }
        if (status < 0x80 || status >= 0xF0) return;
        const int ch = (group - 1) * 16 + (status & 0x0F);
        if (ch >= channels_) return;
        const int d1 = n > 1 ? b[1] & 0x7F : 0;
        const int d2 = n > 2 ? b[2] & 0x7F : 0;
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
        case 0x90:
            if (d2 == 0) {
                fluid_synth_noteoff(synth_, ch, d1);
            } else {
                fluid_synth_noteon(synth_, ch, d1, d2);
            }
            break;
        case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
        case 0xB0:
            // Bank selects are read here, by the rules of the last system message (see programChange).
            if (d1 == 0) {
                msb_[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(d2);
            } else if (d1 == 32) {
                lsb_[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(d2);
            } else {
                fluid_synth_cc(synth_, ch, d1, d2);
            }
            break;
        case 0xC0: programChange(ch, d1); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
        case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
        default: break;
        }
    }

    // Bank numbers by the system the song last switched to (see BankRules).
    void programChange(int ch, int program) {
        const BankChoice choice =
            ChooseBank(mode_, msb_[static_cast<std::size_t>(ch)], lsb_[static_cast<std::size_t>(ch)]);
        if (choice.drums) fluid_synth_set_channel_type(synth_, ch, *choice.drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fluid_synth_bank_select(synth_, ch, choice.bank);
        fluid_synth_program_change(synth_, ch, program);
    }

    void applySysex(const std::uint8_t* b, std::uint32_t n) {
        // Only complete F0 ... F7 messages mean anything to the synthesizer.
        if (n < 2 || b[0] != 0xF0) return;
        const std::uint8_t* body = b + 1;
        std::size_t length = n - 1;
        if (body[length - 1] == 0xF7) --length;
        if (length == 0) return;
        if (const std::optional<BankMode> mode = SystemModeOf(body, length)) {
            resetChannels(*mode);
        } else if (const std::optional<int> level = MasterVolumeOf(body, length)) {
            masterScale_ = static_cast<float>(*level) / static_cast<float>(kMasterVolumeFull);
        } else {
            fluid_synth_sysex(synth_, reinterpret_cast<const char*>(body), static_cast<int>(length), nullptr, nullptr,
                              nullptr, 0);
        }
    }

    // The master volume scales what the synthesizer rendered. Not FluidSynth's gain: at a low gain it
    // takes sounding notes for inaudible and ends them, so they would stay silent when the volume rises.
    void scaleByMasterVolume(float* left, float* right, std::size_t frames) const {
        if (masterScale_ == 1.0f) return;
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] *= masterScale_;
            right[i] *= masterScale_;
        }
    }

    // A system reset, then the defaults of the system switched to: the tenth channel of each group is the
    // drum channel.
    void resetChannels(BankMode mode) {
        fluid_synth_system_reset(synth_);
        mode_ = mode;
        for (int ch = 0; ch < channels_; ++ch) {
            const bool drums = ch % 16 == 9;
            fluid_synth_set_channel_type(synth_, ch, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
            msb_[static_cast<std::size_t>(ch)] = ResetBankMsb(mode, drums);
            lsb_[static_cast<std::size_t>(ch)] = 0;
            fluid_synth_program_change(synth_, ch, 0);
        }
    }

    SynthPortConfig config_;
    VirtualClock* virtualClock_ = nullptr;
    int channels_ = 16;

    std::mutex lifeMutex_;  // activation and offline rendering, on the program's thread
    bool active_ = false;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
    std::string soundFontPath_;
    // The last master volume message's level: the scheduler sends the song's level times the program's
    // volume. The rendering side's own.
    float masterScale_ = 1.0f;

    // The scheduler's side.
    std::atomic<bool> accepting_{false};
    REFERENCE_TIME lastDue_ = std::numeric_limits<REFERENCE_TIME>::min();
    SpscRing<SynthEvent> events_;
    ByteQueue sysex_;

    // The audio side.
    BankMode mode_ = BankMode::GS;
    std::vector<std::uint8_t> msb_;
    std::vector<std::uint8_t> lsb_;
    std::vector<std::uint8_t> sysexScratch_ = std::vector<std::uint8_t>(kSysexBytes / 2);
    std::uint64_t framesDone_ = 0;
    int blockPhase_ = 0;
    std::atomic<REFERENCE_TIME> discardBefore_{std::numeric_limits<REFERENCE_TIME>::min()};
    StreamClock streamClock_;
    REFERENCE_TIME latency_ = 0;
    DWORD streamRate_ = 0;  // in real time, the rate of an audio server that keeps its own
    std::unique_ptr<JackServerClock> jackClock_;  // set while playing through JACK
    std::uint64_t quietFrames_ = 0;  // frames since anything sounded or was applied

    // Health and rest. The watch thread runs while the port is active in real time.
    std::string driverName_;  // the audio driver opened; lifeMutex_
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<REFERENCE_TIME> runsOut_{0};
    std::unique_ptr<PulseServerWatch> pulseWatch_;  // while playing through PulseAudio; lifeMutex_
    std::atomic<bool> quiet_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint32_t> lateCallbacks_{0};
    std::atomic<std::uint32_t> serverXruns_{0};
    PortWatch watch_{kWatchStep};

    // Offline rendering.
    bool rendering_ = false;
    REFERENCE_TIME origin_ = 0;
    std::unique_ptr<Decimator> decimator_;
    std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
};

}  // namespace

std::vector<std::string> SoundFontCandidates() {
    std::vector<std::string> paths;
    if (const std::string setting = GetEngineOptions().soundFontSetting; !setting.empty()) paths.push_back(setting);
    if (const char* env = std::getenv("QUORVANE_SOUNDFONT"); env != nullptr && *env != '\0') paths.emplace_back(env);
#if defined(_WIN32)
    // No system folder for SoundFonts: one beside the program, or MSYS2's (soundfont-fluid) in the
    // installation the program came with.
    if (const std::string program = win32::ProgramDirectory(); !program.empty()) {
        paths.push_back(program + "/default-GM.sf2");
        paths.push_back(program + "/../share/soundfonts/default-GM.sf2");
        paths.push_back(program + "/../share/soundfonts/FluidR3_GM.sf2");
    }
#elif defined(__APPLE__)
    // The user's and the system's sound banks, then Homebrew's share folders.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        paths.push_back(std::string(home) + "/Library/Audio/Sounds/Banks/default-GM.sf2");
    }
    paths.emplace_back("/Library/Audio/Sounds/Banks/default-GM.sf2");
    paths.emplace_back("/opt/homebrew/share/soundfonts/default.sf2");
    paths.emplace_back("/usr/local/share/soundfonts/default.sf2");
#else
    paths.emplace_back("/usr/share/sounds/sf2/default-GM.sf2");
    paths.emplace_back("/usr/share/sounds/sf3/default-GM.sf3");
    paths.emplace_back("/usr/share/sounds/sf2/TimGM6mb.sf2");
#endif
    return paths;
}

void FillSynthCaps(DMUS_PORTCAPS& caps) {
    const DWORD size = caps.dwSize;
    caps = DMUS_PORTCAPS{};
    caps.dwSize = size;
    caps.dwFlags = DMUS_PC_DLS | DMUS_PC_SOFTWARESYNTH;
    caps.guidPort = kSynthPortGuid;
    caps.dwClass = DMUS_PC_OUTPUTCLASS;
    caps.dwType = DMUS_PORT_USER_MODE_SYNTH;
    caps.dwMemorySize = 0x7FFFFFFF;  // instruments live in system memory
    caps.dwMaxChannelGroups = kSynthMaxChannelGroups;
    caps.dwMaxVoices = 256;
    caps.dwMaxAudioChannels = 2;
    caps.dwEffectFlags = DMUS_EFFECT_REVERB;
    std::copy(std::begin(kSynthDescription), std::end(kSynthDescription), caps.wszDescription);
}

HRESULT CreateSynthPort(const SynthPortConfig& config, IDirectMusicPort** port) {
    if (port == nullptr) return E_POINTER;
    *port = static_cast<IDirectMusicPort*>(new SynthPort(config));
    return S_OK;
}

}  // namespace dmusic::engine
