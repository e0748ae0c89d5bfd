// The scheduler's throughput on a virtual clock: messages through a graph with one tool and on to a
// port, counted with the allocations made while they flow (there should be none).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/ToolGraph.h"
#include "platform/dmusic/loader/Segment.h"

namespace {

// Both benchmarks read this tally before and after a stretch of work and report the difference. It
// covers the whole process, so allocations by other threads in that stretch are included.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Every allocation of the process is counted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Relaxed order is enough because the counter guards no other data.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // return a non-null pointer even for size 0. One byte is requested instead.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so both delete forms must hand it back
// with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace dmusic;
using namespace dmusic::engine;

// A port that only counts what it is sent.
class CountingPort final : public IDirectMusicPort, public PortSink {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort}, Answers<PortSink>{IID_PortSink});
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the stack
    HRESULT Activate(BOOL) override { return S_OK; }
    HRESULT GetCaps(DMUS_PORTCAPS*) override { return E_NOTIMPL; }
    void Send(REFERENCE_TIME, DWORD, const BYTE*, DWORD) override { ++sent; }
    // One group is 16 MIDI channels, matching the single block that both benchmarks assign to this
    // port.
    DWORD ChannelGroups() override { return 1; }
    bool TakesDownloads() override { return true; }
    std::uint64_t sent = 0;

private:
    // Starts at 1 for the stack frame that owns the port, and reaching 0 destroys nothing.
    // PassTool counts the same way.
    std::atomic<ULONG> refs_{1};
};

// A tool that passes every message on, as the program's monitor does.
class PassTool final : public IDirectMusicTool {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT Init(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT GetMsgDeliveryType(DWORD* type) override {
        *type = DMUS_PMSGF_TOOL_ATTIME;
        return S_OK;
    }
    HRESULT GetMediaTypeArraySize(DWORD* size) override {
        *size = 3;
        return S_OK;
    }
    // Writes into the caller's array. The count check, the three entries and the size given by
    // GetMediaTypeArraySize must change together.
    HRESULT GetMediaTypes(DWORD** types, DWORD count) override {
        if (count != 3) return E_FAIL;
        (*types)[0] = DMUS_PMSGT_NOTE;
        (*types)[1] = DMUS_PMSGT_MIDI;
        (*types)[2] = DMUS_PMSGT_TEMPO;
        return S_OK;
    }
    HRESULT ProcessPMsg(IDirectMusicPerformance*, DMUS_PMSG* msg) override {
        ++seen;
        // StampPMsg directs the message to its next stop, and DMUS_S_REQUEUE then has the
        // performance deliver it there. A message that cannot be stamped has nowhere to go, so the
        // performance is told to free it.
        if (msg->pGraph == nullptr || failed(msg->pGraph->StampPMsg(msg))) return DMUS_S_FREE;
        return DMUS_S_REQUEUE;
    }
    HRESULT Flush(IDirectMusicPerformance*, DMUS_PMSG*, REFERENCE_TIME) override { return E_NOTIMPL; }
    std::uint64_t seen = 0;

private:
    std::atomic<ULONG> refs_{1};
};

// A dense song of notes (the given share of its events) and controllers, 16 channels, 8 events a tick.
SongDataPtr DenseSong(int events, int notePercent) {
    auto song = std::make_shared<SongData>();
    song->tempoMap.push_back({0, 500000});
    for (int i = 0; i < events; ++i) {
        // Integer division puts events 0 to 7 on tick 0 and 8 to 15 on tick 1, so events are
        // appended in time order.
        const MUSIC_TIME t = i / 8;
        SongEvent e{};
        e.time = t;
        // Kinds come in runs, not alternating: with 50, events 0 to 49 of each hundred are notes
        // and 50 to 99 controllers. 0 gives no notes, 100 only notes.
        if (i % 100 < notePercent) {
            e.kind = EventKind::Note;
            e.status = static_cast<std::uint8_t>(0x90 | (i % 16));
            e.data1 = static_cast<std::uint8_t>(30 + i % 60);
            e.data2 = 100;
            // The same channel and key recur after 240 events (the least common multiple of 16 and
            // 60), which is 30 ticks. A note of 24 ticks therefore ends before its key is struck
            // again.
            e.duration = 24;
            ++song->noteCount;
        } else {
            e.kind = EventKind::Channel;
            e.status = static_cast<std::uint8_t>(0xB0 | (i % 16));
            e.data1 = 11;
            e.data2 = static_cast<std::uint8_t>(i % 128);
        }
        song->events.push_back(e);
    }
    // The 48 extra ticks outlast the final notes: with 1,000,000 events the last starts at tick
    // 124999, ends at 125023, and the song ends at 125048.
    song->length = events / 8 + 48;
    return song;
}

void BM_SongThroughOneTool(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    const int notePercent = static_cast<int>(state.range(1));
    // The benchmark keeps its own handle to the clock it gives the engine, since its loop is what
    // moves time forward.
    auto clock = std::make_shared<VirtualClock>();
    EngineConfig config;
    config.clock = clock;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    Ref<IDirectMusicPerformance> performance;
    (void)Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid());
    (void)performance->Init(nullptr, nullptr, nullptr);
    CountingPort port;
    (void)performance->AddPort(&port);
    (void)performance->AssignPChannelBlock(0, &port, 1);
    PassTool tool;
    Ref<IDirectMusicGraph> graph;
    (void)ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid());
    (void)graph->InsertTool(&tool, nullptr, 0, 0);
    (void)performance->SetGraph(graph.get());
    Ref<Segment> segment = Segment::create(DenseSong(events, notePercent));
    // The conversion below repeats DenseSong's length formula, so the two must change together or
    // the loop plays the wrong span.
    REFERENCE_TIME songLength = 0;
    (void)performance->MusicToReferenceTime(static_cast<MUSIC_TIME>(events / 8 + 48), &songLength);

    std::uint64_t flowAllocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<IDirectMusicSegmentState> playing;
        (void)performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, playing.put());
        // Read after PlaySegment, so the cost of starting the song stays out of the count.
        const std::uint64_t before = allocations.load();
        // Only the advancing of the clock is timed. It runs one second (10,000,000 units of 100
        // ns) past the song's length.
        state.ResumeTiming();
        // Advanced a little at a time, as a renderer does.
        const REFERENCE_TIME end = clock->Now() + songLength + 10'000'000;
        while (clock->Now() < end) clock->Advance(14'512);  // one 64-frame block at 44.1 kHz
        state.PauseTiming();
        flowAllocations += allocations.load() - before;
        (void)performance->Stop(nullptr, nullptr, 0, 0);
        // The timer has to be running again when the iteration ends, because the library stops it
        // itself after the last one.
        state.ResumeTiming();
    }
    // Each note passes the tool twice (start and end) and reaches the port twice; a controller once.
    const auto deliveries = static_cast<std::int64_t>(tool.seen);
    state.SetItemsProcessed(deliveries);
    // The tool's count grows over all iterations, so it is divided to give a figure per play.
    state.counters["tool_deliveries"] = static_cast<double>(deliveries) / static_cast<double>(state.iterations());
    // An average over plays: 8 allocations in the first of 4 plays and none later show as 2.
    state.counters["allocations_while_playing"] = static_cast<double>(flowAllocations) / static_cast<double>(state.iterations());
    // Runs while the port and tool still exist. Both are declared after the performance, so they
    // are destroyed before it.
    performance->CloseDown();
}
// Arguments: events, and the share of them that are notes (the rest are controllers).
BENCHMARK(BM_SongThroughOneTool)->Args({1'000'000, 0})->Args({1'000'000, 50})->Args({1'000'000, 100})->Unit(benchmark::kMillisecond);

