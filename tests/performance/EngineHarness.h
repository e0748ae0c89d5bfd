/*
 * Lets a test play a song in controlled steps and compare what came out with exact times.
 * SongBuilder turns written events into a song and a segment, Engine plays the segment, and the
 * test moves the shared virtual clock forward by hand. Messages pass through the RecordingTool
 * objects a test has added and end as MIDI bytes in RecordingPort. Both recorders stamp each entry
 * with that same clock and keep it under a mutex, so a test reads copies while other threads
 * deliver. ExactTime works out independently when a song time is due. Engine's constructor does
 * the setup in the order it needs: create, Init, add the port, assign channels.
 */
#pragma once
// A performance of the real engine on a virtual clock, with a port and a tool that record what reaches
// them, and songs written directly as the loader would build them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/ToolGraph.h"
#include "platform/dmusic/loader/Segment.h"

namespace perftest {

using namespace dmusic;
using namespace dmusic::engine;

// REFERENCE_TIME counts in units of 100 ns, so a second is 10,000,000 of them and a millisecond
// 10,000.
inline constexpr REFERENCE_TIME kSecond = 10'000'000;
inline constexpr REFERENCE_TIME kMillisecond = 10'000;

// Waits in real time for a condition, looking every 5 ms, with a generous bound: real time is never exact.
template <class Condition>
bool WaitFor(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    // The condition is looked at before the deadline, so one that is already true returns without
    // sleeping, and one that comes true during the last sleep still counts even if the bound has
    // passed by then.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What one port was sent, with the clock's reading at the moment.
struct Sent {
    // The due time is what the sender asked for, and clockAt is when the call came. The gap
    // between them shows how far ahead of time a message was handed over.
    REFERENCE_TIME due = 0;
    REFERENCE_TIME clockAt = 0;
    DWORD group = 0;
    std::vector<BYTE> bytes;
    // An empty message gives 0, which is no MIDI status byte, so a comparison with a real status
    // fails instead of reading past the end.
    [[nodiscard]] BYTE status() const { return bytes.empty() ? 0 : bytes[0]; }
};

// An output port that records instead of sounding: the synthesizer cannot show exact due times.
class RecordingPort final : public IDirectMusicPort, public PortSink {
public:
    RecordingPort(std::shared_ptr<Clock> clock, DWORD groups = 1, bool dls = true)
        : clock_(std::move(clock)), groups_(groups), dls_(dls) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // The object has two bases at different addresses, and the caller will use the void
        // pointer as the interface it asked for, so each branch converts to the right base first.
        // IUnknown goes through IDirectMusicPort, which keeps its pointer the same on every call.
        if (iid == IID_IUnknown || iid == IID_IDirectMusicPort) {
            *object = static_cast<IDirectMusicPort*>(this);
        } else if (iid == IID_PortSink) {
            *object = static_cast<PortSink*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is taken into a local because the members are gone after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Activate(BOOL) override { return S_OK; }
    HRESULT GetCaps(DMUS_PORTCAPS* caps) override {
        *caps = DMUS_PORTCAPS{};
        caps->dwSize = sizeof(DMUS_PORTCAPS);
        return S_OK;
    }
    void Send(REFERENCE_TIME due, DWORD group, const BYTE* bytes, DWORD length) override {
        std::lock_guard lock(mutex_);
        // The bytes are copied, so the record does not depend on the sender's buffer after the
        // call. The clock is read under the lock, together with the push.
        sent_.push_back(Sent{due, clock_->Now(), group, std::vector<BYTE>(bytes, bytes + length)});
    }
    DWORD ChannelGroups() override { return groups_; }
    bool TakesDownloads() override { return dls_; }
    bool OutputFailed() override { return failed.load(); }
    void SetPlaying(bool on) override { playing.store(on); }

    std::atomic<bool> failed{false};   // set by a test: the port's output went away
    std::atomic<bool> playing{false};  // what the performance last told the port

    // Returns a copy made under the lock, so a test can walk through it while the engine goes on
    // sending.
    [[nodiscard]] std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Only what a song plays: the stop's controllers (sustain off, all notes off) left out.
    [[nodiscard]] std::vector<Sent> played() const {
        std::vector<Sent> out;
        for (const Sent& s : sent()) {
            // Masking with 0xF0 drops the channel: B3 40 00 (sustain off on channel 3) is left
            // out, while B3 40 7F (sustain on) stays. Controller 123 is left out with any value.
            // The match is by bytes alone, so the same controllers written in a song are left out
            // too.
            const bool stopController = s.bytes.size() == 3 && (s.status() & 0xF0) == 0xB0 &&
                                        ((s.bytes[1] == 64 && s.bytes[2] == 0) || s.bytes[1] == 123);
            if (!stopController) out.push_back(s);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }

private:
    // Private, so the port can be neither a local variable nor deleted from outside: Release is
    // the one way it ends.
    ~RecordingPort() = default;
    std::shared_ptr<Clock> clock_;
    DWORD groups_;
    bool dls_;
    // Starts at 1, the creator's own reference. Take it over with Ref::adopt, since a further
    // AddRef would keep the object alive for ever.
    std::atomic<ULONG> refs_{1};
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

// What one tool saw of one message.
struct Seen {
    DWORD type = 0;
    MUSIC_TIME mt = 0;
    REFERENCE_TIME rt = 0;
    REFERENCE_TIME clockAt = 0;
    DWORD pchannel = 0;
    DWORD flags = 0;
    BYTE noteFlags = 0;
    BYTE key = 0;
    BYTE velocity = 0;
    MUSIC_TIME duration = 0;
    BYTE status = 0;
    BYTE byte1 = 0;
    BYTE byte2 = 0;
    double tempo = 0;
    // Stays 0xFFFFFFFF unless the message was a notification. The other type-specific fields
    // likewise keep their defaults when the message is of another type.
    DWORD notification = 0xFFFFFFFF;
    // For comparing identity only, such as whether two tools saw the same message. The message may
    // have been freed or used again by the time a test looks.
    const DMUS_PMSG* address = nullptr;
};

// A tool that records every message it is given and answers as told.
class RecordingTool final : public IDirectMusicTool {
public:
    // The default types leave notifications out, so a test that wants to see them has to name
    // DMUS_PMSGT_NOTIFICATION itself.
    explicit RecordingTool(std::shared_ptr<Clock> clock, DWORD delivery = DMUS_PMSGF_TOOL_ATTIME,
                           std::vector<DWORD> types = {DMUS_PMSGT_NOTE, DMUS_PMSGT_MIDI, DMUS_PMSGT_TEMPO})
        : clock_(std::move(clock)), delivery_(delivery), types_(std::move(types)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDirectMusicTool) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Init(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT GetMsgDeliveryType(DWORD* type) override {
        *type = delivery_;
        return S_OK;
    }
    HRESULT GetMediaTypeArraySize(DWORD* size) override {
        *size = static_cast<DWORD>(types_.size());
        return S_OK;
    }
    HRESULT GetMediaTypes(DWORD** types, DWORD count) override {
        // The caller must pass exactly the count that GetMediaTypeArraySize gave. Any other count
        // is refused before the array is touched.
        if (count != types_.size()) return E_FAIL;
        std::copy(types_.begin(), types_.end(), *types);
        return S_OK;
    }
    HRESULT ProcessPMsg(IDirectMusicPerformance*, DMUS_PMSG* msg) override {
        Seen s;
        s.type = msg->dwType;
        s.mt = msg->mtTime;
        s.rt = msg->rtTime;
        s.clockAt = clock_->Now();
        s.pchannel = msg->dwPChannel;
        s.flags = msg->dwFlags;
        s.address = msg;
        // The type decides which larger structure the message really is, so the cast is made only
        // after the check. Other types keep just the common fields.
        if (msg->dwType == DMUS_PMSGT_NOTE) {
            const auto* n = static_cast<const DMUS_NOTE_PMSG*>(msg);
            s.noteFlags = n->bFlags;
            s.key = n->bMidiValue;
            s.velocity = n->bVelocity;
            s.duration = n->mtDuration;
        } else if (msg->dwType == DMUS_PMSGT_MIDI) {
            const auto* m = static_cast<const DMUS_MIDI_PMSG*>(msg);
            s.status = m->bStatus;
            s.byte1 = m->bByte1;
            s.byte2 = m->bByte2;
        } else if (msg->dwType == DMUS_PMSGT_TEMPO) {
            s.tempo = static_cast<const DMUS_TEMPO_PMSG*>(msg)->dblTempo;
        } else if (msg->dwType == DMUS_PMSGT_NOTIFICATION) {
            s.notification = static_cast<const DMUS_NOTIFICATION_PMSG*>(msg)->dwNotificationOption;
        }
        {
            // The lock covers the push alone, so the call into the graph below is made without
            // holding it. The record is complete before that call, which readdresses the message
            // to the next tool.
            std::lock_guard lock(mutex_);
            seen_.push_back(s);
        }
        // A message to be requeued must first be stamped with its next destination. If stamping
        // fails it has nowhere to go, so the tool has it freed rather than sending it round again.
        // A message without a graph gets the plain answer.
        if (answer == DMUS_S_REQUEUE && msg->pGraph != nullptr && failed(msg->pGraph->StampPMsg(msg))) return DMUS_S_FREE;
        return answer;
    }
    HRESULT Flush(IDirectMusicPerformance*, DMUS_PMSG*, REFERENCE_TIME) override { return E_NOTIMPL; }

    [[nodiscard]] std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Read without the lock by whichever thread delivers, so set it while no message is on its
    // way.
    HRESULT answer = DMUS_S_REQUEUE;

private:
    ~RecordingTool() = default;
    std::shared_ptr<Clock> clock_;
    DWORD delivery_;
    std::vector<DWORD> types_;
    std::atomic<ULONG> refs_{1};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// A song written event by event, sorted as the loader sorts it.
class SongBuilder {
public:
    SongBuilder& note(MUSIC_TIME at, int channel, int key, int velocity, MUSIC_TIME duration) {
        // One event holds the whole note, with its duration in place of a separate note-off. The
        // channel must be 0 to 15, as it is merged into the low half of the status byte: channel 3
        // gives 0x93.
        return add({at, duration, 0, EventKind::Note, static_cast<std::uint8_t>(0x90 | channel),
                    static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
    }
    SongBuilder& control(MUSIC_TIME at, int channel, int controller, int value) {
        return add({at, 0, 0, EventKind::Channel, static_cast<std::uint8_t>(0xB0 | channel),
                    static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)});
    }
    SongBuilder& program(MUSIC_TIME at, int channel, int number) {
        // A program change has a single data byte, so the second is 0. A channel of 16 would turn
        // 0xC0 into 0xD0, another kind of message.
        return add({at, 0, 0, EventKind::Channel, static_cast<std::uint8_t>(0xC0 | channel),
                    static_cast<std::uint8_t>(number), 0});
    }
    // Any other channel message: pitch bend, channel pressure, key pressure...
    SongBuilder& message(MUSIC_TIME at, int status, int data1, int data2) {
        return add({at, 0, 0, EventKind::Channel, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                    static_cast<std::uint8_t>(data2)});
    }
    SongBuilder& tempo(MUSIC_TIME at, std::uint32_t microsecondsPerQuarter) {
        // The tempo goes in twice: into the map, from which times are computed, and into the
        // events, so that it is also played in its place among them. For example 600000
        // microseconds per quarter is 100 beats a minute.
        song_.tempoMap.push_back({at, microsecondsPerQuarter});
        return add({at, 0, microsecondsPerQuarter, EventKind::Tempo, 0xFF, 0x51, 0});
    }
    SongBuilder& sysex(MUSIC_TIME at, const std::vector<std::uint8_t>& bytes) {
        // All sysex bytes lie in one array, and each message is an offset and a length in it. The
        // index and the offset must be read before anything is appended: messages of 6 and then 4
        // bytes become (0, 6) and (6, 4), with events carrying index 0 and 1.
        const auto index = static_cast<std::uint32_t>(song_.sysex.size());
        song_.sysex.push_back({static_cast<std::uint32_t>(song_.sysexBytes.size()), static_cast<std::uint32_t>(bytes.size())});
        song_.sysexBytes.insert(song_.sysexBytes.end(), bytes.begin(), bytes.end());
        return add({at, 0, index, EventKind::Sysex, bytes.empty() ? std::uint8_t{0xF0} : bytes[0], 0, 0});
    }
    SongBuilder& length(MUSIC_TIME l) {
        // Zero or less means that build works the length out from the events.
        length_ = l;
        return *this;
    }
    [[nodiscard]] SongDataPtr build() const {
        // The work is done on a copy, so the builder stays as written and can be extended and
        // built again.
        SongData copy = song_;
        auto song = std::make_shared<SongData>(std::move(copy));
        // A stable sort keeps events of equal time in the order they were written: a program
        // change added before a note at time 0 still comes first.
        std::stable_sort(song->events.begin(), song->events.end(),
                         [](const SongEvent& a, const SongEvent& b) { return a.time < b.time; });
        std::stable_sort(song->tempoMap.begin(), song->tempoMap.end(),
                         [](const TempoPoint& a, const TempoPoint& b) { return a.time < b.time; });
        // The map must cover the song from time 0. One that begins at 768 gets a point {0, 500000}
        // in front, 120 beats a minute, while a point already at 0 is left as it is.
        if (song->tempoMap.empty() || song->tempoMap.front().time != 0) {
            std::vector<TempoPoint> withStart;
            withStart.reserve(song->tempoMap.size() + 1);
            withStart.push_back(TempoPoint{0, 500000});
            for (const TempoPoint& p : song->tempoMap) withStart.push_back(p);
            song->tempoMap = std::move(withStart);
        }
        MUSIC_TIME end = 0;
        for (const SongEvent& e : song->events) {
            // The end is the latest point reached, not the last event's start: a note at 1000
            // lasting 500 ends at 1500, and a controller at 1600 moves the end to 1600.
            end = std::max(end, e.time + (e.kind == EventKind::Note ? e.duration : 0));
            if (e.kind == EventKind::Note) ++song->noteCount;
        }
        song->length = length_ > 0 ? length_ : end;
        return song;
    }
    [[nodiscard]] Ref<IDirectMusicSegment> segment() const {
        Ref<Segment> s = Segment::create(build());
        // The reference is handed from one Ref to the other by detach and adopt, so the count does
        // not change. Each call builds a new segment.
        return Ref<IDirectMusicSegment>::adopt(static_cast<IDirectMusicSegment*>(s.detach()));
    }

private:
    SongBuilder& add(SongEvent e) {
        song_.events.push_back(e);
        return *this;
    }
    SongData song_;
    MUSIC_TIME length_ = 0;
};

// The exact reference time of a song time when the song starts at reference time 0: the sum over the
// tempo map of ticks times 10 x microseconds per quarter gives 768ths of 100 ns, rounded once.
inline REFERENCE_TIME ExactTime(const std::vector<TempoPoint>& tempoMap, std::int64_t songTime) {
    std::int64_t fine = 0;
    for (std::size_t i = 0; i < tempoMap.size(); ++i) {
        const std::int64_t from = tempoMap[i].time;
        // The last tempo holds without end, so its stretch has no upper limit.
        const std::int64_t to = i + 1 < tempoMap.size() ? tempoMap[i + 1].time : INT64_MAX;
        if (songTime <= from) break;
        // With {0, 500000} and {768, 250000}, time 1152 adds 768 x 5,000,000 and 384 x 2,500,000,
        // together 4,800,000,000, which divided by 768 gives 6,250,000, or 0.625 s. Adding up
        // before dividing keeps rounding errors from piling up at each tempo change.
        fine += (std::min(songTime, to) - from) * 10 * static_cast<std::int64_t>(tempoMap[i].microsecondsPerQuarter);
    }
    // Adding 384, half of 768, rounds to the nearest unit instead of down.
    return (fine + 384) / 768;
}

// A performance on a virtual clock with a recording port on PChannels 0 to 15.
class Engine {
public:
    explicit Engine(std::size_t poolSize = 0) {
        EngineConfig config;
        config.clock = clock;
        // With no audio output and no MIDI ports listed, a test does not depend on the machine's
        // devices.
        config.audio = AudioOutput::None;
        config.listMidiPorts = false;
        config.messagePoolSize = poolSize;
        EXPECT_EQ(Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid()), S_OK);
        EXPECT_EQ(performance->Init(nullptr, nullptr, nullptr), S_OK);
        port = Ref<RecordingPort>::adopt(new RecordingPort(clock));
        EXPECT_EQ(performance->AddPort(port.get()), S_OK);
        // Block 0 is PChannels 0 to 15, mapped to channel group 1 of the port. The port has to be
        // added first.
        EXPECT_EQ(performance->AssignPChannelBlock(0, port.get(), 1), S_OK);
    }
    ~Engine() {
        // Closed down while the port, the graph and the clock still exist, since the members are
        // released only after this body. The check covers a creation that failed.
        if (performance) performance->CloseDown();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A tool in a graph of its own, set on the performance.
    Ref<RecordingTool> addTool(DWORD delivery = DMUS_PMSGF_TOOL_ATTIME,
                               std::vector<DWORD> types = {DMUS_PMSGT_NOTE, DMUS_PMSGT_MIDI, DMUS_PMSGT_TEMPO},
                               DWORD* pchannels = nullptr, DWORD count = 0) {
        auto tool = Ref<RecordingTool>::adopt(new RecordingTool(clock, delivery, std::move(types)));
        // The graph is made with the first tool and shared by later ones, so several calls build
        // one chain.
        if (!graph) {
            EXPECT_EQ(ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid()), S_OK);
            EXPECT_EQ(performance->SetGraph(graph.get()), S_OK);
        }
        // A null array with a count of 0 puts the tool on all PChannels.
        EXPECT_EQ(graph->InsertTool(tool.get(), pchannels, count, -1), S_OK);
        return tool;
    }
    Ref<IDirectMusicSegmentState> play(const Ref<IDirectMusicSegment>& segment) {
        Ref<IDirectMusicSegmentState> state;
        EXPECT_EQ(performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
        return state;
    }
    // Turns an absolute time into the step that Advance takes. It should not lie before the
    // clock's present reading, or the step would be negative.
    void advanceTo(REFERENCE_TIME t) { clock->Advance(t - clock->Now()); }
    [[nodiscard]] MUSIC_TIME musicNow() {
        MUSIC_TIME mt = 0;
        EXPECT_EQ(performance->GetTime(nullptr, &mt), S_OK);
        return mt;
    }
    // Every notification queued so far, taken and freed.
    std::vector<DWORD> takeNotifications() {
        std::vector<DWORD> options;
        DMUS_NOTIFICATION_PMSG* n = nullptr;
        // Taking a notification makes the caller its owner, so each is freed here, after its
        // option has been read. The loop ends at the first answer other than S_OK, which is how an
        // empty queue shows.
        while (performance->GetNotificationPMsg(&n) == S_OK) {
            // An option code has meaning only within its notification type, so the type is checked
            // before the bare number is kept.
            EXPECT_EQ(n->guidNotificationType, GUID_NOTIFICATION_SEGMENT);
            options.push_back(n->dwNotificationOption);
            EXPECT_EQ(performance->FreePMsg(n), S_OK);
        }
        return options;
    }

    // Built by its initializer before the constructor body runs, which passes it to both the
    // performance and the port. Being declared first, it is also the last member destroyed.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    Ref<IDirectMusicPerformance> performance;
    Ref<RecordingPort> port;
    Ref<IDirectMusicGraph> graph;
};

}  // namespace perftest
