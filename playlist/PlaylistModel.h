#pragma once
// The playlist: its entries in order (title and path bytes, unconverted), the index of the current
// entry, and which entry each navigation mode chooses. The playlist window shows and edits it; the main
// window navigates it. Plain C++: every operation runs on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names one entry for as long as it is in the playlist, whatever is added or removed around it.
using EntryId = std::uint64_t;
inline constexpr EntryId NoEntry = 0;

struct PlaylistEntry {
    EntryId id = NoEntry;
    std::string title;
    std::string path;
    // The song's length in seconds, once it was read (in the background); never for a file that cannot be
    // read as a song. Not part of a list file.
    std::optional<double> length;
};

// Told of every change, after the playlist has made it.  [main]
class PlaylistObserver {
public:
    virtual ~PlaylistObserver() = default;
    // An entry now stands at index; the entries from there on moved one place back. An observer that
    // runs out of memory throws std::bad_alloc, and the entry is taken out again.
    virtual void EntryInserted(int index) = 0;
    // The entry that stood at index is gone.
    virtual void EntryRemoved(int index) = 0;
    // Every entry is gone.
    virtual void EntriesCleared() = 0;
    // Something shown of the entry at index changed (its length).
    virtual void EntryChanged(int /*index*/) {}
};

class PlaylistModel {
public:
    PlaylistModel() = default;
    PlaylistModel(const PlaylistModel&) = delete;
    PlaylistModel& operator=(const PlaylistModel&) = delete;

    [[nodiscard]] int Count() const { return static_cast<int>(entries_.size()); }
    // The entry at index, 0 <= index < Count().
    [[nodiscard]] const PlaylistEntry& At(int index) const { return entries_.at(static_cast<std::size_t>(index)); }
    // Where the entry id stands now; nothing when it was removed (or never was).
    [[nodiscard]] std::optional<int> IndexOf(EntryId id) const;

    // Adds an entry at the end, or before the entry at index (clamped to the ends). Its id, or NoEntry
    // when memory ran out, and then the playlist is as it was.
    EntryId Append(std::string title, std::string path);
    EntryId Insert(int index, std::string title, std::string path);
    // Removes the entry at index (nothing outside 0..Count()-1), or every entry. The current index is
    // left as it is: it may then lie beyond the end, which the navigation rules allow for.
    void Remove(int index);
    void Clear();

    // Sets the lengths of the entries named, where they still are; the observers are told of each entry
    // that changed. One pass over the playlist, however many lengths.
    void SetLengths(const std::vector<std::pair<EntryId, double>>& lengths);

    // The list view's find for a title: the first entry after entry 0 whose title equals title
    // (ignoring the case of ASCII letters), wrapping round to entry 0 last.
    [[nodiscard]] std::optional<int> FindTitle(std::string_view title) const;

    // The index of the entry that mode chooses from CurrentIndex, with passed the entry handed in (looked
    // up where it stands now). Nothing for an empty playlist, and when the mode needs an entry and the
    // one passed is none or gone. CurrentIndex is not changed.
    [[nodiscard]] std::optional<int> Choose(int mode, EntryId passed) const;

    void AddObserver(PlaylistObserver* observer);
    void RemoveObserver(PlaylistObserver* observer);

    // The current entry's index: 0 at start, set by whoever opens an entry; not adjusted when entries
    // are added or removed.
    int CurrentIndex = 0;

private:
    std::vector<PlaylistEntry> entries_;
    std::vector<PlaylistObserver*> observers_;
    EntryId lastId_ = NoEntry;
};
