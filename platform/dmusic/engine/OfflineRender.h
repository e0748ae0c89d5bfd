#pragma once
// Renders a song offline through the real performance on a virtual clock and the synthesizer, as fast
// as the synthesizer goes: every message is applied at the start of the 64-frame block that holds its
// exact due frame. At the song's end the performance is stopped, as the player stops it at the end of a
// song, and the tail follows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/SongData.h"

namespace dmusic::engine {

struct OfflineRenderOptions {
    DWORD sampleRate = 44100;
    int oversample = 1;         // the synthesizer runs at this multiple of the rate, then is filtered down
    bool reverb = true;
    bool chorus = false;
    // After the song's end.
    enum class Tail {
        Silence,  // until the sound has died away: below -80 dB for 0.1 s (at most 10 s)
        Voices,   // until no voice sounds, then tailLength more (at most 60 s in all), as FluidSynth's player ends
        Fixed,    // exactly tailLength (0: stop at the song's end)
    };
    Tail tail = Tail::Silence;
    REFERENCE_TIME tailLength = 0;
    // SoundFont samples are read as the song's programs first need them, not all up front: a fraction of
    // the memory for a large SoundFont. FluidSynth keeps such samples a little differently: with FluidR3
    // the audio differs by rounding only, with TimGM6mb audibly, so it is asked for, not the default.
    bool samplesOnDemand = false;
    // Where in the song the render starts, in seconds from its start (clamped to the song); the channels'
    // state there is chased, as a seek in the player chases it.
    double start = 0;
    // The player's volume in percent (0..100): the song's own master volume is scaled by it.
    int volume = 100;
    // A song whose end lies further than this many frames is refused before anything is rendered.
    std::size_t maxFrames = SIZE_MAX;
};

struct OfflineRenderReport {
    HRESULT result = S_OK;
    std::string error;            // what went wrong, for a person
    std::size_t frames = 0;       // rendered in all
    std::size_t songFrames = 0;   // up to the song's end, from the start point
    std::string soundFont;
};

// Blocks of stereo audio, in order.
using AudioSink = std::function<void(const float* left, const float* right, std::size_t frames)>;

[[nodiscard]] OfflineRenderReport RenderOffline(const SongDataPtr& song, const OfflineRenderOptions& options,
                                                const AudioSink& sink);  // [main]

}  // namespace dmusic::engine
