#pragma once
// The General MIDI master volume message, F0 7F <device> 04 01 <lsb> <msb> F7: how the player tells a port
// its volume, and how the built-in synthesizer reads it. The level is 14 bits, 0 silent to 16383 full.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dmusic {

inline constexpr int kMasterVolumeFull = 16383;

// Percent (clamped to 0..100) as the message's level, rounded to the nearest step.
[[nodiscard]] constexpr int MasterVolumeLevel(int percent) {
    const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return (p * kMasterVolumeFull + 50) / 100;
}

// The whole message for a level (0..16383), addressed to every device (7F).
[[nodiscard]] constexpr std::array<std::uint8_t, 8> MasterVolumeMessageOfLevel(int level) {
    return {0xF0, 0x7F, 0x7F, 0x04, 0x01, static_cast<std::uint8_t>(level & 0x7F),
            static_cast<std::uint8_t>((level >> 7) & 0x7F), 0xF7};
}

// The whole message for a volume in percent.
[[nodiscard]] constexpr std::array<std::uint8_t, 8> MasterVolumeMessage(int percent) {
    return MasterVolumeMessageOfLevel(MasterVolumeLevel(percent));
}

// The level of a master volume message given without its F0 and F7 (any device number), or nothing for
// any other message.
[[nodiscard]] constexpr std::optional<int> MasterVolumeOf(const std::uint8_t* body, std::size_t length) {
    if (length != 6 || body[0] != 0x7F || body[2] != 0x04 || body[3] != 0x01) return std::nullopt;
    if (body[1] > 0x7F || body[4] > 0x7F || body[5] > 0x7F) return std::nullopt;
    return body[4] | (body[5] << 7);
}

}  // namespace dmusic
