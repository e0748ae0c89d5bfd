#pragma once
// How an external MIDI port (one of another program or of a device) is described to the program: its
// GUID and its capabilities, the same whichever row lists it, so that a port keeps its GUID and its
// name in the Port menu when the backend behind it changes.

#include <memory>
#include <string>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {

struct ExternalPortName {
    int api = 0;          // which system it is on (RtMidi's numbering of them: kept in the GUIDs)
    bool input = false;
    unsigned index = 0;   // the position it was listed at, among the system's ports of its direction
    std::string name;     // the system's name of it (UTF-8)
};

// RtMidi::Api's values, which the GUIDs were made with (MidiPort.cpp checks they stay so).
inline constexpr int kAlsaApi = 2;
inline constexpr int kJackApi = 3;

[[nodiscard]] GUID ExternalPortGuid(const ExternalPortName& port);
// "name (JACK)", "name (ALSA)"...: how the Port menu and the command line show it.
void FillExternalPortCaps(const ExternalPortName& port, DMUS_PORTCAPS& caps);
// GetCaps of an external port: E_POINTER or E_INVALIDARG for a missing or too small structure.
[[nodiscard]] HRESULT GetExternalPortCaps(const ExternalPortName& port, DMUS_PORTCAPS* caps);
[[nodiscard]] const char* ApiLabel(int api);
// An external port has one channel group and no effects: params go back as the port is made; true when
// something asked was changed.
[[nodiscard]] bool TakeExternalPortParams(DMUS_PORTPARAMS& params);

// A row's offer of an external port: its capabilities, and the port itself as the key to make it by.
[[nodiscard]] PortOffer ExternalPortOffer(ExternalPortName port);

// Makes the external port an offer of ExternalPortOffer names, by makeIn or makeOut for its direction
// (each returns a new port); S_FALSE when the params asked were changed.
template <class MakeIn, class MakeOut>
HRESULT CreateExternalPort(const PortOffer& offer, DMUS_PORTPARAMS& params, IDirectMusicPort** port, MakeIn makeIn,
                           MakeOut makeOut) {
    if (port == nullptr) return E_POINTER;
    const auto* info = static_cast<const ExternalPortName*>(offer.key.get());
    if (info == nullptr) return E_INVALIDARG;
    const bool adjusted = TakeExternalPortParams(params);
    *port = info->input ? static_cast<IDirectMusicPort*>(makeIn(*info)) : static_cast<IDirectMusicPort*>(makeOut(*info));
    return adjusted ? S_FALSE : S_OK;
}

}  // namespace dmusic::engine
