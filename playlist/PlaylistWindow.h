#pragma once
// What the main window asks of the playlist window: the view state of the entries (which are selected,
// which is marked current) and the window's own loading and adding of songs. The entries themselves are
// in the playlist model.

#include <optional>
#include <string>
#include <vector>

class PlaylistWindow {
public:
    virtual ~PlaylistWindow() = default;
    // Optionally clears the playlist, then appends the entries of one list file; plays nothing.  [main]
    // Throws vcl::EFOpenError when the file exists but cannot be read.
    virtual void LoadListFile(const std::string& path) = 0;
    // Appends songs (titles read from the files); with playFirst the first of them is then opened and
    // played.  [main]
    virtual void AddSongs(const std::vector<std::string>& paths, bool playFirst) = 0;
    // Shows the window, brings it to the front and gives it the focus.  [main]
    virtual void ShowWindow() = 0;
    // Unselects every entry, redraws them all and selects the entry at index.  [main]
    virtual void SelectOnly(int index) = 0;
    // As SelectOnly, and the entry also gets the focus, is scrolled into full view, and the list is
    // repainted at once.  [main]
    virtual void MarkCurrent(int index) = 0;
    // The index of the selected entry with the lowest index; nothing when none is selected.  [main]
    [[nodiscard]] virtual std::optional<int> FirstSelected() const = 0;
};
