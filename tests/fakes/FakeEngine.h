#pragma once
// Fakes of the music engine's COM objects for the player's tests: performance, IDirectMusic, ports,
// loader, segments, segment states and the tool graph. Every call goes into one shared call log in the
// order it happened ("Performance.Stop(null,null,0,0)"); answers come from a script (a queue of results
// per method, S_OK when the queue is empty).
//
// The FakeEngine owns every fake it hands out and registers the performance, loader and graph classes
// for its lifetime, so CoCreateInstance gives the code under test these fakes. Fakes count their
// references but are freed only with the FakeEngine: a double release shows as a negative count in
// Leaks() instead of a crash, and a reference never given back shows as a positive one.
//
//   fakes::FakeEngine engine;
//   engine.ports.push_back(fakes::OutputPort(u"Synth", dmusic::DMUS_PC_DLS, dmusic::DMUS_EFFECT_REVERB));
//   engine.script.push("Performance.PlaySegment", {dmusic::E_FAIL});
//   DMPlayer player;   // creates its performance through the registry: a fake
//   EXPECT_THAT(engine.log.matching("Performance."), ...);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace fakes {

using dmusic::DWORD;
using dmusic::HRESULT;
using dmusic::MUSIC_TIME;
using dmusic::REFERENCE_TIME;
using dmusic::ULONG;

class CallLog {
public:
    struct TimedCall {
        std::string call;
        std::chrono::steady_clock::time_point at;  // when it was logged
    };

    void add(std::string call);
    [[nodiscard]] std::vector<std::string> calls() const;
    // The calls with the moment each was made, for the real time that passed between two of them.
    [[nodiscard]] std::vector<TimedCall> timedCalls() const;
    // Called with each call as it is logged, on the thread that made it, outside the log's lock: what the
    // code under test shows at the moment it reaches the engine. Set it before that code runs; an empty
    // function ends it.
    void observe(std::function<void(const std::string&)> observer);
    // The calls that start with prefix, in order.
    [[nodiscard]] std::vector<std::string> matching(std::string_view prefix) const;
    [[nodiscard]] bool contains(std::string_view call) const;
    [[nodiscard]] int count(std::string_view call) const;
    // Position of the first call equal to call at or after from; -1 when there is none.
    [[nodiscard]] int indexOf(std::string_view call, int from = 0) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::function<void(const std::string&)> observer_;
};

// Scripted answers, by method name ("Loader.GetObject", "Segment.SetParam.Download", "Create.Graph"...).
class Script {
public:
    void push(const std::string& method, std::initializer_list<HRESULT> answers);
    // Every call of method answers this once its queue is used up.
    void always(const std::string& method, HRESULT answer);
    [[nodiscard]] HRESULT next(const std::string& method, HRESULT fallback = dmusic::S_OK);

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<HRESULT>> queues_;
    std::map<std::string, HRESULT> defaults_;
};

class FakeEngine;

// Reference counting of a fake: counts only; the FakeEngine frees the memory.
class FakeObject {
public:
    explicit FakeObject(FakeEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
    virtual ~FakeObject() = default;
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;
    [[nodiscard]] int refs() const { return refs_.load(); }
    [[nodiscard]] const std::string& name() const { return name_; }

protected:
    ULONG addRefImpl() { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
    ULONG releaseImpl() {
        const int left = refs_.fetch_sub(1) - 1;
        if (left == 0) finalRelease();
        return static_cast<ULONG>(left < 0 ? 0 : left);
    }
    // The last reference went: give back what this object holds of others.
    virtual void finalRelease() {}
    void log(const std::string& call);
    HRESULT answer(const std::string& method, HRESULT fallback = dmusic::S_OK);

    FakeEngine& engine_;
    std::string name_;
    std::atomic<int> refs_{0};
};

class FakePort final : public dmusic::IDirectMusicPort, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT Activate(dmusic::BOOL active) override;
    HRESULT GetCaps(dmusic::DMUS_PORTCAPS* caps) override;
    dmusic::DMUS_PORTPARAMS params{};  // what CreatePort was given
};

class FakeDirectMusic final : public dmusic::IDirectMusic, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT EnumPort(DWORD index, dmusic::DMUS_PORTCAPS* caps) override;
    HRESULT CreatePort(dmusic::REFCLSID guidPort, dmusic::DMUS_PORTPARAMS* params, dmusic::IDirectMusicPort** port,
                       dmusic::IUnknown* outer) override;
};

