/*
 * Swaps in a Qt message handler for the lifetime of one object and turns a fatal message into one
 * line on stderr and exit status 1. The constructor records the requested plugin before it
 * installs the handler, which reads that record and the display variables when the message
 * arrives. Both the record and the previous handler are file-wide, because a Qt message handler is
 * a plain function with no object attached; only one instance may therefore live at a time.
 */
#include "app/DisplayFailureExit.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;
std::string requestedPlatform;

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// The first plugin of a list such as "wayland;xcb" decides the wording; Qt tries them all first.
std::string FirstPlatform(const std::string& platform) {
    // With no semicolon, find gives npos and substr keeps the whole text. The colon cut drops
    // plugin arguments: "wayland:opt;xcb" becomes "wayland:opt", then "wayland".
    const std::size_t end = platform.find(';');
    std::string first = platform.substr(0, end);
    if (const std::size_t colon = first.find(':'); colon != std::string::npos) first.resize(colon);
    return first;
}

void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (previousHandler != nullptr) {
            previousHandler(type, context, text);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        }
        return;
    }
    const std::string line =
        NoDisplayMessage(requestedPlatform, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Inside the toolkit's construction nothing of ours is open: leave without running destructors.
    std::_Exit(1);
}

}  // namespace

std::string NoDisplayMessage(const std::string& platform, const char* display, const char* waylandDisplay) {
    // An empty request is worded as xcb. Below, a name such as "wayland-egl" counts as Wayland
    // through its prefix.
    const std::string first = FirstPlatform(platform.empty() ? std::string("xcb") : platform);
    std::string reason;
    if (first == "xcb") {
        reason = IsSet(display) ? "the X display " + std::string(display) + " could not be reached"
                                : "DISPLAY is not set";
    } else if (first == "wayland" || first.rfind("wayland-", 0) == 0) {
        reason = IsSet(waylandDisplay) ? "the Wayland display " + std::string(waylandDisplay) + " could not be reached"
                                       : "no Wayland display could be reached (WAYLAND_DISPLAY is not set)";
    } else {
        reason = "the window system plugin \"" + first + "\" could not start";
    }
    return "quorvane: no display could be opened (" + reason + ")";
}

DisplayFailureExit::DisplayFailureExit(int argc, const char* const* argv) {
    requestedPlatform.clear();
    if (const char* fromEnvironment = std::getenv("QT_QPA_PLATFORM")) requestedPlatform = fromEnvironment;
    // The command line is read after the environment and so overrides it; the last of several
    // options wins. The bound leaves room for argv[i + 1], so a trailing -platform without a name
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            requestedPlatform = argv[i + 1];
        }
    }
    previousHandler = qInstallMessageHandler(ExitOnFatal);
}

DisplayFailureExit::~DisplayFailureExit() { qInstallMessageHandler(previousHandler); }
