#pragma once
// A connection of our own to the PulseAudio server the synthesizer plays to, held only to hear it go:
// FluidSynth's PulseAudio driver ends its thread on a failed write without a word. The connection's
// thread sleeps until the server says something, so it costs nothing while all is well.

#include <memory>
#include <string>

namespace dmusic::engine {

class PulseServerWatch {
public:
    // Null when no server answers (or the program is built without PulseAudio).
    [[nodiscard]] static std::unique_ptr<PulseServerWatch> Open();
    virtual ~PulseServerWatch() = default;
    // [any] Whether the connection failed or ended since it was made, and why.
    [[nodiscard]] virtual bool serverGone() const = 0;
    [[nodiscard]] virtual std::string why() const = 0;
};

}  // namespace dmusic::engine
