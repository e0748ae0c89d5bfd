#pragma once
// The bytes of long system-exclusive messages on their way from the scheduler [engine] to the audio
// callback [audio]: one producer, one consumer, no locks. A block goes in whole or not at all, so the
// consumer, told a length by the message that goes with it, always finds every byte there.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dmusic::engine {

class ByteQueue {
public:
    explicit ByteQueue(std::size_t capacity)
        : size_(capacity + 1), bytes_(std::make_unique<std::uint8_t[]>(capacity + 1)) {}
    // [engine] Bytes that can go in now.
    [[nodiscard]] std::size_t room() const {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        const std::size_t r = read_.load(std::memory_order_acquire);
        return (r + size_ - w - 1) % size_;
    }
    // [engine] Only after room() said there is room for n.
    void push(const std::uint8_t* data, std::size_t n) {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        const std::size_t first = std::min(n, size_ - w);  // up to the end of the store, then from its start
        std::memcpy(bytes_.get() + w, data, first);
        std::memcpy(bytes_.get(), data + first, n - first);
        write_.store((w + n) % size_, std::memory_order_release);
    }
    // [audio] Takes n bytes that were pushed; out may be null to drop them.
    void pop(std::uint8_t* out, std::size_t n) {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (out != nullptr) {
            const std::size_t first = std::min(n, size_ - r);
            std::memcpy(out, bytes_.get() + r, first);
            std::memcpy(out + first, bytes_.get(), n - first);
        }
        read_.store((r + n) % size_, std::memory_order_release);
    }

private:
    const std::size_t size_;  // one more than the capacity: a full queue never looks empty
    std::unique_ptr<std::uint8_t[]> bytes_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace dmusic::engine
