#pragma once
// The performance's core: the time-ordered message queue, the streaming of the playing segment, the tool
// graph calls and the output stage. It runs on one thread only: the scheduler thread on the real clock,
// or, on a virtual clock, whichever thread advances the clock or calls the performance (one at a time).
//
// Everything reaches it through one inbox, in the order it was sent: messages (SendPMsg) and commands
// (play, stop, ports, graph). It never allocates, never waits on a lock the program holds, and does no I/O;
// what it hands back (notifications) goes through a bounded queue.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/MessagePool.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/SegmentState.h"
#include "platform/dmusic/engine/SpscRing.h"
#include "platform/dmusic/engine/TimeMap.h"
#include "platform/dmusic/engine/ToolGraph.h"
#include "platform/win32/Semaphore.h"

namespace dmusic::engine {

// Song events are taken from the segment this far ahead of their due time when a tool asks for queue-time
// or immediate delivery, so that it sees them early; with only at-time tools they are taken when due.
inline constexpr REFERENCE_TIME kStreamAhead = 1'000'000;  // 100 ms
inline constexpr REFERENCE_TIME kQueueLead = 1'000'000;    // queue-time tools see a message 100 ms early

inline constexpr std::size_t kMaxPorts = 16;
inline constexpr std::size_t kPChannelBlocks = 256;
inline constexpr DWORD kTrackedGroups = 4;  // sounding notes are remembered on the first groups of a port

struct Command {
    enum Kind : std::uint8_t { Play, Stop, AddPort, RemovePort, AssignBlock, SetGraph, SetVolume };
    InboxNode node{nullptr, InboxCommand};
    Kind kind = Stop;
    std::uint64_t seq = 0;
    SegmentState* state = nullptr;        // Play
    Epoch epoch{};                        // Play, Stop
    PortSink* sink = nullptr;             // AddPort
    std::size_t slot = 0;                 // AddPort, RemovePort, AssignBlock
    DWORD block = 0;                      // AssignBlock
    DWORD group = 0;                      // AssignBlock
    IDirectMusicGraph* graph = nullptr;   // SetGraph
    ToolGraph* toolGraph = nullptr;       // SetGraph, when the graph is ours
    int level = 0;                        // SetVolume
    std::atomic<bool> busy{false};        // taken by the performance, cleared by the scheduler
};

class Scheduler {
public:
    Scheduler(IDirectMusicPerformance& performance, MessagePool& pool, std::shared_ptr<Clock> clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void start();     // [main] the scheduler thread (real clock) or the clock subscription (virtual clock)
    void shutdown();  // [main] ends the thread, frees every message still held

    // Hands a message (state Queued) or a command to the core, in order.
    void post(InboxNode* node);  // [any]
    // On a virtual clock: runs everything due up to the clock's reading now, unless the calling thread
    // is already inside the core (a tool), in which case the core picks the node up itself.
    void runNowIfVirtual();      // [any]

    [[nodiscard]] std::uint64_t processedSeq() const { return processed_.load(std::memory_order_acquire); }  // [any]
    [[nodiscard]] bool onCoreThread() const;  // [any]
    [[nodiscard]] const TimeMap& coreTimeMap() const { return map_; }  // [engine] only on the core thread

    // Notifications for the program.
    [[nodiscard]] bool takeNotification(MsgHeader*& out);  // [any]
    void setNotificationEvent(HANDLE event) { event_.store(event, std::memory_order_release); }  // [any]
    void setSegmentNotifications(bool on) { segmentNotifications_.store(on, std::memory_order_release); }  // [any]

    // Frees a message: releases the tool, graph and user object it references.
    void freeMessage(MsgHeader* h);  // [any]

private:
    struct Entry {
        REFERENCE_TIME when;
        std::uint64_t key;  // order class in the top bits, then submission order
        MsgHeader* h;
    };
    enum class Phase : std::uint8_t { Idle, Start, Chase, Events, End };
    struct Play {
        SegmentState* state = nullptr;
        const SongData* song = nullptr;
        Segment* segment = nullptr;
        Epoch epoch{};
        SongTiming::Cursor cursor{};
        std::size_t next = 0;          // next song event to stream
        std::size_t nextChase = 0;     // next of the state's chased events (Phase::Chase)
        std::int64_t endSongTime = 0;  // the segment's length
        Phase phase = Phase::Idle;
        bool streamTempo = false;      // a tempo message at the start (the start point lies past 0)
        REFERENCE_TIME nextDue = 0;    // due time of the next item to stream
        bool nextDueValid = false;
        std::int64_t dueSongTime = -1; // the song time nextDue was last worked out for (events share ticks)
    };
    struct PortSlot {
        PortSink* sink = nullptr;
        DWORD groups = 1;
        bool failed = false;  // its output failed: nothing more is sent to it
        // The song's master volume on it: its last master volume message, full when none was sent or the
        // device was reset since. The port is told this times the program's volume.
        int songVolume = kMasterVolumeFull;
        int sentVolume = kMasterVolumeFull;  // the level it was last told
    };
    struct BlockMap {
        std::int16_t slot = -1;
        std::uint8_t group = 0;
    };

    void threadMain();
    void runUntil(REFERENCE_TIME upTo);  // then gives the cached slots back
    void runLoop(REFERENCE_TIME upTo);
    [[nodiscard]] DMUS_PMSG* allocate(std::size_t size) { return pool_.allocate(size, &cache_); }  // [engine]
    void drainInbox();
    void execute(Command& c);
    void accept(MsgHeader* h);           // a message from SendPMsg
    void route(MsgHeader* h);            // to its current tool's queue, or to the output stage
    void appendNow(MsgHeader* h);        // to the end of the messages to deliver now
    void deliver(MsgHeader* h, REFERENCE_TIME at);
    void output(MsgHeader* h, REFERENCE_TIME at);
    void retime(MsgHeader* h);
    void stampFromStart(DMUS_PMSG* msg);
    // A message made from the song, due at (mt, due): stamped for the first tool and routed.
    void queueSongMessage(DMUS_PMSG* raw, MUSIC_TIME mt, REFERENCE_TIME due);
    void setDeliveryTime(REFERENCE_TIME t);

    // Streaming of the playing segment.
    [[nodiscard]] REFERENCE_TIME nextStreamTime();
    [[nodiscard]] REFERENCE_TIME streamAhead() const;
    [[nodiscard]] bool streamOne();
    // The message for a song event, or nullptr and true for one that is not played; false: the pool is empty.
    [[nodiscard]] bool makeEventMessage(const SongEvent& ev, DMUS_PMSG*& raw);
    [[nodiscard]] REFERENCE_TIME songDue(std::int64_t songTime);
    [[nodiscard]] MsgHeader* makeNotification(DWORD option, MUSIC_TIME mt, REFERENCE_TIME rt);
    void finishPlay(bool aborted);

    // A port whose output failed stops what plays, as a stop would.
    void checkOutputs();
    void setPortsPlaying(bool playing);
    void dropPending(bool songOnly);
    void silenceAll(REFERENCE_TIME at);
    void sendToPort(DWORD pchannel, REFERENCE_TIME at, const BYTE* bytes, DWORD length, bool trackNote);
    // [engine] A system exclusive message to a port. The song's master volume message is kept as the
    // song's level and goes out scaled by the program's volume; after a system reset (GM on, GS reset,
    // XG on), which sets a device's master volume back to full, the program's volume follows again.
    void sendSysex(DWORD pchannel, REFERENCE_TIME at, const BYTE* bytes, DWORD length);
    // [engine] The song's level times the program's, to every group of a port, unless it was told so.
    void sendVolume(std::size_t slot, REFERENCE_TIME at, bool always);
    void queueNotification(MsgHeader* h);

    IDirectMusicPerformance& performance_;
    MessagePool& pool_;
    int playerVolume_ = kMasterVolumeFull;  // the program's own volume, the same on every port
    std::shared_ptr<Clock> clock_;
    VirtualClock* virtualClock_ = nullptr;
    int subscription_ = 0;

    Inbox inbox_;
    MessagePool::LocalCache cache_;
    std::vector<Entry> heap_;
    // Messages to deliver now, before anything in the queue: immediate ones, and those whose time has
    // come while the message before them was being delivered.
    MsgHeader* nowHead_ = nullptr;
    MsgHeader* nowTail_ = nullptr;
    std::uint64_t nextSeq_ = 1;
    REFERENCE_TIME coreNow_ = 0;
    bool streamBlocked_ = false;  // the song's next event found no room in the pool

    TimeMap map_;
    Play play_;
    IDirectMusicGraph* graph_ = nullptr;
    ToolGraph* toolGraph_ = nullptr;
    std::array<PortSlot, kMaxPorts> ports_{};
    std::array<BlockMap, kPChannelBlocks> blocks_{};
    // Sounding notes per port, group, channel and key, so a stop can end each one.
    std::vector<std::uint8_t> sounding_;

    SpscRing<MsgHeader*> notifications_{1024};
    std::mutex takeMutex_;  // between takers of notifications only; the core never takes it
    std::atomic<HANDLE> event_{nullptr};
    std::atomic<bool> segmentNotifications_{false};

    std::atomic<std::uint64_t> processed_{0};

    // The real clock's thread.
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> wakePending_{false};
    win32::Semaphore wake_;

    // A virtual clock's callers, one at a time.
    std::recursive_mutex coreMutex_;
    bool running_ = false;
};

}  // namespace dmusic::engine
