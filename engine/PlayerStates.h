#pragma once
// The values of DMPlayer's PlayerState. Kept apart from the player so that what only reads the state
// (the displays, the control states) names it without depending on the player.

inline constexpr int PlayerStateNotStarted = 0;  // the engine never started
inline constexpr int PlayerStateStopped = 1;
inline constexpr int PlayerStatePlaying = 2;
inline constexpr int PlayerStatePaused = 4;
