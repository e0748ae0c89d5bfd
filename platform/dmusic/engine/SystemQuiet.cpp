#include "platform/dmusic/engine/SystemQuiet.h"

#if defined(QUORVANE_HAVE_ALSA)
#include <alsa/error.h>
#endif
#if defined(QUORVANE_HAVE_JACK)
#include <jack/jack.h>
#endif

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace dmusic::engine {
namespace {

#if defined(QUORVANE_HAVE_JACK)
void QuietJack(const char*) {}
#endif
#if defined(QUORVANE_HAVE_ALSA)
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

class NullBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void QuietSystemAudio() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(QUORVANE_HAVE_JACK)
        // Asking for a JACK client must never start a server (which would take the sound card).
        // A user's own choice, if set, stays.
        setenv("JACK_NO_START_SERVER", "1", 0);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
#endif
#if defined(QUORVANE_HAVE_ALSA)
        snd_lib_error_set_handler(QuietAlsa);
#endif
    });
}

QuietStandardError::QuietStandardError() {
    static NullBuffer null;
    saved_ = std::cerr.rdbuf(&null);
}

QuietStandardError::~QuietStandardError() { std::cerr.rdbuf(saved_); }

}  // namespace dmusic::engine
