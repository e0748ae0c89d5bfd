#pragma once
// The built-in software synthesizer port: FluidSynth with a General MIDI SoundFont.
//
// Timing. FluidSynth starts a note only at the start of one of its 64-frame blocks. Messages reach this
// port from the scheduler stamped with their due time and wait in a queue; before each block the audio
// side applies exactly the messages whose due time (plus, in real time, one constant latency) falls in
// that block. So where a note lands depends neither on the audio period nor on when the scheduler
// thread happened to wake.

#include <memory>
#include <string>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Clock.h"
#include "platform/dmusic/engine/Engine.h"

namespace dmusic::engine {

struct SynthPortConfig {
    std::shared_ptr<Clock> clock;
    AudioOutput audio = AudioOutput::System;
    DWORD sampleRate = 44100;
    DWORD channelGroups = 1;
    DWORD voices = 256;
    bool reverb = true;
    bool chorus = false;
    int oversample = 1;           // offline rendering only
    // Offline rendering only: SoundFont samples are read when a program first needs them. In real time
    // they are all read up front, as reading them would happen on the audio thread, in the middle of a song.
    bool samplesOnDemand = false;
    REFERENCE_TIME latency = 0;   // 0: worked out from the audio period
    int periodFrames = 0;
    int periods = 0;
    std::string driver;           // empty: PulseAudio first, then the others
};

inline constexpr GUID kSynthPortGuid{0x5a1e7d01, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x01}};
inline constexpr char16_t kSynthDescription[] = u"Quorvane Software Synthesizer";
inline constexpr DWORD kSynthMaxChannelGroups = 16;
inline constexpr DWORD kSynthMinRate = 8000;
inline constexpr DWORD kSynthMaxRate = 96000;  // FluidSynth's limit

void FillSynthCaps(DMUS_PORTCAPS& caps);
HRESULT CreateSynthPort(const SynthPortConfig& config, IDirectMusicPort** port);

// The SoundFonts looked at, in order: the "SoundFont" setting, QUORVANE_SOUNDFONT, then the system's.
[[nodiscard]] std::vector<std::string> SoundFontCandidates();

}  // namespace dmusic::engine
