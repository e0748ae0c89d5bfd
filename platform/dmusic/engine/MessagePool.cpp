/*
 * Serves fixed-size message slots from a few size classes, each one block of memory cut into
 * header-plus-payload slots. A slot is first handed out by a counter that runs through its class,
 * and after release it comes back through the class's lock-free list or a thread's cache. allocate
 * and release are the two ends of that path, with pop and push doing the shared-list work under
 * them. reserve adds the large classes under a mutex and publishes them through atomic pointers,
 * so the other methods read them without locking. find turns a raw pointer back into its header by
 * address arithmetic alone.
 */
#include "platform/dmusic/engine/MessagePool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dmusic::engine {
namespace {

constexpr std::size_t kPayloads[4] = {128, 512, 4096, 65536};
constexpr std::size_t kLargePayload = 128u << 10;  // the first class that reserve makes
constexpr std::size_t kAlign = 64;

// Rounds up to a multiple of to, which need not be a power of two: 130 to a multiple of 16 gives
// 144.
std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

bool MessagePool::MakeClass(SizeClass& c, std::size_t payload, std::size_t count) {
    c.payload = payload;
    c.slotSize = roundUp(kMsgHeaderSize + c.payload, alignof(MsgHeader));
    c.count = count;
    // Pages are touched only when a slot is first handed out.
    c.memory.reset(new (std::nothrow) std::byte[c.slotSize * c.count + kAlign]);
    if (!c.memory) return false;
    auto addr = reinterpret_cast<std::uintptr_t>(c.memory.get());
    // The kAlign spare bytes in the allocation leave room for this shift, so the last slot still
    // ends inside the block.
    c.base = c.memory.get() + (roundUp(addr, kAlign) - addr);
    return true;
}

MessagePool::MessagePool(std::size_t smallSlots) {
    smallSlots = std::max<std::size_t>(smallSlots, 4);
    const std::size_t counts[kSmallClasses] = {smallSlots, std::max<std::size_t>(smallSlots / 32, 4),
                                               std::max<std::size_t>(smallSlots / 256, 2),
                                               std::max<std::size_t>(smallSlots / 4096, 2)};
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (!MakeClass(classes_[i], kPayloads[i], counts[i])) throw std::bad_alloc();
    }
}

MessagePool::~MessagePool() = default;

bool MessagePool::reserve(std::size_t size) {
    if (size > kMaxMessageSize) return false;
    const std::size_t wanted = std::max(size, sizeof(DMUS_PMSG));
    if (wanted <= classes_.back().payload) return true;
    // Finds the power-of-two class: 200,000 bytes exceed 128 KiB, so k becomes 1 (256 KiB). The
    // size check above keeps k at 7 or less, the last entry of large_.
    std::size_t k = 0;
    while ((kLargePayload << k) < wanted) ++k;
    std::lock_guard lock(reserveMutex_);
    if (large_[k].load(std::memory_order_relaxed) != nullptr) return true;
    std::unique_ptr<SizeClass> c(new (std::nothrow) SizeClass);
    if (!c || !MakeClass(*c, kLargePayload << k, kLargeSlots)) return false;
    // The release store comes after the class is fully built, so a thread that loads the pointer
    // with acquire sees its base and sizes. A failure above publishes nothing, and a later call
    // can try again.
    large_[k].store(c.get(), std::memory_order_release);
    largeOwned_[k] = std::move(c);
    return true;
}

MsgHeader* MessagePool::pop(SizeClass& c, std::uint8_t classIndex) {
    std::uint64_t head = c.head.load(std::memory_order_acquire);
    while (static_cast<std::uint32_t>(head) != 0) {
        MsgHeader* h = slot(c, static_cast<std::uint32_t>(head) - 1);
        // Another thread may take this slot meanwhile and make the link stale. Each change of head
        // raises the tag in its upper half, so the exchange then fails even if the same index is
        // on top again.
        const std::uint64_t next = h->nextFree.load(std::memory_order_relaxed);
        const std::uint64_t replaced = (((head >> 32) + 1) << 32) | next;
        if (c.head.compare_exchange_weak(head, replaced, std::memory_order_acq_rel, std::memory_order_acquire)) return h;
    }
    // Testing before adding stops repeated calls on an exhausted class from driving the counter up
    // until it wraps. Threads racing for the last slot can still push it past count, hence the
    // second test below.
    if (c.bump.load(std::memory_order_relaxed) >= c.count) return nullptr;
    const std::uint32_t index = c.bump.fetch_add(1, std::memory_order_relaxed);
    if (index >= c.count) return nullptr;
    auto* h = new (slot(c, index)) MsgHeader;
    h->sizeClass = classIndex;
    h->index = index;
    h->capacity = static_cast<std::uint32_t>(c.payload);
    return h;
}

