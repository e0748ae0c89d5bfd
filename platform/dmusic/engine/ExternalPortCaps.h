#pragma once
// How an external MIDI port (one of another program or of a device) is described to the program: its
// GUID and its capabilities, the same whichever row lists it, so that a port keeps its GUID and its
// name in the Port menu when the backend behind it changes.

#include <string>

#include "platform/dmusic/DMusic.h"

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
[[nodiscard]] const char* ApiLabel(int api);
// An external port has one channel group and no effects: params go back as the port is made; true when
// something asked was changed.
[[nodiscard]] bool TakeExternalPortParams(DMUS_PORTPARAMS& params);

}  // namespace dmusic::engine
