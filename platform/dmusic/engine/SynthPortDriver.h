#pragma once
// The built-in synthesizer as a row of the port list: one port, always offered, made with the engine's
// audio settings. It is the last row, and the port a null GUID asks for.

#include <memory>

#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/PortDriver.h"

namespace dmusic::engine {

[[nodiscard]] std::unique_ptr<PortDriver> MakeSynthPortDriver(const EngineConfig& config, std::shared_ptr<Clock> clock);

}  // namespace dmusic::engine
