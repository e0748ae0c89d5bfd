// The playlist model on its own: the entry choice of each navigation mode, the entries and their ids,
// the current index, the find by title, and the notifications a view follows.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "playlist/NavigationChoice.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongClock.h"

namespace {

// ---- Entry choice

struct ChoiceCase {
    const char* name;
    int mode;
    // May lie at or beyond count, because the current index is not adjusted when the playlist
    // shrinks.
    int current;
    int count;
    // Index of the entry passed in, already looked up; empty when there was none or it is gone.
    std::optional<int> passed;
    // Empty means that nothing is to be opened.
    std::optional<int> chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChooseEntry : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseEntry, PicksTheEntryOfTheMode) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(ChooseEntryIndex(c.mode, c.current, c.count, c.passed), c.chosen);
}

// Next takes current + 1 and falls back to 0 when that is outside the list: 2 of 3 gives 3, so 0,
// and 7 gives 8, also 0. Prev takes current - 1: from 3 that is 2, which is still valid, while
// from 9 it is 8, outside, so 0. Prev from 0 wraps to count - 1. Without an entry, NavItem chooses
// nothing but NavRestoreItem falls back to 0.
INSTANTIATE_TEST_SUITE_P(
    Navigation, ChooseEntry,
    ::testing::Values(ChoiceCase{"NextMovesOn", NavNext, 0, 3, {}, 1},
                      ChoiceCase{"NextOnLastWrapsToFirst", NavNext, 2, 3, {}, 0},
                      ChoiceCase{"NextAtStartupOfOneEntry", NavNext, 0, 1, {}, 0},
                      ChoiceCase{"NextBeyondShortenedList", NavNext, 7, 3, {}, 0},
                      ChoiceCase{"PrevMovesBack", NavPrev, 2, 3, {}, 1},
                      ChoiceCase{"PrevOnFirstWrapsToLast", NavPrev, 0, 3, {}, 2},
                      ChoiceCase{"PrevJustBeyondShortenedList", NavPrev, 3, 3, {}, 2},
                      ChoiceCase{"PrevFarBeyondShortenedList", NavPrev, 9, 3, {}, 0},
                      ChoiceCase{"FirstIsZero", NavFirst, 2, 3, {}, 0},
                      ChoiceCase{"LastIsCountMinusOne", NavLast, 0, 3, {}, 2},
                      ChoiceCase{"ItemIsThePassedEntry", NavItem, 0, 3, 2, 2},
                      ChoiceCase{"ItemWithoutEntryChoosesNothing", NavItem, 0, 3, {}, std::nullopt},
                      ChoiceCase{"RestoreFirstIsZero", NavRestoreFirst, 2, 3, {}, 0},
                      ChoiceCase{"RestoreItemIsThePassedEntry", NavRestoreItem, 0, 3, 1, 1},
                      ChoiceCase{"RestoreItemWithoutEntryIsZero", NavRestoreItem, 2, 3, {}, 0},
                      ChoiceCase{"UnknownModeActsAsNext", 42, 1, 3, {}, 2},
                      ChoiceCase{"UnknownModeWrapsAsNext", -1, 2, 3, {}, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Shares its suite name with the parameterized fixture without a clash, because instantiated
// suites are registered with their prefix, here Navigation/ChooseEntry.
TEST(ChooseEntry, OnlyTheRestoreModesOpenWithoutPlaying) {
    for (const int mode : {0, 1, 2, 3, 4, 9}) EXPECT_TRUE(PlaysAfterLoading(mode)) << mode;
    EXPECT_FALSE(PlaysAfterLoading(NavRestoreFirst));
    EXPECT_FALSE(PlaysAfterLoading(NavRestoreItem));
}

// ---- The choice through the model: the entry passed in is looked up where it stands now.

std::vector<std::string> Titles(const PlaylistModel& model) {
    std::vector<std::string> titles;
    for (int i = 0; i < model.Count(); ++i) titles.push_back(model.At(i).title);
    return titles;
}

// A playlist of the given titles (paths "/s/<title>.mid").
void Fill(PlaylistModel& model, const std::vector<std::string>& titles) {
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // shorter playlist.
    for (const std::string& t : titles) ASSERT_NE(model.Append(t, "/s/" + t + ".mid"), NoEntry);
}

TEST(PlaylistChoice, AnEmptyPlaylistOffersNoEntryInAnyMode) {
    // A playlist emptied while the player was being stopped: nothing to open, whatever the mode.
    PlaylistModel model;
    for (const int mode : std::vector<int>{NavPrev, NavNext, NavFirst, NavLast, NavItem, NavRestoreFirst, NavRestoreItem, 42}) {
        EXPECT_EQ(model.Choose(mode, NoEntry), std::nullopt) << mode;
    }
    Fill(model, {"a"});
    const EntryId a = model.At(0).id;
    // The id taken before stays in hand while its entry is gone. NavItem must not resolve it, and
    // NavFirst must look at the count instead of simply answering 0.
    model.Clear();
    EXPECT_EQ(model.Choose(NavItem, a), std::nullopt);
    EXPECT_EQ(model.Choose(NavFirst, NoEntry), std::nullopt);
}

TEST(PlaylistChoice, ThePassedEntryIsFoundWhereItStandsNow) {
    PlaylistModel model;
    Fill(model, {"a", "b", "c"});
    // Ids are taken before the entries move; the test then checks that they, not the old
    // positions, decide what is found.
    const EntryId b = model.At(1).id;
    const EntryId c = model.At(2).id;
    EXPECT_EQ(model.Choose(NavItem, c), 2);
    ASSERT_NE(model.Insert(0, "new", "/s/new.mid"), NoEntry);  // everything moves one place back
    EXPECT_EQ(model.Choose(NavItem, c), 3);
    EXPECT_EQ(model.Choose(NavRestoreItem, b), 2);
    // The order was new, a, b, c and is now new, a, c. So c has taken index 2, where b stood, and
    // asking for b must not give 2.
    model.Remove(2);                                            // b is gone
    EXPECT_EQ(model.Choose(NavItem, b), std::nullopt) << "a removed entry is not played in its place";
    EXPECT_EQ(model.Choose(NavRestoreItem, b), 0);
    EXPECT_EQ(model.Choose(NavItem, c), 2);
}

// Next is asked before Prev on purpose: had Next stored its result 0, Prev would wrap to 2 instead
// of giving 1.
TEST(PlaylistChoice, MovesFromTheCurrentIndexWithoutChangingIt) {
    PlaylistModel model;
    Fill(model, {"a", "b", "c"});
    model.CurrentIndex = 2;
    EXPECT_EQ(model.Choose(NavNext, NoEntry), 0);
    EXPECT_EQ(model.Choose(NavPrev, NoEntry), 1);
    EXPECT_EQ(model.CurrentIndex, 2);
}

// ---- Entries, ids and the current index

TEST(PlaylistEntries, KeepOrderBytesAndDuplicates) {
    PlaylistModel model;
    const std::string sjis = "\x83\x41\x83\x43";  // Shift-JIS bytes pass through unconverted
    // The byte 0xFF never occurs in valid UTF-8, so the path too would show any conversion.
    ASSERT_NE(model.Append(sjis, "/s/\xff.mid"), NoEntry);
    ASSERT_NE(model.Append("dup", "/s/d.mid"), NoEntry);
    ASSERT_NE(model.Append("dup", "/s/d.mid"), NoEntry);
    // Built up step by step: sjis, dup, dup becomes sjis, mid, dup, dup, and the two clamped
    // inserts then add front and back at the ends. A position outside the list is corrected, not
    // refused.
    ASSERT_NE(model.Insert(1, "mid", "/s/m.mid"), NoEntry);
    ASSERT_NE(model.Insert(-5, "front", "/s/f.mid"), NoEntry);   // clamped to the start
    ASSERT_NE(model.Insert(99, "back", "/s/b.mid"), NoEntry);    // clamped to the end
    EXPECT_EQ(Titles(model), (std::vector<std::string>{"front", sjis, "mid", "dup", "dup", "back"}));
    EXPECT_EQ(model.At(1).path, "/s/\xff.mid");
    EXPECT_NE(model.At(3).id, model.At(4).id) << "equal entries are still two entries";
}

TEST(PlaylistEntries, IdsAreNeverReused) {
    PlaylistModel model;
    // Both entries have the same title, path and index, so nothing but the id can tell them apart.
    const EntryId first = model.Append("a", "/a");
    model.Remove(0);
    const EntryId second = model.Append("a", "/a");
    EXPECT_NE(first, second);
    EXPECT_EQ(model.IndexOf(first), std::nullopt);
    EXPECT_EQ(model.IndexOf(second), 0);
    EXPECT_EQ(model.IndexOf(NoEntry), std::nullopt);
}

// Code that uses CurrentIndex as a position has to check it against Count() first, since removing
// and clearing never bring it back into range.
TEST(PlaylistEntries, RemovingAndClearingLeaveTheCurrentIndex) {
    PlaylistModel model;
    Fill(model, {"a", "b", "c", "d"});
    model.CurrentIndex = 3;
    model.Remove(0);
    EXPECT_EQ(model.CurrentIndex, 3) << "now beyond the end, as the navigation rules allow";
    model.Remove(-1);
    // Count() is one past the last index, the nearest invalid value at the upper end.
    model.Remove(model.Count());
    EXPECT_EQ(Titles(model), (std::vector<std::string>{"b", "c", "d"})) << "an index outside removes nothing";
    model.Clear();
    EXPECT_EQ(model.Count(), 0);
    EXPECT_EQ(model.CurrentIndex, 3);
}

// ---- Find by title

struct FindCase {
    const char* name;
    std::vector<std::string> titles;
    std::string title;
    std::optional<int> found;
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class FindTitle : public ::testing::TestWithParam<FindCase> {};

// The search order is 1, 2 and so on to the end, then 0. With x, b, x the match at 2 is met before
// the one at 0; with x, b, c only the final step to 0 finds it.
TEST_P(FindTitle, StartsAfterTheFirstEntryAndWrapsToIt) {
    PlaylistModel model;
    Fill(model, GetParam().titles);
    EXPECT_EQ(model.FindTitle(GetParam().title), GetParam().found);
}

// The whole title has to match, with upper and lower case of ASCII letters treated alike. The last
// case needs both the wrap to entry 0 and the ignored case.
INSTANTIATE_TEST_SUITE_P(
    Playlist, FindTitle,
    ::testing::Values(FindCase{"EmptyPlaylist", {}, "a", std::nullopt},
                      FindCase{"OnlyTheFirstMatches", {"x", "b", "c"}, "x", 0},
                      FindCase{"LaterMatchBeatsTheFirst", {"x", "b", "x"}, "x", 2},
                      FindCase{"FirstOfSeveralAfterEntryZero", {"a", "x", "b", "x"}, "x", 1},
                      FindCase{"AsciiCaseIgnored", {"a", "Song Title"}, "sONG tITLE", 1},
                      FindCase{"WholeTextOnly", {"a", "Song Title"}, "Song", std::nullopt},
                      FindCase{"NoMatch", {"a", "b"}, "c", std::nullopt},
                      FindCase{"SingleEntryMatches", {"x"}, "X", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Notifications

// Keeps a copy of the titles from the notifications alone, as a view does.
class MirrorObserver : public PlaylistObserver {
public:
    explicit MirrorObserver(const PlaylistModel& model) : model_(model) {}
    // Reads the new title from the model, so the model must already hold the entry when it sends
    // this notification.
    void EntryInserted(int index) override {
        // Fails once, before touching titles or log, so this view stays as if it had never heard
        // of the entry. The flag is reset first, so the next insertion succeeds.
        if (failNext) { failNext = false; throw std::bad_alloc(); }
        titles.insert(titles.begin() + index, model_.At(index).title);
        log.push_back("+" + std::to_string(index));
    }
    // The index is the entry's place before the removal. Only the mirror's own list is used, as
    // the model need not hold the entry any more.
    void EntryRemoved(int index) override {
        titles.erase(titles.begin() + index);
        log.push_back("-" + std::to_string(index));
    }
    void EntriesCleared() override {
        titles.clear();
        log.push_back("clear");
    }
    std::vector<std::string> titles;
    std::vector<std::string> log;
    bool failNext = false;

private:
    const PlaylistModel& model_;
};

TEST(PlaylistNotifications, AViewFollowsEveryChangeInOrder) {
    PlaylistModel model;
    MirrorObserver view(model);
    model.AddObserver(&view);
    // Were the view registered twice, each change would appear twice in the log and the mirrored
    // titles would no longer match.
    model.AddObserver(&view);  // once is enough
    Fill(model, {"a", "b"});
    ASSERT_NE(model.Insert(1, "m", "/m"), NoEntry);
    model.Remove(0);
    model.Remove(7);  // nothing there: no notification
    EXPECT_EQ(view.titles, Titles(model));
    model.Clear();
    Fill(model, {"z"});
    // The log shows indices at the time of each change: a and b at 0 and 1, m inserted at 1, a
    // removed from 0. Remove(7) leaves no trace.
    EXPECT_EQ(view.log, (std::vector<std::string>{"+0", "+1", "+1", "-0", "clear", "+0"}));
    EXPECT_EQ(view.titles, Titles(model));

    model.RemoveObserver(&view);
    Fill(model, {"unseen"});
    EXPECT_EQ(view.titles, std::vector<std::string>{"z"});
}

TEST(PlaylistNotifications, AnEntryAViewCannotShowIsTakenOutAgain) {
    PlaylistModel model;
    MirrorObserver first(model);
    MirrorObserver second(model);
    model.AddObserver(&first);
    // Registered second, so the first view has already accepted the entry when this one throws.
    model.AddObserver(&second);
    Fill(model, {"a", "b"});
    second.failNext = true;
    // The exception does not reach the caller; the failure is reported as NoEntry.
    EXPECT_EQ(model.Insert(1, "lost", "/lost"), NoEntry);
    ASSERT_EQ(Titles(model), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first.titles, Titles(model)) << "the view told first hears of the removal";
    // The view that threw must not be told of the removal. It never took the entry in, so erasing
    // index 1 would cost it "b".
    EXPECT_EQ(second.titles, Titles(model));
    // After the failed insertion the model still accepts entries and keeps its views in step.
    EXPECT_NE(model.Append("c", "/c"), NoEntry);
    EXPECT_EQ(first.titles, Titles(model));
}

}  // namespace

// ---- Lengths

class ChangeLog : public PlaylistObserver {
public:
    void EntryInserted(int) override {}
    void EntryRemoved(int) override {}
    void EntriesCleared() override {}
    // The only notification recorded here. The views above do without it, so overriding it is
    // optional for an observer.
    void EntryChanged(int index) override { changed.push_back(index); }
    std::vector<int> changed;
};

TEST(PlaylistLengths, ReachTheEntriesWhereTheyNowStandAndOnlyThose) {
    PlaylistModel model;
    const EntryId a = model.Append("A", "/a.mid");
    const EntryId b = model.Append("B", "/b.mid");
    const EntryId c = model.Append("C", "/c.mid");
    model.Remove(1);                                  // B is gone before its length arrives
    const EntryId d = model.Insert(0, "D", "/d.mid");  // and the others moved
    // Attached after the entries are in place, so the log starts with the lengths.
    ChangeLog view;
    model.AddObserver(&view);

    // The playlist is now D, A, C. The lengths arrive as c, b, a, but the changes are told in
    // playlist order, 1 then 2, and the id of the removed B is ignored without any notification.
    model.SetLengths({{c, 3.5}, {b, 2}, {a, 61}});
    EXPECT_EQ(model.At(0).id, d);
    // An entry has no length until one is set, which differs from a length of 0.
    EXPECT_FALSE(model.At(0).length);
    EXPECT_EQ(model.At(1).length, 61);
    EXPECT_EQ(model.At(2).length, 3.5);
    EXPECT_EQ(view.changed, (std::vector<int>{1, 2}));

    // The same lengths again change nothing and tell nothing; a new one is told.
    model.SetLengths({{a, 61}, {c, 3.5}});
    // Only C differs, so index 2 is added to the log once more.
    model.SetLengths({{c, 4}});
    EXPECT_EQ(view.changed, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(model.At(2).length, 4);
    model.RemoveObserver(&view);
}

TEST(PlaylistLengths, ReadAsMinutesAndSecondsAndHoursFromAnHourOn) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut off, not rounded, so 3599.9 stays 59:59 and does not become an hour. 3723
    // is 3600 + 2 * 60 + 3, giving 1:02:03, with the hours unpadded. Negative, NaN and huge values
    // read 00:00; they must be caught before any conversion to an integer, which is undefined for
    // a value that does not fit.
    const Case cases[] = {{0, "00:00"},        {59.99, "00:59"},    {83.5, "01:23"},  {3599.9, "59:59"},
                          {3600, "1:00:00"},   {3723, "1:02:03"},   {36000, "10:00:00"},
                          {-5, "00:00"},       {std::nan(""), "00:00"}, {1e300, "00:00"}};
    for (const Case& c : cases) EXPECT_EQ(SongClockText(c.seconds), c.text) << c.seconds;
}