class FakeSegmentState final : public dmusic::IDirectMusicSegmentState, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT GetStartTime(MUSIC_TIME* start) override;
    HRESULT GetStartPoint(MUSIC_TIME* start) override;
    HRESULT GetSegment(dmusic::IDirectMusicSegment** segment) override;
};

class FakeSegment final : public dmusic::IDirectMusicSegment, public dmusic::IDirectMusicObject, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT GetLength(MUSIC_TIME* length) override;
    HRESULT SetStartPoint(MUSIC_TIME start) override;
    HRESULT GetStartPoint(MUSIC_TIME* start) override;
    HRESULT SetParam(dmusic::REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time, void* param) override;
    HRESULT GetDescriptor(dmusic::DMUS_OBJECTDESC* desc) override;
    MUSIC_TIME startPoint = 0;
};

class FakeLoader final : public dmusic::IDirectMusicLoader, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT GetObject(dmusic::DMUS_OBJECTDESC* desc, dmusic::REFIID iid, void** object) override;
    HRESULT SetObject(dmusic::DMUS_OBJECTDESC* desc) override;
    HRESULT ReleaseObject(dmusic::IDirectMusicObject* object) override;
    HRESULT ClearCache(dmusic::REFGUID classId) override;

    // What the last GetObject was given.
    std::vector<std::uint8_t> lastImage;
    bool lastImagePresent = false;
};

class FakeGraph final : public dmusic::IDirectMusicGraph, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT StampPMsg(dmusic::DMUS_PMSG* msg) override;
    HRESULT InsertTool(dmusic::IDirectMusicTool* tool, DWORD* pchannels, DWORD count, dmusic::LONG index) override;
    HRESULT RemoveTool(dmusic::IDirectMusicTool* tool) override;
    // Logging every StampPMsg is noise for tests that send thousands of messages.
    bool logStamps = true;
    int stamps = 0;
    std::vector<dmusic::IDirectMusicTool*> tools;

protected:
    void finalRelease() override;
};

class FakePerformance final : public dmusic::IDirectMusicPerformance, public FakeObject {
public:
    using FakeObject::FakeObject;
    HRESULT QueryInterface(dmusic::REFIID iid, void** object) override;
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }
    HRESULT Init(dmusic::IDirectMusic** directMusic, void* directSound, void* window) override;
    HRESULT PlaySegment(dmusic::IDirectMusicSegment* segment, DWORD flags, std::int64_t startTime,
                        dmusic::IDirectMusicSegmentState** state) override;
    HRESULT Stop(dmusic::IDirectMusicSegment* segment, dmusic::IDirectMusicSegmentState* state, MUSIC_TIME time,
                 DWORD flags) override;
    HRESULT GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) override;
    HRESULT MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* ref) override;
    HRESULT ReferenceToMusicTime(REFERENCE_TIME ref, MUSIC_TIME* time) override;
    HRESULT AllocPMsg(ULONG size, dmusic::DMUS_PMSG** msg) override;
    HRESULT FreePMsg(dmusic::DMUS_PMSG* msg) override;
    HRESULT SendPMsg(dmusic::DMUS_PMSG* msg) override;
    HRESULT SetNotificationHandle(dmusic::HANDLE event, REFERENCE_TIME minimum) override;
    HRESULT AddNotificationType(dmusic::REFGUID type) override;
    HRESULT RemoveNotificationType(dmusic::REFGUID type) override;
    HRESULT GetNotificationPMsg(dmusic::DMUS_NOTIFICATION_PMSG** notification) override;
    HRESULT SetGraph(dmusic::IDirectMusicGraph* graph) override;
    HRESULT GetGraph(dmusic::IDirectMusicGraph** graph) override;
    HRESULT AddPort(dmusic::IDirectMusicPort* port) override;
    HRESULT RemovePort(dmusic::IDirectMusicPort* port) override;
    HRESULT AssignPChannelBlock(DWORD block, dmusic::IDirectMusicPort* port, DWORD group) override;
    HRESULT SetMasterVolume(int level) override;
    HRESULT CloseDown() override;

    // Logging every AllocPMsg and FreePMsg is noise for tests that send thousands of messages.
    bool logMessages = true;
    dmusic::HANDLE notificationHandle = nullptr;

protected:
    void finalRelease() override;

private:
    dmusic::IDirectMusicGraph* graph_ = nullptr;
    std::vector<dmusic::IDirectMusicPort*> ports_;
};

