/*
 * Turns the program's calls into numbered commands for the scheduler and keeps the calling side's
 * own record of what is playing. A call that changes transport, graph, ports or volume takes the
 * API mutex, claims a command slot, fills it in and submits it under the next sequence number.
 * Whatever that command replaces goes on a retired list with the same number and is released once
 * the scheduler has got that far. Time queries and messages skip the API mutex: they use the
 * mirrored time map, or the scheduler's own map on its thread, and the message pool. Init has to
 * come first, and CloseDown is final.
 */
#include "platform/dmusic/engine/Performance.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

#include "platform/dmusic/engine/Chase.h"
#include "platform/dmusic/engine/DirectMusicObject.h"
#include "platform/dmusic/engine/SegmentState.h"
#include "platform/dmusic/loader/Segment.h"

namespace dmusic::engine {
namespace {

constexpr std::size_t kDefaultPoolSize = 65536;
// Bounds both waits on the scheduler: for a free command slot, and for a submitted command to be
// processed.
constexpr auto kCommandWait = std::chrono::seconds(2);

}  // namespace

HRESULT Performance::Create(const EngineConfig& config, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The new object starts with one reference, which the Release below gives back. If
    // QueryInterface succeeded, the caller's reference keeps the object; if it failed, that
    // Release destroys it.
    auto* performance = new Performance(config);
    const HRESULT hr = performance->QueryInterface(iid, object);
    performance->Release();
    return hr;
}

// The scheduler is handed the pool and the clock, so both must be declared before it in the class:
// members are constructed in declaration order, whatever the order written here.
Performance::Performance(const EngineConfig& config)
    : config_(config), clock_(config.clock ? config.clock : MakeRealClock()),
      pool_(config.messagePoolSize != 0 ? config.messagePoolSize : kDefaultPoolSize),
      scheduler_(std::make_unique<Scheduler>(*this, pool_, clock_)) {}

Performance::~Performance() {
    (void)CloseDown();
    // Destroyed by hand, ahead of the other members. Left to the usual reverse order, the command
    // slots, the mirror and the retired list would go first, while the scheduler that was given
    // pointers into those slots still existed.
    scheduler_.reset();
}

HRESULT Performance::QueryInterface(REFIID iid, void** object) {
    return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicPerformance>{IID_IDirectMusicPerformance},
                             Answers<InstrumentHost>{IID_InstrumentHost});
}

// ---- Commands to the scheduler.

