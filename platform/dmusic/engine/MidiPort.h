#pragma once
// External MIDI ports through RtMidi: outputs (sent to at their due time by the scheduler) and inputs
// (listed and opened; this player takes nothing from them).

#include <string>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

struct MidiPortInfo {
    int api = 0;           // RtMidi::Api
    bool input = false;
    unsigned index = 0;    // the position RtMidi listed it at
    std::string name;      // RtMidi's name (UTF-8), used to find the port again when it is opened
    GUID guid{};
};

// Every compiled API's outputs and inputs; APIs without a server or device list nothing.
[[nodiscard]] std::vector<MidiPortInfo> ListMidiPorts();  // [main]
void FillMidiCaps(const MidiPortInfo& info, DMUS_PORTCAPS& caps);
HRESULT CreateMidiPort(const MidiPortInfo& info, IDirectMusicPort** port);

}  // namespace dmusic::engine
