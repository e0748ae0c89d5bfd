#pragma once
// Puts the real engine's classes (performance, graph, loader) into the class registry, so that
// CoCreateInstance gives the program the real engine.

#include <memory>
#include <string>

#include "platform/dmusic/engine/Clock.h"

namespace dmusic::engine {

enum class AudioOutput {
    System,  // the synthesizer plays through the platform's audio driver (PulseAudio first on Linux)
    None,    // the synthesizer renders into nothing (tests on a virtual clock); Activate always succeeds
};

struct EngineConfig {
    std::shared_ptr<Clock> clock;            // null: the real clock
    AudioOutput audio = AudioOutput::System;
    bool listMidiPorts = true;               // false: only the synthesizer is listed (tests)
};

// [main] Replaces what is registered under the three class ids. Performances created afterwards use config.
void RegisterEngineClasses(const EngineConfig& config = {});

}  // namespace dmusic::engine
