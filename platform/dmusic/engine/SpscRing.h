#pragma once
// A bounded queue between exactly one producer thread and one consumer thread, without locks or
// allocation after construction. Full means refuse: the producer counts a drop instead of waiting.

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace dmusic::engine {

template <class T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpscRing(std::size_t capacity) : size_(capacity + 1), slots_(std::make_unique<T[]>(capacity + 1)) {}

    [[nodiscard]] bool push(const T& value) noexcept {  // [producer]
        const std::size_t w = write_.load(std::memory_order_relaxed);
        const std::size_t next = w + 1 == size_ ? 0 : w + 1;
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[w] = value;
        write_.store(next, std::memory_order_release);
        return true;
    }

    [[nodiscard]] bool full() const noexcept {  // [producer]
        const std::size_t w = write_.load(std::memory_order_relaxed);
        return (w + 1 == size_ ? 0 : w + 1) == read_.load(std::memory_order_acquire);
    }

    // The oldest value, without taking it; null when empty.
    [[nodiscard]] const T* front() const noexcept {  // [consumer]
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[r];
    }

    void pop() noexcept {  // [consumer] only after front() gave a value
        const std::size_t r = read_.load(std::memory_order_relaxed);
        read_.store(r + 1 == size_ ? 0 : r + 1, std::memory_order_release);
    }

    [[nodiscard]] bool take(T& out) noexcept {  // [consumer]
        const T* v = front();
        if (v == nullptr) return false;
        out = *v;
        pop();
        return true;
    }

    [[nodiscard]] std::size_t capacity() const noexcept { return size_ - 1; }

private:
    const std::size_t size_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace dmusic::engine
