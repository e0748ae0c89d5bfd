#pragma once
// A bounds-checked cursor over a byte range: every read of file data goes through it, and a read that
// would pass the end fails without moving the cursor.

#include <cstddef>
#include <cstdint>

namespace dmusic::engine {

enum class VlqResult : std::uint8_t { Ok, Truncated, TooLong };

class ByteReader {
public:
    ByteReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), begin_(begin), end_(end) {}

    [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    [[nodiscard]] bool atEnd() const { return p_ == end_; }
    [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    [[nodiscard]] const std::uint8_t* position() const { return p_; }

    [[nodiscard]] bool peek(std::uint8_t& value) const {
        if (p_ == end_) return false;
        value = *p_;
        return true;
    }
    [[nodiscard]] bool readU8(std::uint8_t& value) {
        if (p_ == end_) return false;
        value = *p_++;
        return true;
    }
    [[nodiscard]] bool readBE16(std::uint32_t& value) { return readBE(value, 2); }
    [[nodiscard]] bool readBE32(std::uint32_t& value) { return readBE(value, 4); }
    [[nodiscard]] bool readLE32(std::uint32_t& value) {
        if (remaining() < 4) return false;
        value = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    // The four bytes at the cursor equal tag (not consumed).
    [[nodiscard]] bool lookingAt(const char (&tag)[5]) const {
        if (remaining() < 4) return false;
        return p_[0] == static_cast<std::uint8_t>(tag[0]) && p_[1] == static_cast<std::uint8_t>(tag[1]) &&
               p_[2] == static_cast<std::uint8_t>(tag[2]) && p_[3] == static_cast<std::uint8_t>(tag[3]);
    }
    [[nodiscard]] bool skip(std::size_t n) {
        if (remaining() < n) return false;
        p_ += n;
        return true;
    }
    // The next n bytes in place without consuming them, or null when fewer remain: lets a reader check
    // once for a whole short record.
    [[nodiscard]] const std::uint8_t* window(std::size_t n) const { return remaining() >= n ? p_ : nullptr; }
    // n bytes in place: data points at them.
    [[nodiscard]] bool take(std::size_t n, const std::uint8_t*& data) {
        if (remaining() < n) return false;
        data = p_;
        p_ += n;
        return true;
    }
    // A variable-length number of at most four bytes (28 bits), as the file format allows.
    [[nodiscard]] VlqResult readVlq(std::uint32_t& value) {
        const std::uint8_t* p = p_;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == end_) return VlqResult::Truncated;
            const std::uint8_t b = *p++;
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0) {
                p_ = p;
                value = v;
                return VlqResult::Ok;
            }
        }
        return VlqResult::TooLong;
    }

private:
    [[nodiscard]] bool readBE(std::uint32_t& value, int bytes) {
        if (remaining() < static_cast<std::size_t>(bytes)) return false;
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p_[i];
        p_ += bytes;
        value = v;
        return true;
    }

    const std::uint8_t* p_;
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
};

}  // namespace dmusic::engine