struct FakePortEntry {
    dmusic::DMUS_PORTCAPS caps{};
    HRESULT answer = dmusic::S_OK;  // what EnumPort answers for this index
};

// A port record as EnumPort fills it.
[[nodiscard]] FakePortEntry OutputPort(std::u16string_view name, DWORD flags = 0, DWORD effects = 0);
[[nodiscard]] FakePortEntry InputPort(std::u16string_view name);

struct FakeNotification {
    dmusic::GUID type;
    DWORD option;
};

// The registry of fakes and their shared configuration. Configure before the code under test runs.
class FakeEngine {
public:
    FakeEngine();
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    CallLog log;
    Script script;

    // The ports EnumPort lists, in order; past the last it answers S_FALSE.
    std::vector<FakePortEntry> ports;
    // Clock readings that GetTime answers.
    REFERENCE_TIME nowReference = 0;
    MUSIC_TIME nowMusic = 0;
    // Music time that GetStartTime answers for every new segment state.
    MUSIC_TIME startTime = 0;
    // Reference time for a music time, as MusicToReferenceTime answers it.
    std::function<REFERENCE_TIME(MUSIC_TIME)> musicToReference = [](MUSIC_TIME t) {
        return static_cast<REFERENCE_TIME>(t) * 1000;
    };
    // Length that GetLength answers for every new segment.
    MUSIC_TIME segmentLength = 7680;
    // GetObject with an image of at most this many bytes (or none) fails as a loader would.
    std::int64_t minimumImage = 1;

    void queueNotification(const dmusic::GUID& type, DWORD option);
    [[nodiscard]] std::size_t queuedNotifications() const;

    // Message bookkeeping of the performance's AllocPMsg / FreePMsg / SendPMsg.
    [[nodiscard]] int liveMessages() const;
    [[nodiscard]] int badFrees() const { return badFrees_.load(); }
    struct SentMessage {
        std::vector<std::uint8_t> bytes;  // the whole allocation
        DWORD type;
        DWORD flags;
        MUSIC_TIME time;
    };
    [[nodiscard]] std::vector<SentMessage> sent() const;

    // The fakes handed out so far, oldest first.
    [[nodiscard]] FakePerformance* performance() const;  // the last one created; null if none
    [[nodiscard]] FakeGraph* graph() const;
    [[nodiscard]] FakeLoader* loader() const;
    [[nodiscard]] const std::vector<FakeSegment*>& segments() const { return segments_; }
    [[nodiscard]] const std::vector<FakePort*>& createdPorts() const { return ports_; }

    // Fakes whose reference count is not 0, as "name refs=N"; empty when every reference came back.
    [[nodiscard]] std::vector<std::string> Leaks() const;

    // Makers used by the fakes (and by tests that need a fake on its own). The new object has one
    // reference, the caller's.
    FakePerformance* makePerformance();
    FakeDirectMusic* makeDirectMusic();
    FakeLoader* makeLoader();
    FakeGraph* makeGraph();
    FakeSegment* makeSegment();
    FakeSegmentState* makeSegmentState();
    FakePort* makePort(std::string name);

    // For the performance fake.
    dmusic::DMUS_PMSG* allocMessage(ULONG size);
    bool freeMessage(dmusic::DMUS_PMSG* msg);
    void recordSent(const dmusic::DMUS_PMSG* msg);
    bool popNotification(FakeNotification& out);
    void countBadFree() { badFrees_.fetch_add(1); }
    [[nodiscard]] std::string portName(const dmusic::GUID& guidPort) const;

private:
    template <class T>
    T* keep(std::unique_ptr<T> object);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FakeObject>> objects_;
    std::vector<FakePerformance*> performances_;
    std::vector<FakeGraph*> graphs_;
    std::vector<FakeLoader*> loaders_;
    std::vector<FakeSegment*> segments_;
    std::vector<FakePort*> ports_;
    int counter_ = 0;
    std::map<void*, ULONG> messages_;  // live allocations and their sizes
    std::vector<SentMessage> sent_;
    std::atomic<int> badFrees_{0};
    std::deque<FakeNotification> notifications_;
    std::vector<std::unique_ptr<dmusic::ScopedComClass>> classes_;
};

// Short names of the GUIDs the player uses, for the log ("Download", "Unload", "StandardMIDIFile"...).
[[nodiscard]] std::string GuidName(const dmusic::GUID& guid);

}  // namespace fakes
