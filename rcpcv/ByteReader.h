#pragma once
// A bounds-checked view of a file's bytes. Reads past the end give 0 and never touch memory outside the
// view; callers that need to know whether bytes were there ask has() first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rcpcv {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }

    // Whether count bytes starting at offset are all inside the view.
    [[nodiscard]] bool has(std::size_t offset, std::size_t count) const noexcept {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    [[nodiscard]] std::uint8_t u8(std::size_t offset) const noexcept {
        return offset < bytes_.size() ? bytes_[offset] : 0;
    }

    [[nodiscard]] std::uint16_t le16(std::size_t offset) const noexcept {
        return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }

    [[nodiscard]] std::uint32_t le32(std::size_t offset) const noexcept {
        return static_cast<std::uint32_t>(le16(offset)) | (static_cast<std::uint32_t>(le16(offset + 2)) << 16);
    }

    // The bytes from offset on, at most count of them: shorter (or empty) where the view ends first.
    [[nodiscard]] std::span<const std::uint8_t> slice(std::size_t offset, std::size_t count) const noexcept {
        if (offset >= bytes_.size()) return {};
        const std::size_t left = bytes_.size() - offset;
        return bytes_.subspan(offset, count < left ? count : left);
    }

    // Whether the bytes at offset equal text (without its terminating NUL).
    [[nodiscard]] bool matches(std::size_t offset, std::string_view text) const noexcept {
        if (!has(offset, text.size())) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (bytes_[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace rcpcv
