#pragma once
// Which transport controls the main window offers in each player state, and the status texts.

#include <optional>

struct ControlStates {
    bool portMenu;  // KD1
    bool stop;      // KS1, Button3
    bool pause;     // KN1, Button2
    bool play;      // KP1, Button1
    const char* status;
};

// Nothing for a state other than stopped (1), playing (2) or paused (4): the controls stay as they are.
[[nodiscard]] std::optional<ControlStates> ControlStatesFor(int playerState, bool songLoaded);

// The status text once the main window is built.
[[nodiscard]] const char* StartupStatusText(bool initialized, int selectedPort);
