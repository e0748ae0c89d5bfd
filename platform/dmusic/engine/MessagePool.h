#pragma once
// Performance messages come from a pool, so handing messages around (AllocPMsg, SendPMsg, FreePMsg, the
// scheduler's own notes, song messages and notifications) never allocates and never takes a lock. The
// classes up to 64 KiB are made with the pool; each larger class (for long system-exclusive messages) is
// made by reserve, on a thread that may allocate: for a song when it is played (from its largest
// message), for a program's message when it asks for one. The scheduler thread itself never allocates.
// Each message is preceded by a header of ours that records its state, so a message freed twice, or a
// pointer the pool never handed out, is refused instead of corrupting the pool.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

// A link of the scheduler's inbox: a message or a command.
struct InboxNode {
    InboxNode* next = nullptr;
    std::uint8_t kind = 0;  // InboxKind
};

enum InboxKind : std::uint8_t { InboxMessage = 0, InboxCommand = 1 };

enum class MsgState : std::uint8_t {
    Free,    // in the pool
    Owned,   // handed out: the caller (or a tool working on it) may send or free it
    Queued,  // accepted by the performance: only the performance touches it
};

// Where a message came from, for the output stage.
enum MsgOrigin : std::uint8_t {
    OriginUser = 0,  // sent with SendPMsg
    OriginSong = 1,  // streamed from a playing segment
};

struct alignas(16) MsgHeader {
    InboxNode node;
    std::atomic<std::uint32_t> nextFree{0};  // free-list link: slot index + 1, 0 ends the list
    std::atomic<MsgState> state{MsgState::Free};
    std::uint8_t sizeClass = 0;
    std::uint8_t origin = OriginUser;
    std::uint8_t order = 1;          // among messages due at one time: 0 note ends, 1 others, 2 notifications
    std::uint32_t capacity = 0;      // bytes usable from the DMUS_PMSG on
    std::uint32_t index = 0;         // slot index in its class
    std::atomic<std::uint32_t> generation{0};  // counts the slot's allocations, so a reused slot is told apart
    MUSIC_TIME convertedMt = 0;      // the times as they were last worked out from each other
    REFERENCE_TIME convertedRt = 0;
    bool converted = false;
    std::uint64_t seq = 0;           // submission order, for messages due at one time
};

inline constexpr std::size_t kMsgHeaderSize = sizeof(MsgHeader);

// Where a system-exclusive message's data bytes start (the record is not standard-layout, so no offsetof).
[[nodiscard]] inline std::size_t SysexDataOffset() {
    static const DMUS_SYSEX_PMSG probe{};
    return static_cast<std::size_t>(reinterpret_cast<const BYTE*>(&probe.bData) - reinterpret_cast<const BYTE*>(&probe));
}

[[nodiscard]] inline DMUS_PMSG* MessageOf(MsgHeader* h) {
    return reinterpret_cast<DMUS_PMSG*>(reinterpret_cast<std::byte*>(h) + kMsgHeaderSize);
}
[[nodiscard]] inline MsgHeader* HeaderOf(DMUS_PMSG* msg) {  // only for messages known to be ours
    return reinterpret_cast<MsgHeader*>(reinterpret_cast<std::byte*>(msg) - kMsgHeaderSize);
}

class MessagePool {
public:
    // smallSlots: messages of up to 128 bytes (every fixed-size message); the larger classes, for
    // system-exclusive messages, are sized from it.
    explicit MessagePool(std::size_t smallSlots = 65536);
    ~MessagePool();
    MessagePool(const MessagePool&) = delete;
    MessagePool& operator=(const MessagePool&) = delete;

    // Free small slots kept by one thread (the scheduler's, which takes and gives back most messages)
    // so that it does so without atomic operations; emptied back into the pool whenever it stops.
    struct LocalCache {
        std::array<MsgHeader*, 64> slots{};
        std::size_t count = 0;
    };

