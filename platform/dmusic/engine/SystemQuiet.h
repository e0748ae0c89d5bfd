#pragma once
// The sound libraries below the engine (JACK, ALSA, RtMidi) print their complaints to standard error
// when there is no server or no device, which is an ordinary state for this program: it reports what it
// lacks through the debug output instead. Also no JACK server is ever started on the program's behalf.

#include <iosfwd>
#include <streambuf>

namespace dmusic::engine {

void QuietSystemAudio();  // [any] once per process; later calls do nothing

// Keeps std::cerr silent while it lives (RtMidi writes there while its objects are constructed).
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
private:
    std::streambuf* saved_;
};

}  // namespace dmusic::engine
