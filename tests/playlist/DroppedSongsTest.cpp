// Songs dropped on a window or named on the command line: they join the playlist and the first plays.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include "playlist/DroppedFiles.h"
#include "playlist/PlaylistEntry.h"
#include "tests/playlist/PlaylistTestSupport.h"

namespace {

using playlisttest::FakeHost;
using playlisttest::PlaylistTest;
using Play = FakeHost::Play;

// Two good songs are mixed with a web address, a missing file and a folder, and only the two
// existing local files may come back. The song named b is dropped before a, so a result sorted by
// name would fail as well.
TEST_F(PlaylistTest, DroppedFilesAreTheLocalFilesInDropOrder) {
    const std::string second = Song("b.mid", "B");
    const std::string first = Song("a.mid", "A");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(second)), QUrl(QStringLiteral("https://example.org/x.mid")),
                  QUrl::fromLocalFile(QString::fromStdString(Path("missing.mid"))),
                  QUrl::fromLocalFile(QString::fromStdString(Path(""))),  // the folder itself
                  QUrl::fromLocalFile(QString::fromStdString(first))});
    EXPECT_EQ(DroppedFiles(&data), (std::vector<std::string>{second, first}));
    QMimeData text;
    text.setText(QStringLiteral("not files"));
    EXPECT_TRUE(DroppedFiles(&text).empty());
    // A drop that carries no data object gives an empty list too.
    EXPECT_TRUE(DroppedFiles(nullptr).empty());
}

// A file manager sends the bytes of a name as they are, percent-encoded; bytes that are no UTF-8
// must still name the file, and the playlist shows what of the name can be shown.
TEST_F(PlaylistTest, DroppedNameThatIsNoUtf8NamesItsFile) {
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this name would not survive a trip
    // through a QString.
    const std::string song = Song("\xff\xfe song.mid", "Latin");
    const QByteArray bytes(song.data(), static_cast<qsizetype>(song.size()));
    QMimeData data;
    // The raw list is set instead of calling setUrls with a QString path, which would already have
    // lost the two bytes. The slash is excluded from the encoding so that it still separates
    // folders.
    data.setData(QStringLiteral("text/uri-list"), "file://" + bytes.toPercentEncoding("/") + "\r\n");
    ASSERT_TRUE(data.hasUrls());
    const std::vector<std::string> dropped = DroppedFiles(&data);
    // This stops the test on a mismatch, because the entry read below exists only if the song was
    // added.
    ASSERT_EQ(dropped, std::vector<std::string>{song});

    form_->AddSongs(dropped, false);
    const QTreeWidgetItem* entry = form_->FileList->topLevelItem(0);
    EXPECT_EQ(EntryPath(entry), song);
    // The shown text has one replacement character for each of the two bad bytes, while EntryPath
    // still gives the exact bytes needed to open the file.
    EXPECT_TRUE(entry->text(2).endsWith(QStringLiteral("/\uFFFD\uFFFD song.mid"))) << entry->text(2).toStdString();
    EXPECT_EQ(entry->text(0), QStringLiteral("Latin"));
}

TEST_F(PlaylistTest, AddedSongsJoinTheEndAndTheFirstOfThemPlays) {
    Add("Old", "/old.mid");
    const std::string a = Song("a.mid", "Song A");
    const std::string b = Song("b.mid", "Song B");
    form_->AddSongs({a, b}, true);
    EXPECT_EQ(Entries(), (std::vector<playlisttest::Entry>{{"Old", "/old.mid"}, {"Song A", a}, {"Song B", b}}));
    // Row 0 is the old entry, so the first added song is row 1.
    EXPECT_EQ(host_.plays, (std::vector<Play>{{1, NavItem}}));

    form_->AddSongs({}, true);
    // The song is in the list already and is added again: duplicates are kept, which makes 3 + 1 =
    // 4 entries below.
    form_->AddSongs({a}, false);
    EXPECT_EQ(host_.plays.size(), 1u) << "nothing added, or not asked to play: nothing plays";
    EXPECT_EQ(form_->FileList->topLevelItemCount(), 4);
}

TEST_F(PlaylistTest, ADropOnThePlaylistWindowAddsAndPlaysOnceTheDropHasEnded) {
    const std::string a = Song("a.mid", "Dropped");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns only after the window has handled the drop, so an empty list of plays here
    // proves that playing was postponed until ProcessMessages.
    QApplication::sendEvent(form_.get(), &drop);
    EXPECT_TRUE(host_.plays.empty()) << "playing waits while handling messages: not inside the drop";
    vcl::Application::ProcessMessages();
    EXPECT_EQ(Entries(), (std::vector<playlisttest::Entry>{{"Dropped", a}}));
    EXPECT_EQ(host_.plays, (std::vector<Play>{{0, NavItem}}));
}

}  // namespace