    // A zeroed message with dwSize = size and state Owned; null when the pool has no room for it, or no
    // class of its size has been reserved. Never allocates.
    [[nodiscard]] DMUS_PMSG* allocate(std::size_t size, LocalCache* cache = nullptr);  // [any]

    // Makes sure a class holds messages of this size: a class over 64 KiB (kLargeSlots messages of the
    // power of two from 128 KiB up that holds the size) is made the first time it is needed and kept
    // until the pool goes. False when the size is over kMaxMessageSize or the memory cannot be had.
    [[nodiscard]] bool reserve(std::size_t size);  // [any but the scheduler's] allocates

    // Gives a message back. The caller has set its state and released what it referenced.
    void release(MsgHeader* h, LocalCache* cache = nullptr);  // [any]
    void flush(LocalCache& cache);                             // [the cache's thread]

    // The header of a message this pool handed out, or null for any other pointer.
    [[nodiscard]] MsgHeader* find(const void* msg) const;  // [any]

    [[nodiscard]] std::size_t smallSlots() const { return classes_[0].count; }

    static constexpr std::size_t kMaxMessageSize = 16u << 20;
    static constexpr std::size_t kLargeSlots = 4;

private:
    struct SizeClass {
        std::size_t payload = 0;  // bytes from the DMUS_PMSG on
        std::size_t slotSize = 0;
        std::size_t count = 0;
        std::unique_ptr<std::byte[]> memory;
        std::byte* base = nullptr;  // aligned start
        alignas(64) std::atomic<std::uint64_t> head{0};  // tag << 32 | (index + 1)
        std::atomic<std::uint32_t> bump{0};               // slots handed out at least once
    };
    static constexpr std::size_t kSmallClasses = 4;
    static constexpr std::size_t kLargeClasses = 8;  // 128 KiB << k, up to kMaxMessageSize

    [[nodiscard]] MsgHeader* slot(const SizeClass& c, std::uint32_t index) const {
        return reinterpret_cast<MsgHeader*>(c.base + static_cast<std::size_t>(index) * c.slotSize);
    }
    [[nodiscard]] MsgHeader* pop(SizeClass& c, std::uint8_t classIndex);
    void push(SizeClass& c, MsgHeader* h);
    [[nodiscard]] SizeClass& classOf(const MsgHeader* h) {
        return h->sizeClass < kSmallClasses ? classes_[h->sizeClass]
                                            : *large_[h->sizeClass - kSmallClasses].load(std::memory_order_acquire);
    }
    [[nodiscard]] static bool MakeClass(SizeClass& c, std::size_t payload, std::size_t count);

    std::array<SizeClass, kSmallClasses> classes_;
    // Published once made and never changed: read without a lock; made one at a time.
    std::array<std::atomic<SizeClass*>, kLargeClasses> large_{};
    std::array<std::unique_ptr<SizeClass>, kLargeClasses> largeOwned_;
    std::mutex reserveMutex_;
};

// Many producers push, one consumer takes everything at once, in the order it was pushed.
class Inbox {
public:
    void push(InboxNode* node) noexcept {  // [any]
        InboxNode* head = head_.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!head_.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    }
    // Everything pushed so far, oldest first.
    [[nodiscard]] InboxNode* takeAll() noexcept {  // [consumer]
        if (head_.load(std::memory_order_relaxed) == nullptr) return nullptr;
        InboxNode* list = head_.exchange(nullptr, std::memory_order_acquire);
        InboxNode* reversed = nullptr;
        while (list != nullptr) {
            InboxNode* next = list->next;
            list->next = reversed;
            reversed = list;
            list = next;
        }
        return reversed;
    }
    [[nodiscard]] bool empty() const noexcept { return head_.load(std::memory_order_acquire) == nullptr; }

private:
    std::atomic<InboxNode*> head_{nullptr};
};

}  // namespace dmusic::engine