Command* Performance::takeCommand() {
    // The deadline is on the steady clock, not the engine's clock_, which may be virtual and stand
    // still while this thread waits.
    const auto deadline = std::chrono::steady_clock::now() + kCommandWait;
    for (;;) {
        for (Command& c : commands_) {
            bool expected = false;
            // The exchange claims the slot in one step, so two threads can't both get it. Nothing
            // on this side sets busy back to false, so a claimed slot has to be submitted or it is
            // lost to later calls.
            if (c.busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
                // Clears what the slot's last command left behind. kind and seq are not reset: the
                // caller sets kind before submitting, and submit sets seq.
                c.node = InboxNode{nullptr, InboxCommand};
                c.state = nullptr;
                c.epoch = Epoch{};
                c.sink = nullptr;
                c.slot = 0;
                c.block = 0;
                c.group = 0;
                c.graph = nullptr;
                c.toolGraph = nullptr;
                c.level = 0;
                return &c;
            }
        }
        // Every slot is on its way to the scheduler (a tool calling in from the scheduler's own thread
        // would wait for itself: give up at once there).
        if (scheduler_->onCoreThread() || std::chrono::steady_clock::now() > deadline) return nullptr;
        // Under a virtual clock the scheduler has to be run from here, or the queued commands
        // would not move on and no slot would come free.
        scheduler_->runNowIfVirtual();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Callers other than the destructor's path hold apiMutex_, which is what keeps nextSeq_ in step
// with the order of posting.
std::uint64_t Performance::submit(Command* c) {
    c->seq = nextSeq_++;
    // Copied out before posting: from then on the slot is the scheduler's and may be reused for
    // another command.
    const std::uint64_t seq = c->seq;
    scheduler_->post(&c->node);
    scheduler_->runNowIfVirtual();
    return seq;
}

void Performance::waitProcessed(std::uint64_t seq) {
    // On its own thread the scheduler can't get further while this call blocks it, so waiting
    // would only run out the two seconds.
    if (scheduler_->onCoreThread()) return;
    const auto deadline = std::chrono::steady_clock::now() + kCommandWait;
    // Running out of time is not reported. Objects retired under this number stay on the list
    // until processedSeq really reaches it.
    while (scheduler_->processedSeq() < seq && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// seq must be the number of the command that will carry this epoch. Callers pass nextSeq_ before
// submit, which holds because apiMutex_ keeps other submits out in between.
void Performance::pushEpoch(const Epoch& e, std::uint64_t seq) {
    mirror_.push(e);
    // A timing the mirror no longer uses may still be in the scheduler's copy until it takes the command.
    std::vector<std::shared_ptr<const SongTiming>> kept;
    for (auto& timing : mirrorTimings_) {
        bool used = false;
        // The mirror's epochs hold bare pointers to timings, so a timing may leave mirrorTimings_
        // only when no epoch still in the mirror points to it.
        for (std::size_t i = 0; i < mirror_.size(); ++i) used = used || mirror_.at(i).timing == timing.get();
        if (used) {
            kept.push_back(std::move(timing));
        } else {
            retired_.push_back(Retired{nullptr, std::move(timing), seq});
        }
    }
    mirrorTimings_ = std::move(kept);
}

void Performance::retire(IUnknown* object, std::uint64_t seq) {
    if (object != nullptr) retired_.push_back(Retired{object, nullptr, seq});
}

void Performance::collectRetired() {
    // Read once, before the loop. With 7 processed, entries numbered 7 or lower are released and
    // an entry numbered 8 waits for a later call.
    const std::uint64_t done = scheduler_->processedSeq();
    std::vector<Retired> kept;
    for (Retired& r : retired_) {
        if (r.seq <= done) {
            if (r.object != nullptr) r.object->Release();
        } else {
            kept.push_back(std::move(r));
        }
    }
    retired_ = std::move(kept);
}

std::size_t Performance::findPort(IDirectMusicPort* port) const {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        // Ports are told apart by pointer value, so the caller has to pass the same interface
        // pointer it added.
        if (ports_[i].port == port) return i;
    }
    return ports_.size();
}

// ---- Start and end.

HRESULT Performance::Init(IDirectMusic** directMusic, void*, void*) {
    std::lock_guard lock(apiMutex_);
    // A performance can be initialized once: after CloseDown, closed_ refuses another try. An Init
    // that failed leaves both flags false and may be repeated.
    if (initialized_ || closed_) return E_FAIL;
    if (directMusic != nullptr && *directMusic != nullptr) {
        directMusic_ = Ref<IDirectMusic>::share(*directMusic);
    } else {
        const HRESULT hr = CreateDirectMusicObject(config_, clock_, directMusic_.put());
        if (failed(hr)) return hr;
        if (directMusic != nullptr) {
            // The caller gets a reference of its own, beside the one directMusic_ keeps.
            directMusic_->AddRef();
            *directMusic = directMusic_.get();
        }
    }
    scheduler_->start();
    // Set last, because GetTime and SendPMsg test this flag without the mutex and go straight to
    // the scheduler.
    initialized_ = true;
    return S_OK;
}

HRESULT Performance::CloseDown() {
    std::lock_guard lock(apiMutex_);
    // Makes a second call harmless, such as the destructor's after an explicit CloseDown, and
    // covers a performance that was never initialized.
    if (!initialized_) return S_OK;
    // The stop has to be submitted while the scheduler still runs. Only after shutdown are the
    // sinks, ports and graph it was using released.
    stopNow();
    scheduler_->shutdown();
    initialized_ = false;
    closed_ = true;
    for (PortEntry& p : ports_) {
        p.sink->Release();
        p.port->Release();
    }
    ports_.clear();
    // stopNow normally retires the active state; one is left here only if no command slot could be
    // had.
    if (active_ != nullptr) std::exchange(active_, nullptr)->Release();
    // Released whatever their numbers: with the scheduler shut down, there is no later processing
    // to wait for.
    for (Retired& r : retired_) {
        if (r.object != nullptr) r.object->Release();
    }
    retired_.clear();
    {
        std::lock_guard mirrorLock(mirrorMutex_);
        mirrorTimings_.clear();
    }
    graph_.reset();
    directMusic_.reset();
    downloads_.clear();
    return S_OK;
}

// ---- Transport.

HRESULT Performance::PlaySegment(IDirectMusicSegment* segment, DWORD flags, std::int64_t startTime,
                                 IDirectMusicSegmentState** state) {
    if (state != nullptr) *state = nullptr;
    if (segment == nullptr) return E_POINTER;
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    // Only one primary segment plays at a time; secondary and queued segments are not provided.
    if ((flags & (DMUS_SEGF_SECONDARY | DMUS_SEGF_QUEUE)) != 0) return E_NOTIMPL;
    Ref<Segment> ours;
    // Only a segment that answers IID_Segment and has a song loaded can be played, since the code
    // below reads its song data directly.
    if (failed(segment->QueryInterface(IID_Segment, ours.putVoid())) || !ours || !ours->song()) return E_INVALIDARG;
    const SongData& song = *ours->song();
    // Room for the song's longest message now, so that the scheduler thread never allocates for one
    // (one longer than any message is not played).
    const std::size_t longest = SysexDataOffset() + ours->largestSysex();
    if (!pool_.reserve(std::min(longest, MessagePool::kMaxMessageSize))) return E_OUTOFMEMORY;
    auto timing = std::make_shared<const SongTiming>(song);
    // Clamped to the song: with a length of 3000, a start point of 5000 becomes 3000 and -10
    // becomes 0. A negative length counts as 0.
    const MUSIC_TIME startPoint = std::clamp<MUSIC_TIME>(ours->startPoint(), 0, std::max<MUSIC_TIME>(song.length, 0));
    // Played from inside the song (a resume, a seek): the channels are set as the song left them there.
    std::vector<SongEvent> chase = ChaseEvents(song, startPoint);
    // Outputs that rested open again first, so the song's start is counted from a running stream.
    for (const PortEntry& p : ports_) p.sink->Wake();

    // Claimed before the mirror is touched, so that a failure here leaves the mirror and the
    // playing state as they were.
    Command* c = takeCommand();
    if (c == nullptr) return E_OUTOFMEMORY;
    Epoch epoch;
    MUSIC_TIME startMusic = 0;
    {
        // Lock order is apiMutex_ first, then mirrorMutex_; time queries take only the second, so
        // they don't wait behind a long transport call.
        std::lock_guard mirrorLock(mirrorMutex_);
        // As soon as possible: the first music time that has not yet played.
        const MUSIC_TIME soonest = mirror_.firstMusicAtOrAfter(clock_->Now());
        startMusic = soonest;
        // Zero means as soon as possible. Other times can only delay the start: with soonest at
        // 5000, a request for 3000 starts at 5000 and one for 9000 starts at 9000.
        if (startTime != 0) {
            const MUSIC_TIME asked = (flags & DMUS_SEGF_REFTIME) != 0 ? mirror_.firstMusicAtOrAfter(startTime)
                                                                      : ClampMusic(startTime);
            startMusic = std::max(soonest, asked);
        }
        epoch = mirror_.songEpoch(startMusic, timing.get(), startPoint);
        // The epoch just made points at this timing, so the mirror's list needs its own share; the
        // segment state takes the other one below.
        mirrorTimings_.push_back(timing);
        pushEpoch(epoch, nextSeq_);
    }
    auto* playing = new SegmentState(std::move(ours), std::move(timing), startMusic, startPoint, std::move(chase));
    c->kind = Command::Play;
    c->state = playing;
    c->epoch = epoch;
    const std::uint64_t seq = submit(c);
    // The replaced state may still be in use by the scheduler until it has processed this Play, so
    // its reference is given up under that command's number.
    retire(active_, seq);
    active_ = playing;  // the construction's reference
    if (state != nullptr) {
        playing->AddRef();
        *state = playing;
    }
    collectRetired();
    return S_OK;
}

void Performance::stopNow() {
    Command* c = takeCommand();
    if (c == nullptr) return;
    {
        std::lock_guard mirrorLock(mirrorMutex_);
        // The stop takes effect at the first music time that has not yet played, the same rule
        // PlaySegment uses for its earliest start.
        const MUSIC_TIME at = mirror_.firstMusicAtOrAfter(clock_->Now());
        c->epoch = mirror_.constantEpoch(at);
        pushEpoch(c->epoch, nextSeq_);
    }
    c->kind = Command::Stop;
    const std::uint64_t seq = submit(c);
    // Waits so that the scheduler has normally taken the stop by the time the caller gets control
    // back; CloseDown relies on this before shutting it down.
    waitProcessed(seq);
    retire(std::exchange(active_, nullptr), seq);
    collectRetired();
}

HRESULT Performance::Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME, DWORD) {
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    // With both arguments null, whatever is playing stops. With both given, both must match the
    // playing state; a mismatch is answered with S_OK and changes nothing.
    if (segment != nullptr || state != nullptr) {
        // Stopping one segment or state: only when it is the one playing. Any time given means now.
        if (active_ == nullptr) return S_OK;
        if (state != nullptr && state != active_) return S_OK;
        if (segment != nullptr) {
            Ref<Segment> asked;
            if (failed(segment->QueryInterface(IID_Segment, asked.putVoid())) ||
                asked.get() != &static_cast<SegmentState*>(active_)->segment()) {
                return S_OK;
            }
        }
    }
    stopNow();
    return S_OK;
}

HRESULT Performance::GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) {
    if (now == nullptr && musicNow == nullptr) return E_POINTER;
    if (!initialized_) return DMUS_E_NO_MASTER_CLOCK;
    // Read once, so that the reference time and the music time returned describe the same instant.
    const REFERENCE_TIME t = clock_->Now();
    if (now != nullptr) *now = t;
    if (musicNow != nullptr) {
        // A tool on the scheduler's thread gets that thread's own map, which needs no lock and
        // matches the commands processed so far.
        if (scheduler_->onCoreThread()) {
            *musicNow = scheduler_->coreTimeMap().musicAt(t);
        } else {
            std::lock_guard mirrorLock(mirrorMutex_);
            *musicNow = mirror_.musicAt(t);
        }
    }
    return S_OK;
}

HRESULT Performance::MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* ref) {
    if (ref == nullptr) return E_POINTER;
    if (!initialized_) return DMUS_E_NO_MASTER_CLOCK;
    if (scheduler_->onCoreThread()) {
        *ref = scheduler_->coreTimeMap().referenceAt(time);
    } else {
        std::lock_guard mirrorLock(mirrorMutex_);
        *ref = mirror_.referenceAt(time);
    }
    return S_OK;
}

