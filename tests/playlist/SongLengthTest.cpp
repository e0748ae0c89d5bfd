// The songs' lengths: read from the files through their tempo maps, and shown in the playlist window's
// "Length" column as they arrive from the background, while list files keep two lines an entry.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QThread>

#include <sys/stat.h>

#include "playlist/ListFile.h"
#include "playlist/SongLengthReader.h"
#include "songtext/RCPCV.h"
#include "tests/support/Corpus.h"
#include "tests/playlist/PlaylistTestSupport.h"

namespace {

using playlisttest::PlaylistTest;

// Handles the main thread's events until done() holds, for at most 5 s.
template <class Done>
bool EventsUntil(Done done) {
    // Done is tested before the clock, so a condition that already holds returns true without any
    // event being handled. False means that more than 5 s passed with done() still failing, so
    // callers wrap the call in ASSERT_TRUE where later lines depend on the result.
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep gives background work time to run and keeps this loop from spinning when
        // no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

// 4 beats at 120 beats a minute, then 4 at 60: 6 s in all.
testsupport::Bytes SixSeconds() {
    // The first argument of each event is the delay since the one before. The second tempo comes
    // at 480 + 3 * 480 = 1920 ticks, which is 4 beats of 0.5 s, or 2 s. The end of the track comes
    // 1920 ticks later, at 1 s a beat, which adds 4 s. Reading only one of the two tempos would
    // give 4 s or 8 s.
    return testsupport::SmfBuilder{}.format(0).division(480).track([](testsupport::TrackBuilder& t) {
        t.tempo(0, 500000).noteOn(0, 0, 60, 100).noteOff(480, 0, 60);
        t.tempo(3 * 480, 1000000).noteOn(0, 0, 62, 100).noteOff(480, 0, 62).endOfTrack(3 * 480);
    }).bytes();
}

// Two tracks, the second longer (3 s at 120 beats a minute): the song lasts as long as its longest track.
testsupport::Bytes LongerSecondTrack() {
    // The tempo is in the first track, which ends after 96 ticks, or 0.5 s. The second track runs
    // 6 * 96 = 576 ticks, or 6 beats, and 6 * 0.5 s = 3 s.
    return testsupport::SmfBuilder{}.format(1).division(96)
        .track([](testsupport::TrackBuilder& t) { t.tempo(0, 500000).endOfTrack(96); })
        .track([](testsupport::TrackBuilder& t) { t.noteOn(0, 1, 64, 90).noteOff(6 * 96, 1, 64).endOfTrack(); })
        .bytes();
}

// The name also becomes part of the case's folder name, so it has to be unique. A null make leaves
// the file absent, and an empty seconds means that no length may be returned.
struct LengthCase {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> make;
    std::optional<double> seconds;
};

class ReadLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReadLength, OfTheSongInTheFile) {
    const LengthCase& c = GetParam();
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("length-" + std::string(c.name));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / c.file).string();
    // A run that broke off may have left its file here. For the pipe case that matters, since
    // mkfifo fails on a path that already exists.
    std::filesystem::remove(path);
    if (c.make) c.make(path);
    const std::optional<double> seconds = ReadSongLength(path);
    // Both sides must agree on whether there is a length before either is dereferenced. The ASSERT
    // ends the test on a mismatch, so *c.seconds below is read only when it holds a value.
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) EXPECT_NEAR(*seconds, *c.seconds, 1e-6);
    std::filesystem::remove_all(dir);
}

