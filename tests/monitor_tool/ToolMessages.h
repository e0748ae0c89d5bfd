/*
 * Builds messages for handing straight to a tool's ProcessPMsg, without a message pool. Blank
 * fills the header that all kinds share, and the other functions add the fields of their own kind.
 * The messages are returned by value and live with the test.
 */
#pragma once
// Messages as the engine hands them to a tool, built field by field for the tool's tests.

#include <cstring>

#include "platform/dmusic/DMusic.h"

namespace tooltest {

// Message has to be the concrete type, since its size goes into the header.
template <class Message>
Message Blank(dmusic::DWORD type, dmusic::MUSIC_TIME time, dmusic::DWORD pchannel, dmusic::IDirectMusicGraph* graph) {
    Message m;
    // Fields that no builder sets are therefore 0 and not stack leftovers.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.dwSize = sizeof m;
    m.dwType = type;
    m.mtTime = time;
    m.dwPChannel = pchannel;
    m.dwFlags = dmusic::DMUS_PMSGF_MUSICTIME | dmusic::DMUS_PMSGF_TOOL_ATTIME;
    // Stored without taking a reference, so the graph has to outlive the message.
    m.pGraph = graph;
    return m;
}

inline dmusic::DMUS_NOTE_PMSG Note(dmusic::MUSIC_TIME time, dmusic::DWORD pchannel, int velocity,
                                   dmusic::MUSIC_TIME duration, dmusic::IDirectMusicGraph* graph, bool noteOn = true) {
    auto m = Blank<dmusic::DMUS_NOTE_PMSG>(dmusic::DMUS_PMSGT_NOTE, time, pchannel, graph);
    m.bVelocity = static_cast<dmusic::BYTE>(velocity);
    m.mtDuration = duration;
    m.bMidiValue = 60;
    m.bFlags = noteOn ? dmusic::DMUS_NOTEF_NOTEON : 0;
    return m;
}

inline dmusic::DMUS_MIDI_PMSG Midi(dmusic::MUSIC_TIME time, dmusic::DWORD pchannel, int status, int byte1, int byte2,
                                   dmusic::IDirectMusicGraph* graph) {
    auto m = Blank<dmusic::DMUS_MIDI_PMSG>(dmusic::DMUS_PMSGT_MIDI, time, pchannel, graph);
    // The low four bits of the PChannel become the MIDI channel: status 0xB0 on PChannel 18 gives
    // 0xB2.
    m.bStatus = static_cast<dmusic::BYTE>(status | (pchannel & 0x0F));
    m.bByte1 = static_cast<dmusic::BYTE>(byte1);
    m.bByte2 = static_cast<dmusic::BYTE>(byte2);
    return m;
}

inline dmusic::DMUS_TEMPO_PMSG Tempo(dmusic::MUSIC_TIME time, double bpm, dmusic::IDirectMusicGraph* graph) {
    auto m = Blank<dmusic::DMUS_TEMPO_PMSG>(dmusic::DMUS_PMSGT_TEMPO, time, 0, graph);
    m.dblTempo = bpm;
    return m;
}

}  // namespace tooltest
