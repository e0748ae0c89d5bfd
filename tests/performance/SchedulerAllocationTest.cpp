// The scheduler thread on the real clock never calls the allocator, also for a song's long system-exclusive
// messages. Every operator new and delete of this program is counted while the calling thread has armed
// the count, and only the scheduler thread arms it (from the port it sends to).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "monitor/tool/MidiTool.h"
#include "platform/win32/Win32.h"
#include "tests/performance/EngineHarness.h"

namespace {

thread_local bool tCounting = false;
std::atomic<std::uint64_t> gCalls{0};

void* Allocate(std::size_t size) {
    if (tCounting) gCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    if (tCounting) gCalls.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    const std::size_t a = std::max(static_cast<std::size_t>(align), sizeof(void*));
    return posix_memalign(&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

// GCC sees the free inlined into operator delete and takes it for a mismatch; every operator new here
// allocates with malloc, so it is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void Free(void* p) {
    if (p == nullptr) return;
    if (tCounting) gCalls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = AllocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = AllocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }

namespace perftest {
namespace {

using namespace std::chrono_literals;

// Arms the count on the thread that sends to it, and keeps what it was sent in room made beforehand:
// the length and the first and last byte of each system-exclusive message.
class ArmingPort final : public IDirectMusicPort, public PortSink {
public:
    struct Sysex {
        DWORD length = 0;
        BYTE first = 0;
        BYTE last = 0;
    };

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPort>{IID_IDirectMusicPort}, Answers<PortSink>{IID_PortSink});
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives in the test's scope
    HRESULT Activate(BOOL) override { return S_OK; }
    HRESULT GetCaps(DMUS_PORTCAPS*) override { return E_NOTIMPL; }
    void Send(REFERENCE_TIME, DWORD, const BYTE* bytes, DWORD length) override {
        tCounting = true;
        armed_.store(true, std::memory_order_release);
        if (length == 0 || bytes[0] != 0xF0) return;
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i < sysex_.size()) sysex_[i] = Sysex{length, bytes[1], bytes[length - 1]};
        count_.store(i + 1, std::memory_order_release);
    }
    DWORD ChannelGroups() override { return 1; }
    bool TakesDownloads() override { return false; }

    [[nodiscard]] bool armed() const { return armed_.load(std::memory_order_acquire); }
    [[nodiscard]] std::size_t sysexCount() const { return count_.load(std::memory_order_acquire); }
    [[nodiscard]] std::vector<Sysex> sysex() const {
        return {sysex_.begin(), sysex_.begin() + static_cast<std::ptrdiff_t>(std::min(sysexCount(), sysex_.size()))};
    }

private:
    std::vector<Sysex> sysex_ = std::vector<Sysex>(64);
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> armed_{false};
    std::atomic<ULONG> refs_{1};
};

// A system-exclusive message of n bytes whose second byte tells it apart.
std::vector<std::uint8_t> LongSysex(std::size_t n, std::uint8_t tag) {
    std::vector<std::uint8_t> bytes(n, 0x11);
    bytes.front() = 0xF0;
    bytes[1] = tag;
    bytes.back() = 0xF7;
    return bytes;
}

TEST(SchedulerAllocation, TheSchedulerThreadNeverAllocatesWhilePlayingLongExclusives) {
    EngineConfig config;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    Ref<IDirectMusicPerformance> performance;
    ASSERT_EQ(Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid()), S_OK);
    ASSERT_EQ(performance->Init(nullptr, nullptr, nullptr), S_OK);
    ArmingPort port;
    ASSERT_EQ(performance->AddPort(&port), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(0, &port, 1), S_OK);
    // The program's own tool, which copies messages through the performance as it levels the channels.
    auto tool = Ref<MidiTool>::adopt(new MidiTool());
    Ref<IDirectMusicGraph> graph;
    ASSERT_EQ(ToolGraph::Create(IID_IDirectMusicGraph, graph.putVoid()), S_OK);
    ASSERT_EQ(graph->InsertTool(tool.get(), nullptr, 0, 0), S_OK);
    ASSERT_EQ(performance->SetGraph(graph.get()), S_OK);
    // The scheduler makes the song's start and end notifications too.
    const win32::HANDLE event = win32::CreateEvent(true, false);
    ASSERT_EQ(performance->SetNotificationHandle(event, 0), S_OK);
    ASSERT_EQ(performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);

    // One message now, so that the scheduler thread arms the count before the song streams at all.
    DMUS_PMSG* msg = nullptr;
    ASSERT_EQ(performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg), S_OK);
    auto* m = static_cast<DMUS_MIDI_PMSG*>(msg);
    m->dwType = DMUS_PMSGT_MIDI;
    m->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
    m->bStatus = 0xB0;
    m->bByte1 = 7;
    m->bByte2 = 100;
    ASSERT_EQ(performance->SendPMsg(msg), S_OK);
    ASSERT_TRUE(WaitFor([&] { return port.armed(); }));
    const std::uint64_t before = gCalls.load();