HRESULT Performance::ReferenceToMusicTime(REFERENCE_TIME ref, MUSIC_TIME* time) {
    if (time == nullptr) return E_POINTER;
    if (!initialized_) return DMUS_E_NO_MASTER_CLOCK;
    if (scheduler_->onCoreThread()) {
        *time = scheduler_->coreTimeMap().musicAt(ref);
    } else {
        std::lock_guard mirrorLock(mirrorMutex_);
        *time = mirror_.musicAt(ref);
    }
    return S_OK;
}

// ---- Messages.

HRESULT Performance::AllocPMsg(ULONG size, DMUS_PMSG** msg) {
    if (msg == nullptr) return E_POINTER;
    *msg = nullptr;
    // size counts the whole message, including the common DMUS_PMSG part, so anything smaller
    // could not hold the fields that follow from it.
    if (size < sizeof(DMUS_PMSG)) return E_INVALIDARG;
    // A long message's class is made here, on the caller's thread; a tool on the scheduler thread gets
    // one only from a class already made.
    if (!scheduler_->onCoreThread() && !pool_.reserve(size)) return E_OUTOFMEMORY;
    DMUS_PMSG* m = pool_.allocate(size);
    if (m == nullptr) return E_OUTOFMEMORY;
    *msg = m;
    return S_OK;
}

