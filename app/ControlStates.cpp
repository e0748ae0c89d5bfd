/*
 * Plain lookups from a player state to button switches and a status text; nothing is kept between
 * calls, and the texts are string literals, so the returned pointers stay valid for the whole run.
 */
#include "app/ControlStates.h"

#include "engine/PlayerStates.h"

std::optional<ControlStates> ControlStatesFor(int playerState, bool songLoaded) {
    switch (playerState) {
        case PlayerStateStopped:
            // The output port can be changed only while stopped; Play needs a song.
            if (songLoaded) return ControlStates{true, false, false, true, "File is Opened.  Player is Stopped..."};
            return ControlStates{true, false, false, false, "File is not Opened.  Player is Stopped..."};
        case PlayerStatePlaying:
            return ControlStates{false, true, true, false, "Playing..."};
        case PlayerStatePaused:
            // Play resumes a paused song.
            return ControlStates{false, true, false, true, "Paused..."};
        default:
            return std::nullopt;
    }
}

const char* StartupStatusText(bool initialized, int selectedPort) {
    if (!initialized) return "Player is not Initialized.";
    // Only -1 counts as no port, so port 0 already gives the OK text.
    if (selectedPort == -1) return "Player Initialized...but Port not Selected";
    return "Player Initialized...OK";
}
