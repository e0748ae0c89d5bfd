#pragma once
// The small rules of seeking from the main window: how far the keys and the wheel move, the wheel's
// notches from its angle steps, and the position display's tooltip text.

#include <string>

// How far each key and wheel notch moves, in seconds.
inline constexpr double SeekShortStep = 5;
inline constexpr double SeekLongStep = 30;
inline constexpr double SeekWheelStep = 5;

// Turns a wheel's angle steps into whole notches (120 eighths of a degree each); a touchpad's small steps
// add up to a notch instead of being lost or counted as one each.
class WheelNotches {
public:
    // The whole notches that this step completes: positive away from the user (forward), negative back.
    [[nodiscard]] int Take(int angleDelta);

private:
    int pending_ = 0;
};

// "01:23 / 04:56": elapsed and total, each as SongClockText writes it.  [any]
[[nodiscard]] std::string PositionToolTip(double elapsedSeconds, double totalSeconds);
