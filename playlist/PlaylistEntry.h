#pragma once
// A playlist entry is one item of the playlist window's list view: caption = title (column "Title"),
// first sub-item = path (column "FileName"). The bytes of both are kept unchanged in the item; the
// columns show them decoded for display only.

#include <string>
#include <string_view>

class QTreeWidget;
class QTreeWidgetItem;

// Appends an entry at the end; null when the list view cannot make one.  [main]
QTreeWidgetItem* AddEntry(QTreeWidget* list, const std::string& title, const std::string& path);
[[nodiscard]] std::string EntryTitle(const QTreeWidgetItem* entry);  // [main]
[[nodiscard]] std::string EntryPath(const QTreeWidgetItem* entry);   // [main]

// Whole-text comparison of two titles that ignores the case of ASCII letters. Only single-byte
// characters are folded: in a Shift-JIS title the second byte of a double-byte character may have the
// value of an ASCII letter ("ア" is 0x83 0x41) and is compared as it is. A title that is valid UTF-8 is
// walked as UTF-8 instead, where no byte of a multi-byte character looks like ASCII.
[[nodiscard]] bool SameTitleIgnoringCase(std::string_view a, std::string_view b);

// The list view's find for a title: the first entry after entry 0 whose title equals title (ignoring
// case as above), wrapping round to entry 0 last. Null when none matches.  [main]
[[nodiscard]] QTreeWidgetItem* FindEntryByTitle(const QTreeWidget* list, std::string_view title);
