/*
 * Keeps the playlist in a vector and reports changes to the observers in the order they were
 * added, once the vector has changed. Entries are found by ids that count upwards, so an id held
 * across edits finds its own entry or nothing. Edits do not touch CurrentIndex; Choose passes it
 * on as it is and leaves the range rules to ChooseEntryIndex.
 */
#include "playlist/PlaylistModel.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_map>
#include <utility>

#include "playlist/NavigationChoice.h"
#include "playlist/TitleMatch.h"

std::optional<int> PlaylistModel::IndexOf(EntryId id) const {
    if (id == NoEntry) return std::nullopt;
    const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const PlaylistEntry& e) { return e.id == id; });
    if (found == entries_.end()) return std::nullopt;
    return static_cast<int>(std::distance(entries_.begin(), found));
}

EntryId PlaylistModel::Append(std::string title, std::string path) {
    return Insert(Count(), std::move(title), std::move(path));
}

EntryId PlaylistModel::Insert(int index, std::string title, std::string path) {
    index = std::clamp(index, 0, Count());
    const EntryId id = lastId_ + 1;
    try {
        entries_.insert(entries_.begin() + index, PlaylistEntry{id, std::move(title), std::move(path), std::nullopt});
    } catch (const std::bad_alloc&) {
        return NoEntry;
    }
    // Counted before the observers are told, so that an id they may have seen is not given out
    // again when the entry is taken back.
    lastId_ = id;
    // An observer that cannot follow gets the entry taken out again, and so do the ones told before it,
    // so that every view keeps showing exactly the playlist.
    for (std::size_t told = 0; told < observers_.size(); ++told) {
        try {
            observers_[told]->EntryInserted(index);
        } catch (const std::bad_alloc&) {
            entries_.erase(entries_.begin() + index);
            // The observer that threw is left out: with three observers and the second failing
            // (told = 1), only observer 0 hears EntryRemoved.
            for (std::size_t k = 0; k < told; ++k) observers_[k]->EntryRemoved(index);
            return NoEntry;
        }
    }
    return id;
}

void PlaylistModel::Remove(int index) {
    if (index < 0 || index >= Count()) return;
    entries_.erase(entries_.begin() + index);
    for (PlaylistObserver* observer : observers_) observer->EntryRemoved(index);
}

void PlaylistModel::Clear() {
    entries_.clear();
    for (PlaylistObserver* observer : observers_) observer->EntriesCleared();
}

void PlaylistModel::SetLengths(const std::vector<std::pair<EntryId, double>>& lengths) {
    if (lengths.empty()) return;
    std::unordered_map<EntryId, double> byId;
    byId.reserve(lengths.size());
    // When an id is listed twice, its last length wins.
    for (const auto& [id, seconds] : lengths) byId[id] = seconds;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto found = byId.find(entries_[i].id);
        // A length not yet known compares unequal to any number, so the first one set counts as a
        // change; an equal one is not reported.
        if (found == byId.end() || entries_[i].length == found->second) continue;
        entries_[i].length = found->second;
        for (PlaylistObserver* observer : observers_) observer->EntryChanged(static_cast<int>(i));
    }
}

std::optional<int> PlaylistModel::FindTitle(std::string_view title) const {
    const int count = Count();
    // With 3 entries the order is 1, 2, 0; with a single entry, 1 % 1 checks entry 0.
    for (int step = 1; step <= count; ++step) {
        const int index = step % count;
        if (SameTitleIgnoringCase(At(index).title, title)) return index;
    }
    return std::nullopt;
}

std::optional<int> PlaylistModel::Choose(int mode, EntryId passed) const {
    // The rules need at least one entry; a playlist emptied meanwhile offers none.
    if (entries_.empty()) return std::nullopt;
    // An id that is NoEntry or gone becomes nothing here, which matters only to the two item
    // modes.
    return ChooseEntryIndex(mode, CurrentIndex, Count(), IndexOf(passed));
}

void PlaylistModel::AddObserver(PlaylistObserver* observer) {
    if (observer != nullptr && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void PlaylistModel::RemoveObserver(PlaylistObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}
