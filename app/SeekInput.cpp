#include "app/SeekInput.h"

#include "playlist/SongClock.h"

namespace {

constexpr int kAnglePerNotch = 120;

}  // namespace

int WheelNotches::Take(int angleDelta) {
    pending_ += angleDelta;
    const int notches = pending_ / kAnglePerNotch;  // toward zero, so the rest keeps the step's sign
    pending_ -= notches * kAnglePerNotch;
    return notches;
}

std::string PositionToolTip(double elapsedSeconds, double totalSeconds) {
    return SongClockText(elapsedSeconds) + " / " + SongClockText(totalSeconds);
}
