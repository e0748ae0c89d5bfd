// The scheduler thread's worst wake-up delay on the real clock, while the main thread runs the activity
// display's tick and other threads load the processor:
//
//   bench_engine_wakeup [--seconds N] [--tick-ms N] [--load N] [--cpu N | --no-pin]
//
// A song of short notes and controllers on 16 channels, one event every 2 ms, plays through the program's
// own monitor tool (MidiTool) into a port that records, for every message, how late it was handed over:
// the real clock's reading at the hand-over less the message's due time. That is the scheduler thread's
// wake-up delay plus its work, including any wait for LevelLock.
//
// The main thread reads the levels as the display's tick does (GetChannelLevels, under LevelLock) every
// --tick-ms (50, the display's fastest mode; 0 reads continuously, which makes a preemption inside the
// hold likely rather than rare). --load threads spin at ordinary priority. By default the whole process is
// pinned to one processor (the first it may use, or --cpu), so that the load competes with the main thread
// and a main thread preempted while it holds LevelLock keeps the scheduler thread waiting unless the lock
// lends it the waiter's priority.
//
// Prints one line: "scheduler worst wake-up delay: N us (...)", with the worst after the song's first second.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/tool/MidiTool.h"
#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/ToolGraph.h"
#include "platform/dmusic/loader/Segment.h"

namespace {

using namespace dmusic;
using namespace dmusic::engine;
using namespace std::chrono_literals;

// Records how late each message reached it, into room made before the song starts.
class LatenessPort final : public IDirectMusicPort, public PortSink {
public:
    LatenessPort(std::shared_ptr<Clock> clock, std::size_t room) : clock_(std::move(clock)), late_(room) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort}, Answers<PortSink>{IID_PortSink});
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the stack
    HRESULT Activate(BOOL) override { return S_OK; }
    HRESULT GetCaps(DMUS_PORTCAPS*) override { return E_NOTIMPL; }
    void Send(REFERENCE_TIME due, DWORD, const BYTE*, DWORD) override {
        const REFERENCE_TIME now = clock_->Now();
        if (!playing_.load(std::memory_order_acquire)) return;  // the stop's own messages
        if (policy_.load(std::memory_order_relaxed) < 0) policy_.store(sched_getscheduler(0), std::memory_order_relaxed);
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i < late_.size()) {
            late_[i] = now - due;
            count_.store(i + 1, std::memory_order_release);
        }
    }
    DWORD ChannelGroups() override { return 1; }
    bool TakesDownloads() override { return false; }
    void SetPlaying(bool on) override { playing_.store(on, std::memory_order_release); }

    // The scheduling policy of the thread that sends (the scheduler's), -1 before the first message.
    [[nodiscard]] int senderPolicy() const { return policy_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::vector<REFERENCE_TIME> lateness() const {
        return {late_.begin(), late_.begin() + static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire))};
    }

private:
    std::shared_ptr<Clock> clock_;
    std::vector<REFERENCE_TIME> late_;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> playing_{false};
    std::atomic<int> policy_{-1};
    std::atomic<ULONG> refs_{1};
};

// One event every 2 ms at 120 beats a minute (768 ticks a quarter: 1.536 ticks a millisecond, so 3 ticks
// is 1.95 ms): notes of 2 ticks and expression controllers, round the 16 channels.
SongDataPtr SteadySong(int seconds) {
    auto song = std::make_shared<SongData>();
    song->tempoMap.push_back({0, 500000});
    const int events = seconds * 512;
    for (int i = 0; i < events; ++i) {
        SongEvent e{};
        e.time = 3 * i;
        if (i % 2 == 0) {
            e.kind = EventKind::Note;
            e.status = static_cast<std::uint8_t>(0x90 | (i % 16));
            e.data1 = static_cast<std::uint8_t>(40 + i % 40);
            e.data2 = 100;
            e.duration = 2;
            ++song->noteCount;
        } else {
            e.kind = EventKind::Channel;
            e.status = static_cast<std::uint8_t>(0xB0 | (i % 16));
            e.data1 = 11;
            e.data2 = static_cast<std::uint8_t>(i % 128);
        }
        song->events.push_back(e);
    }
    song->length = 3 * events + 48;
    return song;
}

int FirstUsableCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
}