HRESULT Performance::FreePMsg(DMUS_PMSG* msg) {
    if (msg == nullptr) return E_POINTER;
    MsgHeader* h = pool_.find(msg);
    if (h == nullptr) return E_INVALIDARG;
    // Only a message held by its caller can be freed: not one already freed, nor one the performance owns.
    MsgState expected = MsgState::Owned;
    // Leaving Owned in one atomic step means that of two calls racing to free or send the same
    // message, just one succeeds.
    if (!h->state.compare_exchange_strong(expected, MsgState::Queued, std::memory_order_acq_rel)) return E_INVALIDARG;
    scheduler_->freeMessage(h);
    return S_OK;
}

HRESULT Performance::SendPMsg(DMUS_PMSG* msg) {
    if (msg == nullptr) return E_POINTER;
    if (!initialized_) return DMUS_E_NOT_INIT;
    MsgHeader* h = pool_.find(msg);
    if (h == nullptr) return E_INVALIDARG;
    // A message needs a time to play at; refused, it stays the caller's.
    if ((msg->dwFlags & (DMUS_PMSGF_REFTIME | DMUS_PMSGF_MUSICTIME)) == 0) return E_INVALIDARG;
    if (msg->dwType == DMUS_PMSGT_SYSEX &&
        SysexDataOffset() + static_cast<const DMUS_SYSEX_PMSG*>(msg)->dwLen > h->capacity) {
        return E_INVALIDARG;  // the data would run past the message's room
    }
    MsgState expected = MsgState::Owned;
    // Done after the checks above, so a message refused by them is still Owned and the caller can
    // correct, resend or free it.
    if (!h->state.compare_exchange_strong(expected, MsgState::Queued, std::memory_order_acq_rel)) return E_INVALIDARG;
    h->node = InboxNode{nullptr, InboxMessage};
    // From here the message belongs to the scheduler; neither this function nor the caller may
    // touch it again.
    scheduler_->post(&h->node);
    scheduler_->runNowIfVirtual();
    return S_OK;
}

