#pragma once
// A song time as a person reads it in the playlist's "Length" column and the position display's tooltip.

#include <string>

// "04:56", or "1:02:03" from an hour on; whole seconds, dropping the fraction as the clock does. Negative or
// unknown times read as "00:00".  [any]
[[nodiscard]] std::string SongClockText(double seconds);
