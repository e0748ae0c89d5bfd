#pragma once
// Start-up without a display. Qt's window system plugin ends the program with an abort when it cannot
// connect (no DISPLAY, a server that is not there), after telling the user to reinstall. While an
// instance of this class lives, that end says instead that no display could be opened and exits with
// status 1. Nothing has been opened or written yet at that point, so nothing is lost by ending at once.

#include <string>

// The line printed: why no display could be opened, from the plugin asked for and the variables that
// name the display ("xcb" needs DISPLAY, "wayland" WAYLAND_DISPLAY). Empty texts count as unset.
[[nodiscard]] std::string NoDisplayMessage(const std::string& platform, const char* display,
                                           const char* waylandDisplay);

class DisplayFailureExit {
public:
    // Reads the plugin asked for from argv (-platform NAME) or QT_QPA_PLATFORM.  [main] before QApplication
    DisplayFailureExit(int argc, const char* const* argv);
    ~DisplayFailureExit();  // puts the previous message handler back
    DisplayFailureExit(const DisplayFailureExit&) = delete;
    DisplayFailureExit& operator=(const DisplayFailureExit&) = delete;
};
