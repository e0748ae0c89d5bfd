#pragma once
// An ALSA sequencer client with one MIDI input port that keeps every note-on it receives with the
// sequencer's own real-time stamp (taken in the kernel as the event is delivered, on a queue of this
// client) and the monotonic clock's reading when this client read it. For the latency benchmark.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class AlsaSeqRecorder {
public:
    struct NoteOn {
        std::uint8_t channel;
        std::uint8_t key;
        std::uint8_t velocity;
        std::int64_t stampNs;     // the queue's real time at delivery, from the queue's start
        std::int64_t receivedUs;  // steady_clock when read
    };

    explicit AlsaSeqRecorder(const std::string& name) {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, name.c_str());
        queue_ = snd_seq_alloc_named_queue(seq_, "stamps");
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_name(info, "in");
        snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_port_info_set_timestamping(info, 1);
        snd_seq_port_info_set_timestamp_real(info, 1);
        snd_seq_port_info_set_timestamp_queue(info, queue_);
        if (queue_ < 0 || snd_seq_create_port(seq_, info) < 0 || snd_seq_start_queue(seq_, queue_, nullptr) < 0 ||
            snd_seq_drain_output(seq_) < 0) {
            snd_seq_close(seq_);
            seq_ = nullptr;
            return;
        }
        queueStartUs_ = NowUs();
        portName_ = name + ":in";
        reader_ = std::thread([this] { Read(); });
    }
    ~AlsaSeqRecorder() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        if (seq_ != nullptr) snd_seq_close(seq_);
    }
    AlsaSeqRecorder(const AlsaSeqRecorder&) = delete;
    AlsaSeqRecorder& operator=(const AlsaSeqRecorder&) = delete;

    [[nodiscard]] bool ok() const { return seq_ != nullptr; }
    [[nodiscard]] const std::string& portName() const { return portName_; }  // "client:in", as RtMidi starts it
    // steady_clock (microseconds) at the queue's start, within the time a queue start takes to arrive.
    [[nodiscard]] std::int64_t queueStartUs() const { return queueStartUs_; }
    void clear() {
        std::lock_guard lock(mutex_);
        notes_.clear();
    }
    [[nodiscard]] std::vector<NoteOn> notes() const {
        std::lock_guard lock(mutex_);
        return notes_;
    }

private:
    static std::int64_t NowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void Read() {
        std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        while (!stop_.load()) {
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(seq_, &ev) >= 0 && ev != nullptr) {
                if (ev->type != SND_SEQ_EVENT_NOTEON || ev->data.note.velocity == 0) continue;
                const std::int64_t stamp = (ev->flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL
                                               ? static_cast<std::int64_t>(ev->time.time.tv_sec) * 1'000'000'000 + ev->time.time.tv_nsec
                                               : -1;
                std::lock_guard lock(mutex_);
                notes_.push_back({ev->data.note.channel, ev->data.note.note, ev->data.note.velocity, stamp, NowUs()});
            }
        }
    }

    snd_seq_t* seq_ = nullptr;
    int queue_ = -1;
    std::int64_t queueStartUs_ = 0;
    std::string portName_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<NoteOn> notes_;
};

}  // namespace bench
