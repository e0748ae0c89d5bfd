/*
 * Describes MIDI ports outside the program in DirectMusic's terms. A port's name, API, index and
 * direction become a GUID and a filled caps structure, which ExternalPortOffer packs with the name
 * itself for the port list. TakeExternalPortParams handles the other direction, cutting a caller's
 * creation parameters down to what such a port offers.
 */
#include "platform/dmusic/engine/ExternalPortCaps.h"

#include <algorithm>
#include <cstdint>

#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {
namespace {

// Converts UTF-8 to UTF-16. A byte that cannot start a sequence, or whose sequence would run past
// the end, becomes U+FFFD and is stepped over alone, so the loop always advances and never reads
// beyond the string.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        }
        i += n;
        // Code points above 16 bits take two units: U+1F3B9 leaves 0xF3B9 after the subtraction
        // and becomes D83C DFB9.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace

const char* ApiLabel(int api) {
    switch (api) {
    case 1: return "CoreMIDI";
    case kAlsaApi: return "ALSA";
    case kJackApi: return "JACK";
    case 4: return "WinMM";
    default: return "MIDI";
    }
}

// The GUID is computed from the port's fields alone, so listing an unchanged port again gives the
// same value, and DirectMusicObject relies on that to recognise ports it already knows. A
// different index gives a different GUID even under the same name.
GUID ExternalPortGuid(const ExternalPortName& port) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the name
    for (const char c : port.name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    GUID g{0x5a1e7e00u | (port.input ? 1u : 0u), static_cast<std::uint16_t>(port.api), static_cast<std::uint16_t>(port.index), {}};
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(hash >> (8 * i));
    return g;
}

void FillExternalPortCaps(const ExternalPortName& port, DMUS_PORTCAPS& caps) {
    // The caller's dwSize has to be set beforehand; it is saved here because the reset wipes the
    // structure.
    const DWORD size = caps.dwSize;
    caps = DMUS_PORTCAPS{};
    caps.dwSize = size;
    caps.dwFlags = DMUS_PC_EXTERNAL;
    caps.guidPort = ExternalPortGuid(port);
    caps.dwClass = port.input ? DMUS_PC_INPUTCLASS : DMUS_PC_OUTPUTCLASS;
    caps.dwType = DMUS_PORT_WINMM_DRIVER;
    caps.dwMaxChannelGroups = 1;
    caps.dwMaxVoices = 0;
    caps.dwMaxAudioChannels = 0;
    caps.dwEffectFlags = DMUS_EFFECT_NONE;
    std::u16string text = Utf16(port.name) + u" (" + Utf16(ApiLabel(port.api)) + u")";
    // One unit is held back for the terminating zero. The API label comes last, so a long name
    // pushes it out first.
    constexpr std::size_t kMax = sizeof(caps.wszDescription) / sizeof(caps.wszDescription[0]) - 1;
    if (text.size() > kMax) text.resize(kMax);
    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) text.pop_back();  // half a pair
    std::copy(text.begin(), text.end(), caps.wszDescription);
    caps.wszDescription[text.size()] = 0;
}

// Both checks come before any write, so a refused structure stays as it was.
HRESULT GetExternalPortCaps(const ExternalPortName& port, DMUS_PORTCAPS* caps) {
    if (caps == nullptr) return E_POINTER;
    if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
    FillExternalPortCaps(port, *caps);
    return S_OK;
}

// Returns true when something the caller explicitly asked for was changed. A field counts only if
// its valid bit is set: 16 channel groups with the bit gives true, while without it the 16 is just
// overwritten with 1. The comparisons must therefore precede the assignments.
bool TakeExternalPortParams(DMUS_PORTPARAMS& p) {
    bool adjusted = (p.dwValidParams & ~kKnownPortParams) != 0;
    if ((p.dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) != 0) adjusted = adjusted || p.dwChannelGroups != 1;
    if ((p.dwValidParams & DMUS_PORTPARAMS_EFFECTS) != 0) adjusted = adjusted || p.dwEffectFlags != DMUS_EFFECT_NONE;
    p.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_EFFECTS;
    p.dwChannelGroups = 1;
    p.dwEffectFlags = DMUS_EFFECT_NONE;
    return adjusted;
}

PortOffer ExternalPortOffer(ExternalPortName port) {
    PortOffer offer;
    offer.caps.dwSize = sizeof(DMUS_PORTCAPS);
    // The caps are filled while port still holds its name; the next statement moves it into the
    // key, which copies of the offer then share.
    FillExternalPortCaps(port, offer.caps);
    offer.key = std::make_shared<const ExternalPortName>(std::move(port));
    return offer;
}

}  // namespace dmusic::engine
