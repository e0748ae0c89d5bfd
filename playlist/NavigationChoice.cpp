/*
 * Maps a navigation mode to an index by arithmetic on its arguments alone, keeping no state; count
 * must be above 0, or NavLast would give -1.
 */
#include "playlist/NavigationChoice.h"

#include <cstdint>

std::optional<int> ChooseEntryIndex(int mode, int currentIndex, int count, std::optional<int> passed) {
    // 64-bit, so that a current index at either end of the int range cannot overflow.
    const std::int64_t current = currentIndex;
    switch (mode) {
        case NavPrev: {
            const std::int64_t i = current - 1;
            // Reached when the playlist shrank: count 3 and current 7 give 6, so entry 0 is
            // chosen, not the last one.
            if (i >= count) return 0;
            if (i < 0) return count - 1;
            return static_cast<int>(i);
        }
        case NavFirst:
        case NavRestoreFirst:
            return 0;
        case NavLast:
            return count - 1;
        case NavItem:
            return passed;
        case NavRestoreItem:
            // With no entry passed this falls back to entry 0, where NavItem gives nothing.
            return passed ? passed : std::optional<int>{0};
        case NavNext:
        default: {
            const std::int64_t i = current + 1;
            if (i >= count || i < 0) return 0;
            return static_cast<int>(i);
        }
    }
}

bool PlaysAfterLoading(int mode) { return mode != NavRestoreFirst && mode != NavRestoreItem; }
