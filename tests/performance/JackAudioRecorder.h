#pragma once
// A JACK client with one audio input that records it frame by frame, each cycle at its place on the
// server's frame counter (a cycle this client missed stays silent instead of shifting what follows).
// For tests and measurements.

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace perftest {

class JackAudioRecorder {
public:
    explicit JackAudioRecorder(const std::string& name, std::size_t seconds = 120) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        audio_.reserve(jack_get_sample_rate(client_) * seconds);
        if (port_ == nullptr || jack_set_process_callback(client_, &JackAudioRecorder::Process, this) != 0 ||
            jack_set_xrun_callback(client_, &JackAudioRecorder::Xrun, this) != 0 || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackAudioRecorder() {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    JackAudioRecorder(const JackAudioRecorder&) = delete;
    JackAudioRecorder& operator=(const JackAudioRecorder&) = delete;

    [[nodiscard]] bool ok() const { return client_ != nullptr; }
    // Connects the first audio output whose name matches the pattern to this client's input.
    bool connectFrom(const char* pattern) {
        const char** ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (ports == nullptr) return false;
        const int r = ports[0] != nullptr ? jack_connect(client_, ports[0], jack_port_name(port_)) : -1;
        jack_free(ports);
        return r == 0;
    }
    [[nodiscard]] unsigned rate() const { return jack_get_sample_rate(client_); }
    [[nodiscard]] unsigned period() const { return jack_get_buffer_size(client_); }
    // Starts a new recording.
    void clear() {
        std::lock_guard lock(mutex_);
        audio_.clear();
        started_ = false;
        missed_ = 0;
        xruns_.store(0);
    }
    [[nodiscard]] std::vector<float> audio() const {
        std::lock_guard lock(mutex_);
        return audio_;
    }
    [[nodiscard]] std::size_t missedCycles() const {
        std::lock_guard lock(mutex_);
        return missed_;
    }
    // Cycles the server could not finish in time, any client's.
    [[nodiscard]] int xruns() const { return xruns_.load(); }

private:
    static int Process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackAudioRecorder*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port_, n));
        const jack_nframes_t frame = jack_last_frame_time(self->client_);
        std::lock_guard lock(self->mutex_);
        if (!self->started_) {
            self->started_ = true;
            self->first_ = frame;
        } else if (frame != self->expected_) {
            ++self->missed_;
        }
        self->expected_ = frame + n;
        const std::size_t at = static_cast<jack_nframes_t>(frame - self->first_);
        if (at + n <= self->audio_.capacity()) {
            self->audio_.resize(at, 0.0f);
            self->audio_.insert(self->audio_.end(), in, in + n);
        }
        return 0;
    }
    static int Xrun(void* arg) {
        ++static_cast<JackAudioRecorder*>(arg)->xruns_;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<float> audio_;
    bool started_ = false;
    jack_nframes_t first_ = 0;
    jack_nframes_t expected_ = 0;
    std::size_t missed_ = 0;
    std::atomic<int> xruns_{0};
};

}  // namespace perftest
