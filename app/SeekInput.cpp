#include "app/SeekInput.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kAnglePerNotch = 120;

}  // namespace

int WheelNotches::Take(int angleDelta) {
    pending_ += angleDelta;
    const int notches = pending_ / kAnglePerNotch;  // toward zero, so the rest keeps the step's sign
    pending_ -= notches * kAnglePerNotch;
    return notches;
}

std::string SongClockText(double seconds) {
    // Whole seconds played, as the clock shows them; anything not a time reads as the start.
    const long long s = seconds >= 1 && seconds < 1e9 ? static_cast<long long>(std::floor(seconds)) : 0;
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    }
    return text;
}

std::string PositionToolTip(double elapsedSeconds, double totalSeconds) {
    return SongClockText(elapsedSeconds) + " / " + SongClockText(totalSeconds);
}
