#pragma once
// A playlist entry as the playlist window's list view shows it: caption = title (column "Title"), then the
// song's length once known (column "Length"), then the path (column "FileName"). The item keeps a copy of
// the entry's bytes; the columns show them decoded for display only.

#include <string>

#include "playlist/PlaylistModel.h"
#include "playlist/TitleMatch.h"

class QTreeWidgetItem;

inline constexpr int EntryLengthColumn = 1;
inline constexpr int EntryPathColumn = 2;

// A new item for entry; it throws std::bad_alloc when memory runs out.  [main]
[[nodiscard]] QTreeWidgetItem* MakeEntryItem(const PlaylistEntry& entry);
// The item's "Length" column shows the entry's length (nothing while it is not known).  [main]
void ShowEntryLength(QTreeWidgetItem* item, const PlaylistEntry& entry);
[[nodiscard]] std::string EntryTitle(const QTreeWidgetItem* entry);  // [main]
[[nodiscard]] std::string EntryPath(const QTreeWidgetItem* entry);   // [main]
