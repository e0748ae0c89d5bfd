#pragma once
// The IDirectMusic object the performance's Init hands out: the list of ports and their creation.
// MIDI ports of every RtMidi API come first, outputs and inputs; the built-in synthesizer is listed last.

#include <memory>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"

namespace dmusic::engine {

HRESULT CreateDirectMusicObject(const EngineConfig& config, std::shared_ptr<Clock> clock, IDirectMusic** object);

}  // namespace dmusic::engine