    // Exclusives past every class made with the pool (64 KiB), one of several megabytes, and a burst of
    // more at one time than a long class has slots, between notes.
    SongBuilder song;
    song.tempo(0, 500000).note(0, 0, 60, 100, 100).sysex(0, LongSysex(6, 1));
    song.sysex(200, LongSysex(70'000, 2)).sysex(400, LongSysex(300'000, 3)).sysex(600, LongSysex(3'000'000, 4));
    for (std::uint8_t i = 0; i < 10; ++i) song.sysex(800, LongSysex(100'000 + i, static_cast<std::uint8_t>(10 + i)));
    song.note(900, 1, 64, 100, 50).length(1000);
    const std::size_t want = 14;
    Ref<IDirectMusicSegmentState> state;
    ASSERT_EQ(performance->PlaySegment(song.segment().get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    // The program sends a long one of its own too, made on its thread and let go on the scheduler's.
    ASSERT_EQ(performance->AllocPMsg(static_cast<ULONG>(SysexDataOffset() + 200'000), &msg), S_OK);
    auto* s = static_cast<DMUS_SYSEX_PMSG*>(msg);
    s->dwType = DMUS_PMSGT_SYSEX;
    s->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
    s->dwLen = 200'000;
    const std::vector<std::uint8_t> own = LongSysex(200'000, 99);
    std::copy(own.begin(), own.end(), reinterpret_cast<BYTE*>(s) + SysexDataOffset());
    ASSERT_EQ(performance->SendPMsg(msg), S_OK);

    ASSERT_TRUE(WaitFor([&] { return port.sysexCount() >= want + 1; })) << port.sysexCount() << " exclusives arrived";
    std::vector<DWORD> notifications;
    ASSERT_TRUE(WaitFor([&] {
        DMUS_NOTIFICATION_PMSG* n = nullptr;
        while (performance->GetNotificationPMsg(&n) == S_OK) {
            notifications.push_back(n->dwNotificationOption);
            EXPECT_EQ(performance->FreePMsg(n), S_OK);
        }
        return !notifications.empty() && notifications.back() == DMUS_NOTIFICATION_SEGEND;
    }));
    const std::uint64_t calls = gCalls.load() - before;
    EXPECT_EQ(notifications, (std::vector<DWORD>{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}));

    std::vector<ArmingPort::Sysex> got = port.sysex();
    ASSERT_EQ(got.size(), want + 1);
    // The program's own goes out at once, among the song's; the song's keep their order.
    const auto ownAt = std::find_if(got.begin(), got.end(), [](const ArmingPort::Sysex& x) { return x.first == 99; });
    ASSERT_NE(ownAt, got.end());
    EXPECT_EQ(ownAt->length, 200'000u);
    got.erase(ownAt);
    std::vector<std::pair<DWORD, BYTE>> songs;
    for (const ArmingPort::Sysex& x : got) {
        songs.emplace_back(x.length, x.first);
        EXPECT_EQ(x.last, 0xF7);
    }
    std::vector<std::pair<DWORD, BYTE>> expected{{6, 1}, {70'000, 2}, {300'000, 3}, {3'000'000, 4}};
    for (std::uint8_t i = 0; i < 10; ++i) expected.emplace_back(100'000 + i, static_cast<BYTE>(10 + i));
    EXPECT_EQ(songs, expected);
    EXPECT_EQ(calls, 0u) << "the scheduler thread called operator new or delete " << calls << " times";

    ASSERT_EQ(performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    ASSERT_EQ(performance->SetNotificationHandle(nullptr, 0), S_OK);
    ASSERT_EQ(performance->CloseDown(), S_OK);
    win32::CloseHandle(event);
}

}  // namespace
}  // namespace perftest
