#pragma once
// Which playlist entry a navigation command opens, and whether it is played after loading.

#include <optional>

// The entry choice of PlayListItem; the values are the ones callers pass.
enum NavMode : int {
    NavPrev = 0,
    NavNext = 1,
    NavFirst = 2,
    NavLast = 3,
    NavItem = 4,
    NavRestoreFirst = 5,
    NavRestoreItem = 6,
};

// The index of the entry that mode chooses in a playlist of count entries (count > 0), with currentIndex
// the current entry's index (which may lie beyond a playlist that was shortened meanwhile) and passed the
// index of the entry handed in, if any. Nothing when the mode needs an entry and none was passed.
// Previous and next wrap around the ends; a mode outside the known ones acts as NavNext.
[[nodiscard]] std::optional<int> ChooseEntryIndex(int mode, int currentIndex, int count,
                                                  std::optional<int> passed);

// False for the two restore modes, which open an entry at start-up without playing it.
[[nodiscard]] bool PlaysAfterLoading(int mode);
