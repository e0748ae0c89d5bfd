#pragma once
// Which playlist entry a navigation command opens, and whether it is played after loading.

#include <optional>

#include "playlist/PlaylistHost.h"

// The index of the entry that mode chooses in a playlist of count entries (count > 0), with currentIndex
// the current entry's index (which may lie beyond a playlist that was shortened meanwhile) and passed the
// index of the entry handed in, if any. Nothing when the mode needs an entry and none was passed.
// Previous and next wrap around the ends; a mode outside the known ones acts as NavNext.
[[nodiscard]] std::optional<int> ChooseEntryIndex(int mode, int currentIndex, int count,
                                                  std::optional<int> passed);

// False for the two restore modes, which open an entry at start-up without playing it.
[[nodiscard]] bool PlaysAfterLoading(int mode);
