#pragma once
// What the playlist window asks of the main window (which owns playback and the current entry).

#include <string>

class QTreeWidgetItem;

// The entry choice of PlayListItem.
enum NavMode : int {
    NavPrev = 0,
    NavNext = 1,
    NavFirst = 2,
    NavLast = 3,
    NavItem = 4,
    NavRestoreFirst = 5,
    NavRestoreItem = 6,
};

class PlaylistHost {
public:
    virtual ~PlaylistHost() = default;
    // Stops, opens the chosen entry and (unless restoring) plays it. entry may be null.  [main]
    virtual void PlayListItem(QTreeWidgetItem* entry, int mode) = 0;
    // Shows the main window, brings it to the front and gives it the focus.  [main]
    virtual void ActivateMainWindow() = 0;
    // Settings read at start-up: the last list file (empty when gone) and the last selected title.  [main]
    [[nodiscard]] virtual std::string RecentListPath() const = 0;
    [[nodiscard]] virtual std::string LastTitle() const = 0;
};
