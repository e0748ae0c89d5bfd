#pragma once
// What the performance's output stage sends to a port. Every port of ours answers
// QueryInterface(IID_PortSink); tests may add a port of their own that records what it is sent.

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

inline constexpr IID IID_PortSink{0x5a1e7c11, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x11}};

class PortSink : public IUnknown {
public:
    // One complete MIDI message (a channel message of 1 to 3 bytes, or a system-exclusive message as the
    // song holds it). due: the reference time it is due at; group: the port's channel group, from 1.
    // Sends happen in due order. A port that is not active, or whose queue is full, drops the message.
    virtual void Send(REFERENCE_TIME due, DWORD group, const BYTE* bytes, DWORD length) = 0;  // [engine]
    [[nodiscard]] virtual DWORD ChannelGroups() = 0;  // [any]
    [[nodiscard]] virtual bool TakesDownloads() = 0;  // [any] true for a synthesizer (DLS) port

    // Whether the port's output has failed (its sound server went away, its device was unplugged). A
    // failed port takes nothing more until it is activated again.
    [[nodiscard]] virtual bool OutputFailed() { return false; }  // [any]
    // The performance is about to play: an output that rests while nothing sounds (its stream closed)
    // opens again, and is ready when this returns.
    virtual void Wake() {}  // [main]
    // Whether a song is playing through the port; while none is, its output may rest once quiet.
    virtual void SetPlaying(bool) {}  // [engine] no waiting
protected:
    ~PortSink() = default;
};

}  // namespace dmusic::engine
