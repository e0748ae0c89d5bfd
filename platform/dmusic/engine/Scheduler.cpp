#include "platform/dmusic/engine/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/BankRules.h"
#include "platform/win32/Win32.h"

namespace dmusic::engine {
namespace {

// Stands for "nothing due": it compares later than real due times, so an empty heap or an idle
// song loses when the earliest is picked.
constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();
constexpr REFERENCE_TIME kMaxWait = 2'000'000;    // the thread looks round at least every 200 ms
constexpr REFERENCE_TIME kPoolRetry = 10'000;     // 1 ms, while the pool has no room for the song
// The top two bits of an entry's key hold its order (0 note ends, 1 ordinary messages, 2
// notifications) and the 62 below hold a running number. Entries due at the same time therefore go
// by order first and then in the order they were queued.
constexpr std::uint64_t kOrderShift = 62;


// Bytes of a MIDI message by its status.
DWORD MessageLength(BYTE status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

// The queue is a four-way heap: half the levels of a binary one, with each node's children side by side.
// Entries are ordered by due time, then key; both compared at once as one 128-bit number, so that picking
// the least of four children takes no branches (many entries share a due time: a branch on which child
// is least is a coin toss). Where the compiler has no 128-bit integer, two 64-bit halves compared without
// a branch stand in (GCC's own 128-bit comparison is about a fifth faster on a busy queue).
#if defined(__SIZEOF_INT128__)
__extension__ using Rank = __int128;

template <class Entry>
Rank RankOf(const Entry& e) {
    return (static_cast<Rank>(e.when) << 64) | static_cast<Rank>(e.key);
}
#else
struct Rank {
    std::uint64_t high;  // the due time, its sign bit flipped so that unsigned order is signed order
    std::uint64_t low;   // the key
    friend bool operator<(const Rank& a, const Rank& b) {
        // & and | rather than && and ||: both halves are compared without a branch.
        const int above = static_cast<int>(a.high < b.high);
        const int level = static_cast<int>(a.high == b.high);
        return (above | (level & static_cast<int>(a.low < b.low))) != 0;
    }
};

template <class Entry>
Rank RankOf(const Entry& e) {
    return Rank{static_cast<std::uint64_t>(e.when) ^ (std::uint64_t{1} << 63), e.key};
}
#endif

template <class Entry>
bool Before(const Entry& a, const Entry& b) {
    return RankOf(a) < RankOf(b);
}

// Needs i to be inside the heap. The entry is held aside while smaller children move up, and is
// written once, where it comes to rest.
template <class Entry>
void SiftDown(std::vector<Entry>& heap, std::size_t i) {
    const std::size_t n = heap.size();
    const Entry moving = heap[i];
    const Rank movingRank = RankOf(moving);
    for (;;) {
        // The children of node i are 4i+1 to 4i+4: node 2 has 9 to 12, and (9-1)/4 and (12-1)/4
        // both lead back to 2, as HeapPush reckons it.
        const std::size_t first = 4 * i + 1;
        if (first >= n) break;
        std::size_t best = first;
        Rank bestRank = RankOf(heap[first]);
        // The last parent may have fewer than four children.
        const std::size_t last = std::min(first + 4, n);
        for (std::size_t c = first + 1; c < last; ++c) {
            const Rank r = RankOf(heap[c]);
            const bool less = r < bestRank;
            best = less ? c : best;
            bestRank = less ? r : bestRank;
        }
        if (!(bestRank < movingRank)) break;
        heap[i] = heap[best];
        i = best;
    }
    heap[i] = moving;
}

// The new entry's place is opened at the end and moved up past later parents. e must not refer
// into the heap itself, since push_back and the moves would change it.
template <class Entry>
void HeapPush(std::vector<Entry>& heap, const Entry& e) {
    std::size_t i = heap.size();
    heap.push_back(e);
    while (i > 0) {
        const std::size_t parent = (i - 1) / 4;
        if (!Before(e, heap[parent])) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = e;
}

// The heap must not be empty. The last entry takes the root's place and sinks; when it was the
// sole entry, nothing is left to sift.
template <class Entry>
Entry HeapPop(std::vector<Entry>& heap) {
    const Entry top = heap.front();
    heap.front() = heap.back();
    heap.pop_back();
    if (!heap.empty()) SiftDown(heap, 0);
    return top;
}

template <class Entry>
void HeapMake(std::vector<Entry>& heap) {
    // Starts at or just past the last node that can have children and works back to the root, so
    // the subtrees below a node are in order before it is sifted. With 10 entries it visits 2, 1
    // and 0; with none, the check inside skips the single round.
    for (std::size_t i = heap.size() / 4 + 1; i-- > 0;) {
        if (i < heap.size()) SiftDown(heap, i);
    }
}

// 500,000 microseconds per quarter give 120 beats. Zero is taken as 1 so that there is no division
// by zero.
double BeatsPerMinute(std::uint32_t microsecondsPerQuarter) {
    return 60'000'000.0 / static_cast<double>(microsecondsPerQuarter == 0 ? 1 : microsecondsPerQuarter);
}

// The scheduler whose core runs on this thread just now, if any.
thread_local const Scheduler* current = nullptr;

}  // namespace

Scheduler::Scheduler(IDirectMusicPerformance& performance, MessagePool& pool, std::shared_ptr<Clock> clock)
    : performance_(performance), pool_(pool), clock_(std::move(clock)) {
    // Null for a clock that runs by itself; the rest of the class tells its two ways of running
    // apart by this pointer.
    virtualClock_ = dynamic_cast<VirtualClock*>(clock_.get());
    // A message sits in the queue at most once: room for every slot of the pool, so a push never allocates.
    heap_.reserve(pool_.smallSlots() + pool_.smallSlots() / 16 + 1024);
    // One count of sounding notes for each port slot, tracked group, channel and key, laid out in
    // that order with the key running fastest.
    sounding_.assign(kMaxPorts * kTrackedGroups * 16 * 128, 0);
}

Scheduler::~Scheduler() { shutdown(); }

// True just while the core is running on the calling thread. With a virtual clock that is the
// thread that advanced the clock or posted, and for no longer than that run.
bool Scheduler::onCoreThread() const { return current == this; }

void Scheduler::start() {
    if (virtualClock_ != nullptr) {
        // With a virtual clock there is no thread: the core runs inside the clock's advance, up to
        // the time it is given. The lock keeps other threads out, so finding running_ set means a
        // nested call on the same thread.
        subscription_ = virtualClock_->Subscribe([this](REFERENCE_TIME upTo) {
            std::lock_guard lock(coreMutex_);
            if (running_) return;  // a tool advanced the clock: the core already runs below it
            running_ = true;
            current = this;
            runUntil(upTo);
            current = nullptr;
            running_ = false;
        });
        return;
    }
    // Must be cleared before the thread starts, because threadMain tests it first.
    quit_.store(false);
    thread_ = std::thread([this] { threadMain(); });
}

// First stops whatever drives the core, then empties the inbox, the queues and the notifications,
// and last lets go of the song, graph and ports. Freeing messages while the core still ran would
// pull them from under it.
void Scheduler::shutdown() {
    if (virtualClock_ != nullptr && subscription_ != 0) {
        virtualClock_->Unsubscribe(subscription_);
        subscription_ = 0;
    }
    if (thread_.joinable()) {
        quit_.store(true, std::memory_order_release);
        // Without this signal the thread would notice quit_ only when its wait ran out.
        wake_.release();
        thread_.join();
    }
    std::lock_guard lock(coreMutex_);
    for (InboxNode* node = inbox_.takeAll(); node != nullptr;) {
        // Read before the node is given up: a command marked free may be refilled and linked again
        // at once.
        InboxNode* next = node->next;
        if (node->kind == InboxCommand) {
            auto* c = reinterpret_cast<Command*>(node);
            // The command is not carried out, but it still counts as processed and its slot is
            // freed, so that nobody goes on waiting for its number.
            processed_.store(c->seq, std::memory_order_release);
            c->busy.store(false, std::memory_order_release);
        } else {
            freeMessage(reinterpret_cast<MsgHeader*>(node));
        }
        node = next;
    }
    dropPending(false);
    MsgHeader* h = nullptr;
    while (notifications_.take(h)) freeMessage(h);
    pool_.flush(cache_);
    play_ = Play{};
    graph_ = nullptr;
    toolGraph_ = nullptr;
    ports_ = {};
    blocks_ = {};
}

// May be called from other threads. Just the first post since the thread last woke gives the
// signal; later ones find wakePending_ set. The core thread needs none, as it looks at the inbox
// again before it sleeps, and with a virtual clock there is no thread to wake.
void Scheduler::post(InboxNode* node) {
    inbox_.push(node);
    if (virtualClock_ == nullptr && !onCoreThread() && !wakePending_.exchange(true, std::memory_order_acq_rel)) {
        wake_.release();
    }
}

// With a virtual clock, carries out on the caller's thread what was just posted, at the present
// time, instead of leaving it until the clock next advances. Called from within the core it does
// nothing, since the loop below it drains the inbox anyway.
void Scheduler::runNowIfVirtual() {
    if (virtualClock_ == nullptr || onCoreThread()) return;
    std::lock_guard lock(coreMutex_);
    if (running_) return;
    running_ = true;
    current = this;
    const REFERENCE_TIME now = virtualClock_->Now();
    // Everything due up to now was delivered when the clock got here: what comes now is due now.
    coreNow_ = std::max(coreNow_, now);
    runUntil(now);
    // deliver sets the clock's delivery time to that of the message it hands out; this sets it to
    // the present again before the caller goes on.
    virtualClock_->SetNowForDelivery(now);
    current = nullptr;
    running_ = false;
}

void Scheduler::threadMain() {
    current = this;
    // Real-time where the system grants it, so that a busy machine does not make deliveries late;
    // otherwise an ordinary thread.
    (void)win32::SetCurrentThreadRealTime();
    while (!quit_.load(std::memory_order_acquire)) {
        // Does what is due, then works out how long to sleep from the heap, the now list, the
        // inbox and the song.
        runUntil(clock_->Now());
        REFERENCE_TIME next = heap_.empty() ? kNever : heap_.front().when;
        if (nowHead_ != nullptr || !inbox_.empty()) next = 0;
        const REFERENCE_TIME stream = nextStreamTime();
        next = std::min(next, stream);
        const REFERENCE_TIME now = clock_->Now();
        if (next <= now) {
            // When streamBlocked_ is set the song's event stays due but cannot be made; going
            // round at once would spin at full load until a message is freed.
            if (!streamBlocked_) continue;  // became due meanwhile
            next = now + kPoolRetry;        // the pool is full: look again shortly
        }
        {
            // Reference time counts in units of 100 ns: an entry 50,000 units ahead gives a wait
            // of 5 ms, and one a minute ahead is cut to kMaxWait.
            const REFERENCE_TIME wait = std::min(next - now, kMaxWait);
            (void)wake_.try_acquire_for(std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>(wait));
        }
        // Cleared before the next runUntil drains the inbox. Cleared after it, a post arriving in
        // between would find the flag set, give no signal and lie there until the wait ran out.
        wakePending_.store(false, std::memory_order_release);
    }
    current = nullptr;
}

void Scheduler::setDeliveryTime(REFERENCE_TIME t) {
    if (virtualClock_ != nullptr) virtualClock_->SetNowForDelivery(t);
}

void Scheduler::runUntil(REFERENCE_TIME upTo) {
    checkOutputs();
    runLoop(upTo);
    pool_.flush(cache_);
}

// Each round does one thing and starts over, because a delivery may have posted or queued
// something that goes first. The inbox comes first, then the now list, then the earlier of song
// and heap; the loop ends when the next of these lies past upTo.
void Scheduler::runLoop(REFERENCE_TIME upTo) {
    for (;;) {
        drainInbox();
        if (nowHead_ != nullptr) {
            MsgHeader* h = nowHead_;
            // The cast from link to header relies on node standing at the very start of MsgHeader.
            nowHead_ = reinterpret_cast<MsgHeader*>(h->node.next);
            if (nowHead_ == nullptr) nowTail_ = nullptr;
            h->node.next = nullptr;
            // Messages on the now list go out whatever upTo is: route put them there because they
            // are immediate or due already.
            deliver(h, virtualClock_ != nullptr ? coreNow_ : clock_->Now());
            continue;
        }
        const REFERENCE_TIME heapNext = heap_.empty() ? kNever : heap_.front().when;
        const REFERENCE_TIME streamNext = nextStreamTime();
        // At one time the queue goes first (note ends, and what was sent before), except notifications.
        const bool streamFirst = streamNext < heapNext ||
                                 (streamNext == heapNext && (heap_.front().key >> kOrderShift) == 2);
        if (streamFirst && streamNext <= upTo) {
            const REFERENCE_TIME before = coreNow_;
            // Moved on before the event is made, because route compares with coreNow_. With no
            // lead the event's due time is not later than coreNow_ and it goes straight on the now
            // list; with a lead it is usually later and goes to the heap.
            coreNow_ = std::max(coreNow_, streamNext);
            streamBlocked_ = false;
            if (streamOne()) continue;
            streamBlocked_ = true;
            // Nothing was streamed, so the core's time goes back to where it was before the
            // attempt.
            coreNow_ = before;
            // The pool has no room for the song's next event: what is due goes first and frees messages.
            if (heapNext > upTo) break;
        } else if (heapNext > upTo) {
            break;
        }
        const Entry e = HeapPop(heap_);
        // Time does not run back for an entry that was queued for an earlier moment than the core
        // has reached.
        coreNow_ = std::max(coreNow_, e.when);
        // A virtual clock shows the tool the message's due time; a real one gives the moment of
        // handling, which may be later.
        deliver(e.h, virtualClock_ != nullptr ? coreNow_ : clock_->Now());
    }
}

void Scheduler::checkOutputs() {
    bool lost = false;
    for (PortSlot& port : ports_) {
        if (port.sink != nullptr && !port.failed && port.sink->OutputFailed()) {
            port.failed = true;
            lost = true;
        }
    }
    if (!lost) return;
    // As a stop, but the song neither ended nor was stopped by the program: no notification of either
    // (a song end would move a repeating playlist on). The program learns it from the port, woken by the
    // event.
    const REFERENCE_TIME now = virtualClock_ != nullptr ? coreNow_ : clock_->Now();
    dropPending(false);
    play_ = Play{};
    silenceAll(now);
    setPortsPlaying(false);
    if (HANDLE event = event_.load(std::memory_order_acquire)) win32::SetEvent(event);
}

void Scheduler::setPortsPlaying(bool playing) {
    for (const PortSlot& port : ports_) {
        if (port.sink != nullptr) port.sink->SetPlaying(playing);
    }
}

void Scheduler::drainInbox() {
    for (InboxNode* node = inbox_.takeAll(); node != nullptr;) {
        // Read first, because execute may give the command's slot back and accept links the
        // message into another list through the same node.
        InboxNode* next = node->next;
        node->next = nullptr;
        if (node->kind == InboxCommand) {
            execute(*reinterpret_cast<Command*>(node));
        } else {
            accept(reinterpret_cast<MsgHeader*>(node));
        }
        node = next;
    }
}

void Scheduler::execute(Command& c) {
    const REFERENCE_TIME now = virtualClock_ != nullptr ? coreNow_ : clock_->Now();
    switch (c.kind) {
    case Command::Play: {
        const bool wasPlaying = play_.phase != Phase::Idle;
        // A new song replaces the one playing: its queued events go, its sounding notes end.
        dropPending(true);
        if (wasPlaying) {
            finishPlay(true);
            silenceAll(now);
        }
        map_.push(c.epoch);
        play_ = Play{};
        play_.state = c.state;
        play_.song = &c.state->song();
        play_.segment = &c.state->segment();
        play_.epoch = c.epoch;
        const auto& events = play_.song->events;
        play_.next = static_cast<std::size_t>(
            std::lower_bound(events.begin(), events.end(), c.epoch.s0,
                             [](const SongEvent& e, std::int64_t s) { return e.time < s; }) -
            events.begin());
        play_.endSongTime = std::max<std::int64_t>(play_.song->length, c.epoch.s0);
        play_.streamTempo = c.epoch.s0 > 0;
        play_.phase = Phase::Start;
        setPortsPlaying(true);
        // A song's master volume lasts for that song only (a seek chases it again).
        for (std::size_t slot = 0; slot < kMaxPorts; ++slot) {
            if (ports_[slot].songVolume == kMasterVolumeFull) continue;
            ports_[slot].songVolume = kMasterVolumeFull;
            sendVolume(slot, now, false);
        }
        break;
    }
    case Command::Stop:
        dropPending(false);
        if (play_.phase != Phase::Idle) finishPlay(true);
        play_ = Play{};
        silenceAll(now);
        setPortsPlaying(false);
        map_.push(c.epoch);
        break;
    case Command::AddPort:
        if (c.slot < kMaxPorts) {
            ports_[c.slot] = PortSlot{c.sink, std::max<DWORD>(c.sink->ChannelGroups(), 1), false};
            c.sink->SetPlaying(play_.phase != Phase::Idle);
            sendVolume(c.slot, now, false);  // a port joins at the program's volume
            std::fill_n(sounding_.begin() + static_cast<std::ptrdiff_t>(c.slot * kTrackedGroups * 16 * 128),
                        kTrackedGroups * 16 * 128, std::uint8_t{0});
        }
        break;
    case Command::RemovePort:
        if (c.slot < kMaxPorts) {
            ports_[c.slot] = PortSlot{};
            for (BlockMap& b : blocks_) {
                if (b.slot == static_cast<std::int16_t>(c.slot)) b = BlockMap{};
            }
        }
        break;
    case Command::AssignBlock:
        if (c.block < kPChannelBlocks) {
            blocks_[c.block] = BlockMap{static_cast<std::int16_t>(c.slot), static_cast<std::uint8_t>(c.group)};
        }
        break;
    case Command::SetGraph:
        graph_ = c.graph;
        toolGraph_ = c.toolGraph;
        break;
    case Command::SetVolume:
        playerVolume_ = std::clamp(c.level, 0, kMasterVolumeFull);
        // Every port, even one already at that level: an external device may have been reset since.
        for (std::size_t slot = 0; slot < kMaxPorts; ++slot) sendVolume(slot, now, true);
        break;
    }
    // The command slot may be reused as soon as it is marked free: nothing of it is read afterwards.
    processed_.store(c.seq, std::memory_order_release);
    c.busy.store(false, std::memory_order_release);
}

// Points the message at the first tool of the graph. Without a graph pTool ends up null, and
// deliver then sends the message straight to output.
void Scheduler::stampFromStart(DMUS_PMSG* msg) {
    if (toolGraph_ != nullptr) {
        (void)toolGraph_->StampFromStart(msg);
        return;
    }
    // StampPMsg moves on from the tool the message names, so the old tool is cleared, and its
    // reference given back, to begin at the first one.
    if (msg->pTool != nullptr) {
        msg->pTool->Release();
        msg->pTool = nullptr;
    }
    if (graph_ != nullptr) (void)graph_->StampPMsg(msg);
}

// Brings music time and reference time into agreement, following the one that changed since the
// last conversion; music time wins if both did. If a tool moves mtTime from 960 to 1440, rtTime is
// worked out anew; if it moves just rtTime, mtTime follows. Unchanged times are left alone, so a
// song event keeps the exact due time it was given.
void Scheduler::retime(MsgHeader* h) {
    DMUS_PMSG* msg = MessageOf(h);
    const bool musicChanged = !h->converted || msg->mtTime != h->convertedMt;
    const bool referenceChanged = !h->converted || msg->rtTime != h->convertedRt;
    if ((msg->dwFlags & DMUS_PMSGF_MUSICTIME) != 0 && musicChanged) {
        msg->rtTime = map_.referenceAt(msg->mtTime);
    } else if ((msg->dwFlags & DMUS_PMSGF_REFTIME) != 0 && referenceChanged) {
        msg->mtTime = map_.musicAt(msg->rtTime);
    }
    msg->dwFlags |= DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_REFTIME;
    h->converted = true;
    h->convertedMt = msg->mtTime;
    h->convertedRt = msg->rtTime;
}

// Takes in a message sent from outside the song. A message already stamped with a tool or graph
// goes on from there; others begin at the first tool.
void Scheduler::accept(MsgHeader* h) {
    DMUS_PMSG* msg = MessageOf(h);
    h->origin = OriginUser;
    h->order = msg->dwType == DMUS_PMSGT_NOTIFICATION ? 2 : 1;
    h->converted = false;
    retime(h);
    if (msg->pTool == nullptr && msg->pGraph == nullptr) stampFromStart(msg);
    route(h);
}

// Keeps arrival order. The link is the same one the inbox uses, so a message must be off one list
// before it joins another.
void Scheduler::appendNow(MsgHeader* h) {
    h->node.next = nullptr;
    if (nowTail_ != nullptr) {
        nowTail_->node.next = &h->node;
    } else {
        nowHead_ = h;
    }
    nowTail_ = h;
}

// Takes over the message and picks its way: immediate ones go to the now list whatever their time,
// others by their time to the now list or the heap.
void Scheduler::route(MsgHeader* h) {
    DMUS_PMSG* msg = MessageOf(h);
    const DWORD delivery = msg->dwFlags & kDeliveryMask;
    if ((delivery & DMUS_PMSGF_TOOL_IMMEDIATE) != 0) {
        appendNow(h);
        return;
    }
    REFERENCE_TIME when = msg->rtTime;
    // A tool that asks for queue delivery gets the message kQueueLead early. With no tool left
    // there is no lead, and the port gets it at its time.
    if (msg->pTool != nullptr && (delivery & DMUS_PMSGF_TOOL_QUEUE) != 0) when -= kQueueLead;
    if (when <= coreNow_) {
        // Due already: straight on, without a trip through the queue.
        appendNow(h);
        return;
    }
    if (heap_.size() == heap_.capacity()) {  // cannot happen with pool messages; refuse rather than allocate
        freeMessage(h);
        return;
    }
    h->seq = nextSeq_++;
    HeapPush(heap_, Entry{when, (static_cast<std::uint64_t>(h->order) << kOrderShift) | h->seq, h});
}

// Hands the message to its tool, or to output when no tool is left, and afterwards does with it
// what the tool's result says.
void Scheduler::deliver(MsgHeader* h, REFERENCE_TIME at) {
    setDeliveryTime(at);
    DMUS_PMSG* msg = MessageOf(h);
    IDirectMusicTool* tool = msg->pTool;
    if (tool == nullptr) {
        output(h, at);
        return;
    }
    // A slot freed by the tool and given out again could be Owned once more; the generation noted
    // here tells that new message from this one.
    const std::uint32_t generation = h->generation.load(std::memory_order_acquire);
    h->state.store(MsgState::Owned, std::memory_order_release);
    const HRESULT hr = tool->ProcessPMsg(&performance_, msg);
    // The tool may have sent the message on or freed it itself: then it is no longer ours to touch.
    if (h->generation.load(std::memory_order_acquire) != generation ||
        h->state.load(std::memory_order_acquire) != MsgState::Owned) {
        return;
    }
    if (hr == DMUS_S_REQUEUE) {
        if (msg->pTool == tool) {
            // Not stamped on: move it past this tool, or it would come back to it forever.
            if (msg->pGraph != nullptr) (void)msg->pGraph->StampPMsg(msg);
            if (msg->pTool == tool) {
                tool->Release();
                msg->pTool = nullptr;
            }
        }
        // Queued again before it is routed; the tool may have changed either time, so retime comes
        // first.
        h->state.store(MsgState::Queued, std::memory_order_release);
        retime(h);
        route(h);
    } else if (hr != S_OK) {
        freeMessage(h);  // DMUS_S_FREE, or a failure: the tool did not take it
    }
    // S_OK: the tool keeps the message.
}

void Scheduler::output(MsgHeader* h, REFERENCE_TIME now) {
    DMUS_PMSG* msg = MessageOf(h);
    // A message for its time goes to the port stamped with its due time, however late it is handled;
    // an immediate one with the time it is handled.
    const REFERENCE_TIME at = (msg->dwFlags & DMUS_PMSGF_TOOL_IMMEDIATE) != 0 ? now : msg->rtTime;
    const DWORD channel = msg->dwPChannel & 0x0F;
    switch (msg->dwType) {
    case DMUS_PMSGT_MIDI: {
        const auto* m = static_cast<const DMUS_MIDI_PMSG*>(msg);
        BYTE bytes[3] = {m->bStatus, static_cast<BYTE>(m->bByte1 & 0x7F), static_cast<BYTE>(m->bByte2 & 0x7F)};
        if (bytes[0] >= 0x80 && bytes[0] < 0xF0) bytes[0] = static_cast<BYTE>((bytes[0] & 0xF0) | channel);
        if (bytes[0] >= 0x80 && bytes[0] != 0xF0 && bytes[0] != 0xF7) {
            sendToPort(msg->dwPChannel, at, bytes, MessageLength(bytes[0]), false);
        }
        freeMessage(h);
        return;
    }
    case DMUS_PMSGT_NOTE: {
        auto* n = static_cast<DMUS_NOTE_PMSG*>(msg);
        const BYTE key = n->bMidiValue & 0x7F;
        if ((n->bFlags & DMUS_NOTEF_NOTEON) == 0) {
            const BYTE off[3] = {static_cast<BYTE>(0x80 | channel), key, 0x40};
            sendToPort(msg->dwPChannel, at, off, 3, true);
            freeMessage(h);
            return;
        }
        const BYTE on[3] = {static_cast<BYTE>(0x90 | channel), key, static_cast<BYTE>(n->bVelocity & 0x7F)};
        sendToPort(msg->dwPChannel, at, on, 3, true);
        // The same message comes back through the tools at the note's end, without the note-on flag.
        n->bFlags = static_cast<BYTE>(n->bFlags & ~DMUS_NOTEF_NOTEON);
        n->mtTime = ClampMusic(static_cast<std::int64_t>(n->mtTime) + std::max<MUSIC_TIME>(n->mtDuration, 0));
        n->dwFlags = (n->dwFlags & ~(kDeliveryMask | DMUS_PMSGF_REFTIME)) | DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_TOOL_ATTIME;
        h->order = 0;  // note ends go before everything else due at the same time
        stampFromStart(msg);
        retime(h);
        route(h);
        return;
    }
    case DMUS_PMSGT_SYSEX: {
        const auto* s = static_cast<const DMUS_SYSEX_PMSG*>(msg);
        if (s->dwLen > 0 && SysexDataOffset() + s->dwLen <= h->capacity) {
            sendSysex(msg->dwPChannel, at, reinterpret_cast<const BYTE*>(s) + SysexDataOffset(), s->dwLen);
        }
        freeMessage(h);
        return;
    }
    case DMUS_PMSGT_NOTIFICATION:
        queueNotification(h);
        return;
    default:  // tempo (the clock already follows the song's tempo map) and kinds no port takes
        freeMessage(h);
        return;
    }
}

void Scheduler::sendToPort(DWORD pchannel, REFERENCE_TIME at, const BYTE* bytes, DWORD length, bool trackNote) {
    const DWORD block = pchannel / 16;
    if (block >= kPChannelBlocks) return;
    const BlockMap map = blocks_[block];
    if (map.slot < 0) return;
    const PortSlot& port = ports_[static_cast<std::size_t>(map.slot)];
    if (port.sink == nullptr || port.failed) return;
    if (trackNote && map.group >= 1 && map.group <= kTrackedGroups) {
        const std::size_t index = ((static_cast<std::size_t>(map.slot) * kTrackedGroups + (map.group - 1u)) * 16u +
                                   (bytes[0] & 0x0Fu)) * 128u + bytes[1];
        std::uint8_t& count = sounding_[index];
        if ((bytes[0] & 0xF0) == 0x90 && bytes[2] != 0) {
            if (count < 255) ++count;
        } else if (count > 0) {
            --count;
        }
    }
    port.sink->Send(at, map.group, bytes, length);
}

void Scheduler::sendSysex(DWORD pchannel, REFERENCE_TIME at, const BYTE* bytes, DWORD length) {
    const DWORD block = pchannel / 16;
    const BlockMap map = block < kPChannelBlocks ? blocks_[block] : BlockMap{};
    PortSlot* port = map.slot >= 0 ? &ports_[static_cast<std::size_t>(map.slot)] : nullptr;
    if (port == nullptr || port->sink == nullptr || port->failed) return;
    const bool complete = length >= 3 && bytes[0] == 0xF0;
    const BYTE* body = bytes + 1;
    std::size_t n = complete ? length - 1 : 0;
    if (complete && body[n - 1] == 0xF7) --n;
    if (complete) {
        if (const std::optional<int> level = MasterVolumeOf(body, n)) {
            port->songVolume = *level;
            sendVolume(static_cast<std::size_t>(map.slot), at, true);
            return;
        }
    }
    sendToPort(pchannel, at, bytes, length, false);
    if (complete && SystemModeOf(body, n)) {
        // The device is at full now; the synthesizer keeps its level over a reset: both are told again
        // unless both were and stay at full.
        port->songVolume = kMasterVolumeFull;
        sendVolume(static_cast<std::size_t>(map.slot), at, port->sentVolume != kMasterVolumeFull || playerVolume_ != kMasterVolumeFull);
    }
}

void Scheduler::sendVolume(std::size_t slot, REFERENCE_TIME at, bool always) {
    PortSlot& port = ports_[slot];
    if (port.sink == nullptr || port.failed) return;
    const int level = static_cast<int>((static_cast<std::int64_t>(port.songVolume) * playerVolume_ + kMasterVolumeFull / 2) /
                                       kMasterVolumeFull);
    if (!always && level == port.sentVolume) return;
    port.sentVolume = level;
    const auto message = MasterVolumeMessageOfLevel(level);
    for (DWORD group = 1; group <= port.groups; ++group) {
        port.sink->Send(at, group, message.data(), static_cast<DWORD>(message.size()));
    }
}

void Scheduler::silenceAll(REFERENCE_TIME at) {
    for (std::size_t slot = 0; slot < kMaxPorts; ++slot) {
        PortSink* sink = ports_[slot].sink;
        if (sink == nullptr || ports_[slot].failed) continue;
        for (DWORD group = 1; group <= ports_[slot].groups; ++group) {
            for (BYTE ch = 0; ch < 16; ++ch) {
                if (group <= kTrackedGroups) {
                    std::uint8_t* counts = &sounding_[((slot * kTrackedGroups + (group - 1)) * 16u + ch) * 128u];
                    for (BYTE key = 0; key < 128; ++key) {
                        if (counts[key] == 0) continue;
                        counts[key] = 0;
                        const BYTE off[3] = {static_cast<BYTE>(0x80 | ch), key, 0x40};
                        sink->Send(at, group, off, 3);
                    }
                }
                // Sustain is let go too, or the ended notes would go on sounding under the pedal.
                const BYTE sustainOff[3] = {static_cast<BYTE>(0xB0 | ch), 64, 0};
                const BYTE allNotesOff[3] = {static_cast<BYTE>(0xB0 | ch), 123, 0};
                sink->Send(at, group, sustainOff, 3);
                sink->Send(at, group, allNotesOff, 3);
            }
        }
    }
}

// Frees the waiting messages, or with songOnly just those of the song, and keeps the rest in the
// heap and the now list.
void Scheduler::dropPending(bool songOnly) {
    std::size_t kept = 0;
    for (const Entry& e : heap_) {
        if (!songOnly || e.h->origin == OriginSong) {
            freeMessage(e.h);
        } else {
            heap_[kept++] = e;
        }
    }
    // Shrinking leaves the capacity as it was, which route relies on to queue without allocating.
    // The gaps closed above upset the heap's order, so it is built anew.
    heap_.resize(kept);
    HeapMake(heap_);
    MsgHeader* keptHead = nullptr;
    MsgHeader* keptTail = nullptr;
    for (MsgHeader* h = nowHead_; h != nullptr;) {
        auto* next = reinterpret_cast<MsgHeader*>(h->node.next);
        h->node.next = nullptr;
        if (!songOnly || h->origin == OriginSong) {
            freeMessage(h);
        } else {
            if (keptTail != nullptr) keptTail->node.next = &h->node; else keptHead = h;
            keptTail = h;
        }
        h = next;
    }
    nowHead_ = keptHead;
    nowTail_ = keptTail;
}

// Gives back the references the message holds before its slot returns to the pool; each pointer is
// cleared so that none outlives its reference.
void Scheduler::freeMessage(MsgHeader* h) {
    DMUS_PMSG* msg = MessageOf(h);
    if (IDirectMusicTool* tool = std::exchange(msg->pTool, nullptr)) tool->Release();
    if (IDirectMusicGraph* graph = std::exchange(msg->pGraph, nullptr)) graph->Release();
    if (IUnknown* user = std::exchange(msg->punkUser, nullptr)) user->Release();
    // The cache belongs to the core, so a call made while the core is not running on this thread,
    // as in shutdown, bypasses it.
    pool_.release(h, current == this ? &cache_ : nullptr);
}

void Scheduler::queueNotification(MsgHeader* h) {
    if (!notifications_.push(h)) {
        freeMessage(h);  // the program has not taken the last thousand: this one is dropped
        return;
    }
    // Signalled after the push, so that a thread woken by the event finds the notification there.
    if (HANDLE event = event_.load(std::memory_order_acquire)) win32::SetEvent(event);
}

bool Scheduler::takeNotification(MsgHeader*& out) {
    std::lock_guard lock(takeMutex_);
    if (!notifications_.take(out)) return false;
    out->state.store(MsgState::Owned, std::memory_order_release);
    return true;
}

// ---- Streaming the playing segment.

REFERENCE_TIME Scheduler::songDue(std::int64_t songTime) {
    const Epoch& e = play_.epoch;
    // Adds the distance from the start point, in the song's own fine time, to the epoch's start,
    // and rounds once at the end so that errors do not add up. If f0 stands for 10 s, songF0 for 4
    // s and the event for 4.5 s, it is due at 10.5 s.
    return RoundFine(e.f0 + play_.state->timing().fineAt(songTime, play_.cursor) - e.songF0);
}

// Gives the time at which streamOne should next run. It also moves the phase from Events to End
// once no event at or before the song's end is left.
REFERENCE_TIME Scheduler::nextStreamTime() {
    if (play_.phase == Phase::Idle) return kNever;
    if (!play_.nextDueValid) {
        std::int64_t songTime = play_.epoch.s0;
        if (play_.phase == Phase::Events) {
            const auto& events = play_.song->events;
            if (play_.next < events.size() && events[play_.next].time <= play_.endSongTime) {
                songTime = events[play_.next].time;
            } else {
                play_.phase = Phase::End;
                songTime = play_.endSongTime;
            }
        } else if (play_.phase == Phase::End) {
            songTime = play_.endSongTime;
        }
        // Events that share a song time, such as the notes of a chord, share one conversion.
        if (songTime != play_.dueSongTime) {
            play_.nextDue = songDue(songTime);
            play_.dueSongTime = songTime;
        }
        play_.nextDueValid = true;
    }
    // The lead is taken off here and not stored with nextDue, so a change of graph takes effect at
    // once.
    return play_.nextDue - streamAhead();
}

REFERENCE_TIME Scheduler::streamAhead() const {
    if (toolGraph_ != nullptr) return toolGraph_->allAtTime() ? 0 : kStreamAhead;
    return graph_ != nullptr ? kStreamAhead : 0;  // a graph of unknown tools may want them early
}

// Returns null when no message can be had; streamOne then tries again later, while finishPlay goes
// without.
MsgHeader* Scheduler::makeNotification(DWORD option, MUSIC_TIME mt, REFERENCE_TIME rt) {
    DMUS_PMSG* raw = allocate(sizeof(DMUS_NOTIFICATION_PMSG));
    if (raw == nullptr) return nullptr;
    auto* n = static_cast<DMUS_NOTIFICATION_PMSG*>(raw);
    n->dwType = DMUS_PMSGT_NOTIFICATION;
    n->mtTime = mt;
    n->rtTime = rt;
    n->dwFlags = DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_ATTIME;
    n->dwGroupID = 0xFFFFFFFF;
    n->guidNotificationType = GUID_NOTIFICATION_SEGMENT;
    n->dwNotificationOption = option;
    if (play_.state != nullptr) {
        // The message holds a reference of its own, so the state outlives play_ until the
        // notification is freed.
        play_.state->AddRef();
        n->punkUser = play_.state;
    }
    MsgHeader* h = HeaderOf(raw);
    h->state.store(MsgState::Queued, std::memory_order_release);
    h->origin = OriginSong;
    // The end notification goes after note ends and other messages due at the same time.
    h->order = option == DMUS_NOTIFICATION_SEGEND ? 2 : 1;
    h->converted = true;
    h->convertedMt = mt;
    h->convertedRt = rt;
    return h;
}

void Scheduler::finishPlay(bool aborted) {
    if (aborted && segmentNotifications_.load(std::memory_order_acquire)) {
        const REFERENCE_TIME now = virtualClock_ != nullptr ? coreNow_ : clock_->Now();
        if (MsgHeader* h = makeNotification(DMUS_NOTIFICATION_SEGABORT, map_.musicAt(now), now)) {
            DMUS_PMSG* msg = MessageOf(h);
            h->origin = OriginUser;  // not dropped with the song's own messages
            stampFromStart(msg);
            // Set after stamping, since StampPMsg writes the tool's own delivery kind into the
            // flags.
            msg->dwFlags = (msg->dwFlags & ~kDeliveryMask) | DMUS_PMSGF_TOOL_IMMEDIATE;
            route(h);
        }
    }
    play_ = Play{};
}

// Both times are already known, so the message is marked as converted, and retime leaves them
// until a tool changes one.
void Scheduler::queueSongMessage(DMUS_PMSG* raw, MUSIC_TIME mt, REFERENCE_TIME due) {
    raw->mtTime = mt;
    raw->rtTime = due;
    raw->dwFlags = DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_ATTIME;
    raw->dwGroupID = 1;
    MsgHeader* h = HeaderOf(raw);
    h->state.store(MsgState::Queued, std::memory_order_release);
    h->origin = OriginSong;
    h->converted = true;
    h->convertedMt = mt;
    h->convertedRt = due;
    stampFromStart(raw);
    route(h);
}

bool Scheduler::streamOne() {
    const REFERENCE_TIME due = play_.nextDue;
    const Epoch& e = play_.epoch;
    const auto musicAt = [&e](std::int64_t songTime) { return ClampMusic(e.m0 + (songTime - e.s0)); };
    const bool notify = segmentNotifications_.load(std::memory_order_acquire);

    if (play_.phase == Phase::Start) {
        if (notify) {
            MsgHeader* h = makeNotification(DMUS_NOTIFICATION_SEGSTART, e.m0, due);
            if (h == nullptr) return false;
            stampFromStart(MessageOf(h));
            route(h);
        }
        play_.phase = play_.state->chase().empty() ? Phase::Events : Phase::Chase;
        play_.nextDueValid = false;
        if (!play_.streamTempo) return true;
        // Started past the beginning: the tempo in force at the start point goes out first.
        DMUS_PMSG* raw = allocate(sizeof(DMUS_TEMPO_PMSG));
        if (raw == nullptr) return true;  // only informative; the clock already follows the tempo
        auto* t = static_cast<DMUS_TEMPO_PMSG*>(raw);
        t->dwType = DMUS_PMSGT_TEMPO;
        t->dblTempo = BeatsPerMinute(play_.state->timing().microsecondsPerQuarterAt(e.s0));
        queueSongMessage(raw, e.m0, due);
        return true;
    }

    if (play_.phase == Phase::End) {
        if (notify) {
            MsgHeader* h = makeNotification(DMUS_NOTIFICATION_SEGEND, musicAt(play_.endSongTime), due);
            if (h == nullptr) return false;
            stampFromStart(MessageOf(h));
            route(h);
        }
        play_ = Play{};
        setPortsPlaying(false);
        return true;
    }

    if (play_.phase == Phase::Chase) {
        const auto& chase = play_.state->chase();
        DMUS_PMSG* raw = nullptr;
        if (!makeEventMessage(chase[play_.nextChase], raw)) return false;
        if (++play_.nextChase >= chase.size()) play_.phase = Phase::Events;
        play_.nextDueValid = false;
        if (raw != nullptr) queueSongMessage(raw, e.m0, due);
        return true;
    }

    const SongEvent& ev = play_.song->events[play_.next];
    DMUS_PMSG* raw = nullptr;
    if (!makeEventMessage(ev, raw)) return false;
    ++play_.next;
    play_.nextDueValid = false;
    if (raw == nullptr) return true;  // an event that is not played
    queueSongMessage(raw, musicAt(ev.time), due);
    return true;
}

bool Scheduler::makeEventMessage(const SongEvent& ev, DMUS_PMSG*& raw) {
    const SongData& song = *play_.song;
    raw = nullptr;
    switch (ev.kind) {
    case EventKind::Note: {
        raw = allocate(sizeof(DMUS_NOTE_PMSG));
        if (raw == nullptr) return false;
        auto* n = static_cast<DMUS_NOTE_PMSG*>(raw);
        n->dwType = DMUS_PMSGT_NOTE;
        n->mtDuration = ev.duration;
        n->wMusicValue = ev.data1;
        n->bMidiValue = ev.data1 & 0x7F;
        n->bVelocity = ev.data2 & 0x7F;
        n->bFlags = DMUS_NOTEF_NOTEON;
        n->dwPChannel = ev.status & 0x0F;
        break;
    }
    case EventKind::Channel: {
        const BYTE kind = ev.status & 0xF0;
        if (kind == 0xB0 && (ev.data1 == 0 || ev.data1 == 32) && play_.segment->bankSelectsCut()) break;
        raw = allocate(sizeof(DMUS_MIDI_PMSG));
        if (raw == nullptr) return false;
        auto* m = static_cast<DMUS_MIDI_PMSG*>(raw);
        m->dwType = DMUS_PMSGT_MIDI;
        m->bStatus = ev.status;
        m->bByte1 = ev.data1;
        m->bByte2 = ev.data2;
        m->dwPChannel = ev.status & 0x0F;
        break;
    }
    case EventKind::Sysex: {
        if (ev.payload >= song.sysex.size()) break;
        const SysexBlob& blob = song.sysex[ev.payload];
        if (blob.length == 0 || static_cast<std::size_t>(blob.offset) + blob.length > song.sysexBytes.size()) break;
        if (SysexDataOffset() + blob.length > MessagePool::kMaxMessageSize) break;  // longer than any message
        raw = allocate(SysexDataOffset() + blob.length);
        if (raw == nullptr) return false;
        auto* s = static_cast<DMUS_SYSEX_PMSG*>(raw);
        s->dwType = DMUS_PMSGT_SYSEX;
        s->dwLen = blob.length;
        std::memcpy(reinterpret_cast<BYTE*>(s) + SysexDataOffset(), song.sysexBytes.data() + blob.offset, blob.length);
        break;
    }
    case EventKind::Tempo: {
        raw = allocate(sizeof(DMUS_TEMPO_PMSG));
        if (raw == nullptr) return false;
        auto* t = static_cast<DMUS_TEMPO_PMSG*>(raw);
        t->dwType = DMUS_PMSGT_TEMPO;
        t->dblTempo = BeatsPerMinute(ev.payload);
        break;
    }
    }
    return true;
}

}  // namespace dmusic::engine
