#pragma once
// How the built-in synthesizer reads bank selects: the system message a song last sent (GS, General
// MIDI, GM2 or XG) decides which bank and whether a drum kit a program change picks. Pure rules, used
// by the synthesizer's audio side [audio] as messages are applied.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dmusic::engine {

// The system-message families that decide how bank selects are read.
enum class BankMode { GS, GM, GM2, XG };

// The family a system-exclusive message switches to (its body, without F0 and F7), or nothing when it
// is no system reset.
[[nodiscard]] std::optional<BankMode> SystemModeOf(const std::uint8_t* body, std::size_t length);

// What a program change plays: the synthesizer's bank, and for XG and GM2 whether the channel is a drum
// channel (the others leave the channel's kind as it is).
struct BankChoice {
    int bank = 0;
    std::optional<bool> drums;
};
[[nodiscard]] BankChoice ChooseBank(BankMode mode, std::uint8_t msb, std::uint8_t lsb);

// The bank select high byte a channel holds after a reset: the drum channel's kit where the family marks
// drums by bank, 0 otherwise.
[[nodiscard]] std::uint8_t ResetBankMsb(BankMode mode, bool drumChannel);

}  // namespace dmusic::engine
