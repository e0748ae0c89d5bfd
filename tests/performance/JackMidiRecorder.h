#pragma once
// A JACK client with one MIDI input that keeps every event it receives, with the time it arrived on the
// system's monotonic clock (the clock the engine runs on). For tests and measurements.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace perftest {

class JackMidiRecorder {
public:
    struct Event {
        std::vector<std::uint8_t> bytes;
        std::int64_t microseconds;  // JACK's clock: the time of the event's frame
        std::int64_t received;      // the monotonic clock (microseconds) when this client was handed it
        std::uint32_t frame;        // the server's frame clock: the event's own frame
        std::uint32_t offset;       // the event's frame within its cycle
    };

    explicit JackMidiRecorder(const std::string& name) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (port_ == nullptr || jack_set_process_callback(client_, &JackMidiRecorder::Process, this) != 0 ||
            jack_set_xrun_callback(client_, &JackMidiRecorder::Xrun, this) != 0 ||
            jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
            return;
        }
        portName_ = jack_port_name(port_);
    }
    ~JackMidiRecorder() {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    JackMidiRecorder(const JackMidiRecorder&) = delete;
    JackMidiRecorder& operator=(const JackMidiRecorder&) = delete;

    [[nodiscard]] bool ok() const { return client_ != nullptr; }
    [[nodiscard]] const std::string& portName() const { return portName_; }  // "client:in"
    // The ports that send into this one now ("client:port").
    [[nodiscard]] std::vector<std::string> senders() const {
        std::vector<std::string> names;
        if (port_ == nullptr) return names;
        const char** ports = jack_port_get_all_connections(client_, port_);
        if (ports == nullptr) return names;
        for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
        jack_free(static_cast<void*>(ports));
        return names;
    }
    [[nodiscard]] std::uint32_t periodFrames() const { return client_ ? jack_get_buffer_size(client_) : 0; }
    // The bytes a MIDI port's buffer holds in one cycle.
    [[nodiscard]] std::size_t midiBufferBytes() const {
        return client_ ? jack_port_type_get_buffer_size(client_, JACK_DEFAULT_MIDI_TYPE) : 0;
    }
    [[nodiscard]] std::uint32_t sampleRate() const { return client_ ? jack_get_sample_rate(client_) : 0; }
    // Cycles the server did not finish in time: MIDI of such a cycle can be lost.
    [[nodiscard]] int xruns() const { return xruns_.load(); }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        xruns_.store(0);
    }
    [[nodiscard]] std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidiRecorder*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        const auto received = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0) continue;
            Event ev{std::vector<std::uint8_t>(e.buffer, e.buffer + e.size),
                     static_cast<std::int64_t>(jack_frames_to_time(self->client_, start + e.time)), received,
                     start + e.time, e.time};
            std::lock_guard lock(self->mutex_);
            self->events_.push_back(std::move(ev));
        }
        return 0;
    }

    static int Xrun(void* arg) {
        ++static_cast<JackMidiRecorder*>(arg)->xruns_;
        return 0;
    }

    std::atomic<int> xruns_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::string portName_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace perftest
