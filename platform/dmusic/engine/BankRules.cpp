#include "platform/dmusic/engine/BankRules.h"

namespace dmusic::engine {
namespace {

bool IsGsReset(const std::uint8_t* b, std::size_t n) {
    // 41 dev 42 12 40 00 7F 00 sum (GS Reset) or 41 dev 42 12 00 00 7F mode sum (System Mode Set)
    return n >= 8 && b[0] == 0x41 && b[2] == 0x42 && b[3] == 0x12 &&
           ((b[4] == 0x40 && b[5] == 0x00 && b[6] == 0x7F) || (b[4] == 0x00 && b[5] == 0x00 && b[6] == 0x7F));
}
bool IsXgReset(const std::uint8_t* b, std::size_t n) {
    // 43 1n 4C 00 00 7E 00 (XG System On) or 43 1n 4C 00 00 7F 00 (XG All Parameter Reset)
    return n >= 7 && b[0] == 0x43 && (b[1] & 0xF0) == 0x10 && b[2] == 0x4C && b[3] == 0 && b[4] == 0 &&
           (b[5] == 0x7E || b[5] == 0x7F) && b[6] == 0;
}
int GeneralMidiMessage(const std::uint8_t* b, std::size_t n) {  // 7E dev 09 n: 1 on, 2 off, 3 GM2 on
    return n >= 4 && b[0] == 0x7E && b[2] == 0x09 ? b[3] : 0;
}

}  // namespace

std::optional<BankMode> SystemModeOf(const std::uint8_t* body, std::size_t length) {
    if (const int gm = GeneralMidiMessage(body, length); gm >= 1 && gm <= 3) {
        // General MIDI off goes back to GS, the synthesizer's own rules.
        return gm == 1 ? BankMode::GM : gm == 3 ? BankMode::GM2 : BankMode::GS;
    }
    if (IsGsReset(body, length)) return BankMode::GS;
    if (IsXgReset(body, length)) return BankMode::XG;
    return std::nullopt;
}

// GS (and no reset at all) take the bank select's high byte; General MIDI ignores bank selects; XG takes
// the low byte and plays high byte 127 (or 126) as a drum kit; GM2 plays 120 as drums and 121 with the
// low byte as a variation.
BankChoice ChooseBank(BankMode mode, std::uint8_t msb, std::uint8_t lsb) {
    switch (mode) {
    case BankMode::GS: return {msb, std::nullopt};
    case BankMode::GM: return {0, std::nullopt};
    case BankMode::XG: {
        const bool drums = msb == 127 || msb == 126;
        return {drums ? 0 : lsb, drums};
    }
    case BankMode::GM2: return {msb == 121 ? lsb : 0, msb == 120};
    }
    return {};
}

std::uint8_t ResetBankMsb(BankMode mode, bool drumChannel) {
    if (!drumChannel) return 0;
    return mode == BankMode::XG ? 127 : mode == BankMode::GM2 ? 120 : 0;
}

}  // namespace dmusic::engine
