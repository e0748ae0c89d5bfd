// Where there is no JACK (Windows, macOS builds): never a server to look at.
#include "platform/dmusic/engine/JackServer.h"

namespace dmusic::engine {

std::unique_ptr<JackServerClock> JackServerClock::Open(const char*) { return nullptr; }
JackServerClock::~JackServerClock() = default;
bool JackServerClock::countXruns() { return false; }
void JackServerClock::OnShutdown(int, const char*, void*) {}
int JackServerClock::OnXrun(void*) { return 0; }
std::string JackServerClock::shutdownReason() const { return {}; }
bool JackServerClock::hasPort(const std::string&) const { return false; }
win32::DWORD JackServerClock::rate() const { return 0; }
std::int64_t JackServerClock::sinceCycleStart() const { return -1; }

}  // namespace dmusic::engine
