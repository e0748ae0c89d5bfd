#pragma once
// External MIDI ports through RtMidi, as one row of the port list: outputs (sent to at their due time
// by the scheduler) and inputs (listed and opened; this player takes nothing from them). Every compiled
// RtMidi API but JACK is listed (JACK's ports are JackMidiPort's); APIs without a server or device list
// nothing.

#include <memory>

#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {

[[nodiscard]] std::unique_ptr<PortDriver> MakeRtMidiPortDriver();

}  // namespace dmusic::engine