bool PinProcessTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_engine_wakeup [--seconds N] [--tick-ms N] [--load N] [--cpu N | --no-pin]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    int tickMs = 50;
    int load = 4;
    int cpu = -1;
    bool pin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || v < 0 || v > 100000) return false;
            out = static_cast<int>(v);
            return true;
        };
        if (arg == "--seconds") {
            if (!number(seconds) || seconds == 0) return Usage();
        } else if (arg == "--tick-ms") {
            if (!number(tickMs)) return Usage();
        } else if (arg == "--load") {
            if (!number(load)) return Usage();
        } else if (arg == "--cpu") {
            if (!number(cpu)) return Usage();
        } else if (arg == "--no-pin") {
            pin = false;
        } else {
            return Usage();
        }
    }
    if (pin) {
        if (cpu < 0) cpu = FirstUsableCpu();
        if (!PinProcessTo(cpu)) {
            std::fprintf(stderr, "bench_engine_wakeup: cannot run on processor %d\n", cpu);
            return 1;
        }
    }

    EngineConfig config;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    Ref<IDirectMusicPerformance> performance;
    if (failed(Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid())) ||
        failed(performance->Init(nullptr, nullptr, nullptr))) {
        std::fprintf(stderr, "bench_engine_wakeup: the engine did not start\n");
        return 1;
    }
    auto clock = MakeRealClock();
    LatenessPort port(clock, static_cast<std::size_t>(seconds) * 1024 + 4096);
    (void)performance->AddPort(&port);
    (void)performance->AssignPChannelBlock(0, &port, 1);
    auto* tool = new MidiTool();
    Ref<IDirectMusicGraph> graph;
    (void)ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid());
    (void)graph->InsertTool(tool, nullptr, 0, 0);
    (void)performance->SetGraph(graph.get());

    std::atomic<bool> stop{false};
    std::vector<std::thread> hogs;
    for (int i = 0; i < load; ++i) {
        hogs.emplace_back([&stop] {
            volatile std::uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }

    Ref<Segment> segment = Segment::create(SteadySong(seconds));
    Ref<IDirectMusicSegmentState> state;
    (void)performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put());

    std::int32_t levels[16];
    std::uint64_t ticks = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + 200ms;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        tool->GetChannelLevels(levels, 16);
        ++ticks;
        if (tickMs > 0) {
            next += std::chrono::milliseconds(tickMs);
            std::this_thread::sleep_until(next);
        }
    }
    (void)performance->Stop(nullptr, nullptr, 0, 0);
    stop.store(true);
    for (std::thread& t : hogs) t.join();
    (void)performance->CloseDown();
    tool->Release();

    std::vector<REFERENCE_TIME> late = port.lateness();
    if (late.empty()) {
        std::fprintf(stderr, "bench_engine_wakeup: nothing was delivered\n");
        return 1;
    }
    // Where the worst one fell, and the worst after the first second, so that a delay at the song's start
    // is told apart from one in its course.
    const auto worstAt = static_cast<std::size_t>(std::max_element(late.begin(), late.end()) - late.begin());
    constexpr std::size_t kFirstSecond = 768;  // messages in the song's first second
    const REFERENCE_TIME worstLater =
        late.size() > kFirstSecond ? *std::max_element(late.begin() + kFirstSecond, late.end()) : 0;
    std::sort(late.begin(), late.end());
    const auto us = [](REFERENCE_TIME t) { return static_cast<long long>(t / 10); };
    const auto at = [&late](double q) { return late[std::min(late.size() - 1, static_cast<std::size_t>(q * static_cast<double>(late.size())))]; };
    const std::size_t overMs = static_cast<std::size_t>(late.end() - std::upper_bound(late.begin(), late.end(), REFERENCE_TIME{10'000}));
    std::string where = pin ? "all on processor " + std::to_string(cpu) : "not pinned";
    std::printf("scheduler worst wake-up delay: %lld us (message %zu of %zu in %d s; after the first second %lld us; p99.9 %lld us, median %lld us, %zu over 1 ms; "
                "display tick %s, %llu reads of the levels; %d load threads; %s; scheduler thread %s)\n",
                us(late.back()), worstAt + 1, late.size(), seconds, us(worstLater), us(at(0.999)), us(at(0.5)), overMs,
                tickMs > 0 ? ("every " + std::to_string(tickMs) + " ms").c_str() : "continuous",
                static_cast<unsigned long long>(ticks), load, where.c_str(),
                port.senderPolicy() == SCHED_FIFO || port.senderPolicy() == SCHED_RR ? "real-time" : "ordinary");
    return 0;
}
