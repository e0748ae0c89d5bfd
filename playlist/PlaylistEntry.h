#pragma once
// A playlist entry is one item of the playlist window's list view: caption = title (column "Title"),
// first sub-item = path (column "FileName"). The bytes of both are kept unchanged in the item; the
// columns show them decoded for display only.

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

// Appends an entry at the end; null when the list view cannot make one.
QTreeWidgetItem* AddEntry(QTreeWidget* list, const std::string& title, const std::string& path);
[[nodiscard]] std::string EntryTitle(const QTreeWidgetItem* entry);
[[nodiscard]] std::string EntryPath(const QTreeWidgetItem* entry);
