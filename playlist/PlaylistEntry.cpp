/*
 * Builds the tree items that stand for playlist entries and reads title and path back from them.
 * MakeEntryItem stores the raw bytes under two item-data roles and sets the column texts beside
 * them; EntryTitle and EntryPath read the roles, not the texts, so bytes that do not decode
 * cleanly still come back unchanged.
 */
#include "playlist/PlaylistEntry.h"

#include <QByteArray>
#include <QTreeWidgetItem>

#include <memory>

#include "platform/vcl/TextCodec.h"
#include "playlist/SongClock.h"
#include "playlist/SongTextDisplay.h"

namespace {

// The bytes live in the first column's item data; the texts shown are made from them.
constexpr int TitleRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;

std::string BytesOf(const QTreeWidgetItem* entry, int role) {
    // A null entry gives an empty string, like an item with no data under the role.
    if (entry == nullptr) return {};
    const QByteArray bytes = entry->data(0, role).toByteArray();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray ToByteArray(const std::string& s) { return {s.data(), static_cast<qsizetype>(s.size())}; }

}  // namespace

QTreeWidgetItem* MakeEntryItem(const PlaylistEntry& entry) {
    // Held by a smart pointer until the release at the end, so that an exception on the way does
    // not leak the item; after that the caller owns it.
    auto item = std::make_unique<QTreeWidgetItem>();
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(0, TitleRole, ToByteArray(entry.title));
    item->setData(0, PathRole, ToByteArray(entry.path));
    item->setText(0, DisplaySongText(entry.title));
    item->setTextAlignment(EntryLengthColumn, Qt::AlignRight | Qt::AlignVCenter);
    ShowEntryLength(item.get(), entry);
    item->setText(EntryPathColumn, vcl::DecodePath(entry.path));
    return item.release();
}

void ShowEntryLength(QTreeWidgetItem* item, const PlaylistEntry& entry) {
    item->setText(EntryLengthColumn, entry.length ? QString::fromStdString(SongClockText(*entry.length)) : QString());
}

std::string EntryTitle(const QTreeWidgetItem* entry) { return BytesOf(entry, TitleRole); }

std::string EntryPath(const QTreeWidgetItem* entry) { return BytesOf(entry, PathRole); }
