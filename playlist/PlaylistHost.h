#pragma once
// What the playlist window asks of the main window (which owns playback and navigates the playlist).

#include <string>

#include "playlist/NavigationChoice.h"
#include "playlist/PlaylistModel.h"

class PlaylistHost {
public:
    virtual ~PlaylistHost() = default;
    // The playlist that the window shows and edits.  [main]
    [[nodiscard]] virtual PlaylistModel& Playlist() = 0;
    // Stops, opens the entry that mode chooses (entry is the one handed in, or NoEntry) and, unless
    // restoring, plays it.  [main]
    virtual void PlayListItem(EntryId entry, int mode) = 0;
    // Shows the main window, brings it to the front and gives it the focus.  [main]
    virtual void ActivateMainWindow() = 0;
    // Settings read at start-up: the last list file (empty when gone) and the last selected title.  [main]
    [[nodiscard]] virtual std::string RecentListPath() const = 0;
    [[nodiscard]] virtual std::string LastTitle() const = 0;
};
