#pragma once
// The IDirectMusic object the performance's Init hands out: the list of ports and their creation.
// The ports are the rows' offers, row after row: RtMidi's (every API, outputs and inputs) first, the
// built-in synthesizer last.

#include <memory>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {

// The engine's rows in their order: RtMidi (when config lists MIDI ports), then the synthesizer.
[[nodiscard]] std::vector<std::unique_ptr<PortDriver>> PortRows(const EngineConfig& config, std::shared_ptr<Clock> clock);

HRESULT CreateDirectMusicObject(std::vector<std::unique_ptr<PortDriver>> rows, IDirectMusic** object);
HRESULT CreateDirectMusicObject(const EngineConfig& config, std::shared_ptr<Clock> clock, IDirectMusic** object);

}  // namespace dmusic::engine
