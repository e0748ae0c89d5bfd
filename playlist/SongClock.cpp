/*
 * Turns a count of seconds into clock text, with an hours field only once an hour is reached.
 */
#include "playlist/SongClock.h"

#include <cmath>
#include <cstdio>

std::string SongClockText(double seconds) {
    // The range test comes before the cast and NaN fails it, giving 0; 3723.9 becomes 3723, shown
    // as "1:02:03".
    const long long s = seconds >= 1 && seconds < 1e9 ? static_cast<long long>(std::floor(seconds)) : 0;
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    }
    return text;
}
