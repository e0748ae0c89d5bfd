#pragma once
// A playlist entry as the playlist window's list view shows it: caption = title (column "Title"), first
// sub-item = path (column "FileName"). The item keeps a copy of the entry's bytes; the columns show them
// decoded for display only.

#include <string>

#include "playlist/PlaylistModel.h"
#include "playlist/TitleMatch.h"

class QTreeWidgetItem;

// A new item for entry; it throws std::bad_alloc when memory runs out.  [main]
[[nodiscard]] QTreeWidgetItem* MakeEntryItem(const PlaylistEntry& entry);
[[nodiscard]] std::string EntryTitle(const QTreeWidgetItem* entry);  // [main]
[[nodiscard]] std::string EntryPath(const QTreeWidgetItem* entry);   // [main]