HRESULT Performance::GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** notification) {
    if (notification == nullptr) return E_POINTER;
    *notification = nullptr;
    if (!initialized_) return DMUS_E_NOT_INIT;
    MsgHeader* h = nullptr;
    // An empty queue is not an error: the result is S_FALSE and the pointer stays null.
    if (!scheduler_->takeNotification(h)) return S_FALSE;
    *notification = static_cast<DMUS_NOTIFICATION_PMSG*>(MessageOf(h));
    return S_OK;
}

HRESULT Performance::SetNotificationHandle(HANDLE event, REFERENCE_TIME) {
    scheduler_->setNotificationEvent(event);
    return S_OK;
}

HRESULT Performance::AddNotificationType(REFGUID type) {
    if (type != GUID_NOTIFICATION_SEGMENT) return E_NOTIMPL;  // segment notifications are the only kind made
    scheduler_->setSegmentNotifications(true);
    return S_OK;
}

HRESULT Performance::RemoveNotificationType(REFGUID type) {
    if (type != GUID_NOTIFICATION_SEGMENT) return S_FALSE;
    scheduler_->setSegmentNotifications(false);
    return S_OK;
}

// ---- Graph and ports.

HRESULT Performance::SetGraph(IDirectMusicGraph* graph) {
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    Command* c = takeCommand();
    if (c == nullptr) return E_OUTOFMEMORY;
    Ref<IDirectMusicGraph> replacement = Ref<IDirectMusicGraph>::share(graph);
    ToolGraph* ours = nullptr;
    // A graph of the engine's own kind is also passed as a ToolGraph; for a foreign graph, or
    // none, toolGraph stays null and only the interface pointer is sent.
    if (graph != nullptr && succeeded(graph->QueryInterface(IID_ToolGraph, reinterpret_cast<void**>(&ours))) && ours) {
        ours->Release();  // the replacement's reference keeps it
    } else {
        ours = nullptr;
    }
    c->kind = Command::SetGraph;
    c->graph = graph;
    c->toolGraph = ours;
    const std::uint64_t seq = submit(c);
    // detach hands over the old graph's reference without releasing it, since the scheduler may be
    // calling through that graph until it takes this command.
    retire(graph_.detach(), seq);
    graph_ = std::move(replacement);
    collectRetired();
    return S_OK;
}

HRESULT Performance::GetGraph(IDirectMusicGraph** graph) {
    if (graph == nullptr) return E_POINTER;
    std::lock_guard lock(apiMutex_);
    *graph = graph_.get();
    if (*graph == nullptr) return DMUS_E_NOT_FOUND;
    (*graph)->AddRef();
    return S_OK;
}