// Links hold index + 1, so slot 5 is stored as 6 and 0 means an empty list. The release exchange
// makes the link visible to the thread that pops the slot.
void MessagePool::push(SizeClass& c, MsgHeader* h) {
    std::uint64_t head = c.head.load(std::memory_order_relaxed);
    std::uint64_t replaced = 0;
    do {
        h->nextFree.store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
        replaced = (((head >> 32) + 1) << 32) | (static_cast<std::uint64_t>(h->index) + 1);
    } while (!c.head.compare_exchange_weak(head, replaced, std::memory_order_release, std::memory_order_relaxed));
}

DMUS_PMSG* MessagePool::allocate(std::size_t size, LocalCache* cache) {
    if (size > kMaxMessageSize) return nullptr;
    const std::size_t wanted = std::max(size, sizeof(DMUS_PMSG));
    MsgHeader* h = nullptr;
    if (cache != nullptr && cache->count > 0 && wanted <= classes_[0].payload) h = cache->slots[--cache->count];
    // Only the smallest class that fits: small messages never take the room kept for long ones.
    for (std::size_t i = 0; i < classes_.size() && h == nullptr; ++i) {
        if (classes_[i].payload >= wanted) {
            h = pop(classes_[i], static_cast<std::uint8_t>(i));
            break;
        }
    }
    // A long message: the smallest reserved class with a free slot.
    for (std::size_t k = 0; k < kLargeClasses && h == nullptr && wanted > classes_.back().payload; ++k) {
        SizeClass* c = large_[k].load(std::memory_order_acquire);
        if (c != nullptr && c->payload >= wanted) h = pop(*c, static_cast<std::uint8_t>(kSmallClasses + k));
    }
    if (h == nullptr) return nullptr;
    DMUS_PMSG* msg = MessageOf(h);
    // Only the requested part of the payload is cleared; bytes beyond it may still hold an earlier
    // message.
    std::memset(static_cast<void*>(msg), 0, wanted);
    msg->dwSize = static_cast<DWORD>(size);
    h->node = InboxNode{};
    h->origin = OriginUser;
    h->order = 1;
    h->converted = false;
    h->seq = 0;
    // Only the slot's holder writes its generation: no read-modify-write needed (this is on every
    // message's path).
    h->generation.store(h->generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    h->state.store(MsgState::Owned, std::memory_order_release);
    return msg;
}

void MessagePool::release(MsgHeader* h, LocalCache* cache) {
    // The state must change before the slot is given back: after push another thread may already
    // own it.
    h->state.store(MsgState::Free, std::memory_order_release);
    if (cache != nullptr && h->sizeClass == 0 && cache->count < cache->slots.size()) {
        cache->slots[cache->count++] = h;
        return;
    }
    push(classOf(h), h);
}

void MessagePool::flush(LocalCache& cache) {
    while (cache.count > 0) push(classes_[0], cache.slots[--cache.count]);
}

MsgHeader* MessagePool::find(const void* msg) const {
    const auto p = reinterpret_cast<std::uintptr_t>(msg);
    const auto in = [this, p](const SizeClass& c) -> MsgHeader* {
        const auto first = reinterpret_cast<std::uintptr_t>(c.base) + kMsgHeaderSize;
        const auto end = reinterpret_cast<std::uintptr_t>(c.base) + c.slotSize * c.count;
        if (p < first || p >= end) return nullptr;
        const auto offset = static_cast<std::size_t>(p - first);
        if (offset % c.slotSize != 0) return nullptr;
        const std::size_t index = offset / c.slotSize;
        // The counter can exceed count, so it is clamped. Slots never handed out have no
        // constructed header and are refused; freed ones are still found, so callers must look at
        // state.
        if (index >= std::min<std::size_t>(c.bump.load(std::memory_order_acquire), c.count)) return nullptr;
        return slot(c, static_cast<std::uint32_t>(index));
    };
    for (const SizeClass& c : classes_) {
        if (MsgHeader* h = in(c)) return h;
    }
    for (const std::atomic<SizeClass*>& large : large_) {
        const SizeClass* c = large.load(std::memory_order_acquire);
        if (c == nullptr) continue;
        if (MsgHeader* h = in(*c)) return h;
    }
    return nullptr;
}

}  // namespace dmusic::engine
