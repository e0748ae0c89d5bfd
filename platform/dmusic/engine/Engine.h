#pragma once
// Puts the real engine's classes (performance, graph, loader) into the class registry, so that
// CoCreateInstance gives the program the real engine.

#include <cstddef>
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

    // Tuning; 0 or empty keeps the default.
    std::size_t messagePoolSize = 0;         // messages of the fixed-size kinds a performance can hold (65536)
    REFERENCE_TIME synthLatency = 0;         // real time: from a message's due time to its sound (one audio
                                             // period plus one block plus 3 ms, worked out from the driver)
    int audioPeriodFrames = 0;               // the synthesizer's audio period (FluidSynth's audio.period-size)
    int audioPeriods = 0;                    // and the number of periods buffered (audio.periods)
    std::string audioDriver;                 // one FluidSynth audio driver instead of the usual search
    int oversample = 1;                      // offline: the synthesizer runs at this multiple of the rate
    bool samplesOnDemand = false;            // offline: SoundFont samples are read as programs need them
};

// [main] Replaces what is registered under the three class ids. Performances created afterwards use config.
void RegisterEngineClasses(const EngineConfig& config = {});

// Offline rendering. A synthesizer port made while AudioOutput::None is configured answers
// QueryInterface(IID_SynthesizerRender). Rendering drives the performance's virtual clock: before each of
// the synthesizer's 64-frame blocks the clock is advanced to the end of that block, and every message due
// in the block is applied at its start.
inline constexpr IID IID_SynthesizerRender{0x5a1e7c12, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x12}};

class SynthesizerRender : public IUnknown {
public:
    // Renders the next frames of stereo audio at the port's sample rate. The port must be active and its
    // clock virtual; the first call fixes the reference time of frame 0 to the clock's reading.
    virtual HRESULT Render(float* left, float* right, DWORD frames) = 0;  // [main]
    [[nodiscard]] virtual DWORD SampleRate() = 0;                          // [any]
    // The SoundFont in use (empty until one is loaded).
    [[nodiscard]] virtual std::string SoundFontPath() = 0;                 // [main]
    // Voices sounding after the last block rendered (notes still playing or releasing).
    [[nodiscard]] virtual int ActiveVoices() = 0;                          // [main]
protected:
    ~SynthesizerRender() = default;
};

}  // namespace dmusic::engine