HRESULT Performance::AddPort(IDirectMusicPort* port) {
    if (port == nullptr) return E_POINTER;
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    if (findPort(port) != ports_.size()) return E_INVALIDARG;  // already added
    PortSink* sink = nullptr;
    if (failed(port->QueryInterface(IID_PortSink, reinterpret_cast<void**>(&sink))) || sink == nullptr) {
        return E_INVALIDARG;  // not an output port of this engine
    }
    // Finds the lowest free slot: with 0 and 2 taken, the new port gets 1. The slot stays with the
    // port for as long as it is added, while its index in ports_ shifts when others are removed.
    std::size_t slot = 0;
    while (slot < kMaxPorts && std::any_of(ports_.begin(), ports_.end(), [slot](const PortEntry& p) { return p.slot == slot; })) ++slot;
    // No command is claimed when the slots are full, because a claimed one could not be handed
    // back. Both failures then give up the sink's reference.
    Command* c = slot < kMaxPorts ? takeCommand() : nullptr;
    if (c == nullptr) {
        sink->Release();
        return E_OUTOFMEMORY;
    }
    port->AddRef();
    ports_.push_back(PortEntry{port, sink, slot});
    c->kind = Command::AddPort;
    c->sink = sink;
    c->slot = slot;
    submit(c);
    collectRetired();
    return S_OK;
}

HRESULT Performance::RemovePort(IDirectMusicPort* port) {
    if (port == nullptr) return E_POINTER;
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    const std::size_t i = findPort(port);
    if (i == ports_.size()) return DMUS_E_NOT_FOUND;
    Command* c = takeCommand();
    if (c == nullptr) return E_OUTOFMEMORY;
    // Copied before the erase, because its slot and its two references are still needed
    // afterwards.
    const PortEntry entry = ports_[i];
    ports_.erase(ports_.begin() + static_cast<std::ptrdiff_t>(i));
    c->kind = Command::RemovePort;
    c->slot = entry.slot;
    const std::uint64_t seq = submit(c);
    // Both references outlive the entry in ports_, so the scheduler can go on sending to the sink
    // until it has processed the removal.
    retire(entry.sink, seq);
    retire(entry.port, seq);
    collectRetired();
    return S_OK;
}

HRESULT Performance::AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) {
    if (port == nullptr) return E_POINTER;
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    const std::size_t i = findPort(port);
    if (i == ports_.size()) return E_INVALIDARG;  // the port has to be added first
    // Blocks count from 0 and groups from 1: a port with 2 channel groups accepts groups 1 and 2,
    // and refuses 0 and 3.
    if (block >= kPChannelBlocks || group < 1 || group > ports_[i].sink->ChannelGroups()) return E_INVALIDARG;
    Command* c = takeCommand();
    if (c == nullptr) return E_OUTOFMEMORY;
    c->kind = Command::AssignBlock;
    c->slot = ports_[i].slot;
    c->block = block;
    c->group = group;
    submit(c);
    collectRetired();
    return S_OK;
}

HRESULT Performance::SetMasterVolume(int level) {
    if (level < 0 || level > kMasterVolumeFull) return E_INVALIDARG;
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    Command* c = takeCommand();
    if (c == nullptr) return E_OUTOFMEMORY;
    c->kind = Command::SetVolume;
    c->level = level;
    submit(c);
    collectRetired();
    return S_OK;
}

// ---- Instruments.

HRESULT Performance::DownloadInstruments(const SongData& song) {
    std::lock_guard lock(apiMutex_);
    if (!initialized_) return DMUS_E_NOT_INIT;
    if (std::none_of(ports_.begin(), ports_.end(), [](const PortEntry& p) { return p.sink->TakesDownloads(); })) {
        return DMUS_E_NOT_FOUND;  // no port of the performance takes instruments
    }
    // A new entry starts at 0, so this counts downloads per song: two downloads need two unloads.
    // The key is the song's address and keeps nothing alive, so the same object must be passed to
    // unload it.
    ++downloads_[&song];
    return S_OK;
}

HRESULT Performance::UnloadInstruments(const SongData& song) {
    std::lock_guard lock(apiMutex_);
    const auto it = downloads_.find(&song);
    // Also the answer after CloseDown, which empties the map.
    if (it == downloads_.end()) return S_FALSE;
    if (--it->second == 0) downloads_.erase(it);
    return S_OK;
}

}  // namespace dmusic::engine