// Messages the program sends: allocate, send immediately, deliver through the tool, free.
void BM_SendPMsgThroughOneTool(benchmark::State& state) {
    auto clock = std::make_shared<VirtualClock>();
    EngineConfig config;
    config.clock = clock;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    Ref<IDirectMusicPerformance> performance;
    (void)Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid());
    (void)performance->Init(nullptr, nullptr, nullptr);
    CountingPort port;
    (void)performance->AddPort(&port);
    (void)performance->AssignPChannelBlock(0, &port, 1);
    PassTool tool;
    Ref<IDirectMusicGraph> graph;
    (void)ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid());
    (void)graph->InsertTool(&tool, nullptr, 0, 0);
    (void)performance->SetGraph(graph.get());
    // Taken after the setup, so only the loop's allocations count, including those made by
    // AllocPMsg.
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        // SendPMsg hands the message over to the performance, so each round allocates a new one
        // and does not free it here.
        DMUS_PMSG* msg = nullptr;
        (void)performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg);
        // The downcast relies on the size requested above being that of the full DMUS_MIDI_PMSG.
        auto* m = static_cast<DMUS_MIDI_PMSG*>(msg);
        m->dwType = DMUS_PMSGT_MIDI;
        // Immediate delivery matters because nothing in this loop advances the virtual clock.
        m->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
        m->bStatus = 0xB0;
        m->bByte1 = 11;
        (void)performance->SendPMsg(msg);
    }
    state.SetItemsProcessed(state.iterations());
    // A total for the whole run, not divided by iterations as in the song benchmark.
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
    performance->CloseDown();
}
BENCHMARK(BM_SendPMsgThroughOneTool);

}  // namespace