// Opening a pipe that has no writer would normally block, so the pipe case would hang if the
// reader simply opened it. The song.rcp case holds the same bytes that give 6.0 as six.mid, so its
// missing length follows from the file name and not from the contents.
INSTANTIATE_TEST_SUITE_P(
    Playlist, ReadLength,
    ::testing::Values(
        LengthCase{"ThroughTheTempoMap", "six.mid", [](const std::string& p) { playlisttest::WriteBytes(p, SixSeconds()); }, 6.0},
        LengthCase{"OfTheLongestTrack", "two.mid", [](const std::string& p) { playlisttest::WriteBytes(p, LongerSecondTrack()); }, 3.0},
        LengthCase{"InARiffWrapper", "six.rmi",
                   [](const std::string& p) {
                       // 960 ticks at 480 a beat are 2 beats, and at 0.5 s each they last 1.0 s.
                       playlisttest::WriteBytes(p, testsupport::SmfBuilder{}.format(0).division(480).track(
                           [](testsupport::TrackBuilder& t) { t.tempo(0, 500000).noteOn(0, 0, 60, 100).noteOff(960, 0, 60).endOfTrack(); }).rmid());
                   },
                   1.0},
        LengthCase{"NotOfTextFile", "notes.mid", [](const std::string& p) { playlisttest::WriteBytes(p, std::string("just text")); }, std::nullopt},
        LengthCase{"NotOfAMissingFile", "gone.mid", nullptr, std::nullopt},
        LengthCase{"NotOfAFifoAndWithoutWaiting", "pipe.mid", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt},
        LengthCase{"NotOfAConverterSong", "song.rcp", [](const std::string& p) { playlisttest::WriteBytes(p, SixSeconds()); }, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

class LengthColumn : public PlaylistTest {};

TEST_F(LengthColumn, SitsBetweenTitleAndFileNameWhichFillsTheRest) {
    QHeaderView* header = form_->FileList->header();
    form_->show();
    EXPECT_EQ(form_->FileList->headerItem()->text(EntryLengthColumn), QStringLiteral("Length"));
    EXPECT_EQ(header->sectionSize(EntryLengthColumn), header->sectionSizeHint(EntryLengthColumn));
    EXPECT_TRUE(header->stretchLastSection());
    // A point two pixels inside the viewport's right edge must fall in the path column, which
    // shows that the last column reaches the edge.
    EXPECT_EQ(header->logicalIndexAt(form_->FileList->viewport()->width() - 2), EntryPathColumn);
}

TEST_F(LengthColumn, LengthsArriveAfterTheLoadAndTheListFileStaysTwoLinesAnEntry) {
    const std::string six = Path("six.mid");
    playlisttest::WriteBytes(six, SixSeconds());
    const std::string two = Path("two.mid");
    playlisttest::WriteBytes(two, LongerSecondTrack());
    const std::string broken = Path("broken.mid");
    playlisttest::WriteBytes(broken, std::string("MThd"));
    const std::string list = Path("list.txt");
    // Each entry is a path line and then a title line, both ended by CR LF. The same song stands
    // first and last, so one file must fill the length of two rows.
    const std::string bytes = six + "\r\nSix\r\n" + broken + "\r\nBroken\r\n" + two + "\r\nTwo\r\n" + six + "\r\nSix again\r\n";
    playlisttest::WriteBytes(list, bytes);

    form_->LoadListFile(list);
    ASSERT_EQ(form_->FileList->topLevelItemCount(), 4);
    const auto shown = [this](int row) { return form_->FileList->topLevelItem(row)->text(EntryLengthColumn); };
    // Row 1 is left out of the wait because its file is only a cut-off header and its length stays
    // empty. Waiting for it would use up the full 5 s and fail.
    ASSERT_TRUE(EventsUntil([&] { return !shown(0).isEmpty() && !shown(2).isEmpty() && !shown(3).isEmpty(); }));
    EXPECT_EQ(shown(0), QStringLiteral("00:06"));
    EXPECT_EQ(shown(2), QStringLiteral("00:03"));
    EXPECT_EQ(shown(3), QStringLiteral("00:06"));
    EXPECT_EQ(shown(1), QString()) << "a file that is no song shows no length";
    EXPECT_EQ(host_.playlist.At(2).length, 3.0) << "the playlist holds the length";
    EXPECT_EQ(form_->FileList->topLevelItem(2)->text(EntryPathColumn), QString::fromStdString(two));

    dialogs_.saveAnswers.push_back(Path("saved.txt"));
    form_->SaveButtonClick();
    // Comparing whole files also checks the order, the titles and the line endings, not only that
    // lengths are absent.
    EXPECT_EQ(playlisttest::ReadBytes(Path("saved.txt")), bytes) << "no length in the list file";
}

TEST_F(LengthColumn, EntriesAddedAfterAClearGetTheirOwnLengths) {
    const std::string six = Path("six.mid");
    playlisttest::WriteBytes(six, SixSeconds());
    const std::string two = Path("two.mid");
    playlisttest::WriteBytes(two, LongerSecondTrack());
    // Two hundred appends build up a backlog of length requests, so the Clear that follows comes
    // while results can still be on their way.
    for (int i = 0; i < 200; ++i) host_.playlist.Append("Six", six);
    host_.playlist.Clear();  // while most of those are still to be read
    host_.playlist.Append("Two", two);
    const auto shown = [this] { return form_->FileList->topLevelItem(0)->text(EntryLengthColumn); };
    ASSERT_TRUE(EventsUntil([&] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown(), QStringLiteral("00:03"));
    QElapsedTimer later;
    // The new entry sits in row 0, where an old one sat before the Clear. A late result for the
    // old entry would turn 00:03 into 00:06, so events are handled for another 100 ms before the
    // row is read again.
    later.start();
    (void)EventsUntil([&] { return later.elapsed() > 100; });
    EXPECT_EQ(form_->FileList->topLevelItem(0)->text(EntryLengthColumn), QStringLiteral("00:03"));
    EXPECT_EQ(form_->FileList->topLevelItemCount(), 1);
}

// A song of the RCP family is measured through the converter library (beside the test program), on the
// main thread a little at a time.
TEST_F(LengthColumn, AConvertedSongGetsItsLengthToo) {
    const auto rcp = testsupport::CorpusDir() / "github/recomposer-file/test.rcp";
    if (!std::filesystem::exists(rcp)) GTEST_SKIP() << rcp << " is not here";
    if (!RCPCV::IsAvailable()) GTEST_SKIP() << "the converter library is not built beside the tests";
    host_.playlist.Append("Recomposer", rcp.string());
    host_.playlist.Append("Recomposer again", rcp.string());
    const auto shown = [this](int row) { return form_->FileList->topLevelItem(row)->text(EntryLengthColumn); };
    ASSERT_TRUE(EventsUntil([&] { return !shown(0).isEmpty() && !shown(1).isEmpty(); }));
    // 243.9 s is 4 * 60 + 3.9, so the part below a second is dropped and not rounded up to 04:04.
    EXPECT_EQ(shown(0), QStringLiteral("04:03"));  // 243.9 s
    EXPECT_EQ(shown(1), QStringLiteral("04:03"));
}

}  // namespace
