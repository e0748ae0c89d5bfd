#pragma once
// External MIDI ports on a JACK server, as one row of the port list, through JACK clients of the
// engine's own.
//
// Outputs: the scheduler hands each message over at its due time, stamped with it; the client's process
// callback writes it in the cycle, and at the frame, of its due time plus one constant latency (one
// period and a margin for the scheduler's wake-up), on the server's frame clock, mapped to the reference
// clock by JackFrameClock over the server's filtered cycle times. So a message's frame depends neither on
// the period nor on when the scheduler woke, and notes keep their grid in frames.
// Inputs are listed and opened; this player takes nothing from them.
//
// Ports are listed under the names RtMidi's JACK API gave them, in the server's order: the other
// clients' MIDI inputs (outputs here), then their MIDI outputs (inputs here).

#include <memory>

#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {

[[nodiscard]] std::unique_ptr<PortDriver> MakeJackMidiPortDriver(std::shared_ptr<Clock> clock);

}  // namespace dmusic::engine
