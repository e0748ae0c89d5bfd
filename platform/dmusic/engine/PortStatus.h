#pragma once
// What the program may ask an output port of this engine about its health. The engine's ports answer
// QueryInterface(IID_PortStatus).

#include <cstdint>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

inline constexpr IID IID_PortStatus{0x5a1e7c13, 0x2b3d, 0x4c55, {0x9a, 0x10, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x13}};

class PortStatus : public IUnknown {
public:
    // True once the output has failed since the port was activated: the server went away, the device
    // was unplugged. Activating the port again (or a new port of the same name) is the way back.
    [[nodiscard]] virtual bool OutputFailed() = 0;     // [any]
    // Times the audio output ran dry since activation (callbacks too late, JACK's missed cycles).
    [[nodiscard]] virtual std::uint32_t Underruns() = 0;  // [any]
protected:
    ~PortStatus() = default;
};

}  // namespace dmusic::engine
