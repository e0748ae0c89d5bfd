// The player given paths that are no song file, through each way a song reaches it: the open dialog, the
// command line (the playlist's AddSongs, as the program's start does), a drop on the main window, and an
// entry of a list file. Each ends at once with a message: the error display naming what the path is, or
// the load-failed box for a file that is no song.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

#include "platform/vcl/Application.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/OddFiles.h"

namespace {

using apptest::WindowTest;

enum class Way { OpenDialog, CommandLine, Drop, ListFile };

struct OddCase {
    const char* name;
    std::function<std::string(const QTemporaryDir&)> make;
    const char* error;  // in the error display's text; null: the load-failed box
    bool asNobody = false;
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class OddPaths : public WindowTest, public ::testing::WithParamInterface<OddCase> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeWindow();
    }

    void Give(Way way, const std::string& path) {
        switch (way) {
        case Way::OpenDialog:
            dialogs.openAnswers.push_back(std::vector<std::string>{path});
            form->K2->trigger();
            break;
        case Way::CommandLine:
            vcl::Application::Guard([&] { form3->AddSongs({path}, true); });
            break;
        case Way::Drop: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &enter);
            EXPECT_TRUE(enter.isAccepted()) << "the drag was refused";
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &drop);
            EXPECT_TRUE(drop.isAccepted()) << "the drop was not taken";
            // The drop's songs are added once the drop itself has ended.
            for (int i = 0; i < 10 && form3->FileList->topLevelItemCount() == 0; ++i) vcl::Application::ProcessMessages();
            break;
        }
        case Way::ListFile: {
            form3->LoadListFile(listFile_);
            ASSERT_EQ(list()->topLevelItemCount(), 1) << "the entry was left out of the playlist";
            list()->topLevelItem(0)->setSelected(true);
            form3->Button3->click();
            break;
        }
        }
    }

    std::string listFile_;

    // No box stays unanswered: a song that loads would wait a second before playing; none here does.
    void Expect(const OddCase& c, const std::string& path) {
        if (c.error != nullptr) {
            const auto errors = dialogs.callsOf("ShowError");
            ASSERT_EQ(errors.size(), 1u) << "no message";
            EXPECT_NE(errors[0].text.find(path), std::string::npos) << errors[0].text;
            EXPECT_NE(errors[0].text.find(c.error), std::string::npos) << errors[0].text;
        } else {
            const auto boxes = dialogs.callsOf("MessageBox");
            ASSERT_EQ(boxes.size(), 1u) << "no message";
            EXPECT_EQ(boxes[0].text, "ファイルのロードに失敗しました。");
            EXPECT_EQ(boxes[0].caption, "QuorvaneDeck");
        }
        EXPECT_FALSE(form->Player->SongLoaded);
    }
};

TEST_P(OddPaths, EveryWayGivesAMessageAtOnce) {
    const OddCase& c = GetParam();
    for (const Way way : {Way::OpenDialog, Way::CommandLine, Way::Drop, Way::ListFile}) {
        SCOPED_TRACE(static_cast<int>(way));
        dialogs.calls.clear();
        form->Playlist().Clear();
        const std::string path = c.make(songs);
        listFile_ = apptest::WriteFile(songs, "list.txt", path + "\r\nOdd\r\n");
        const testsupport::FifoReleaser release(path);
        const auto start = std::chrono::steady_clock::now();
        if (c.asNobody) {
            // The folder open to everyone, so that only the file's own rights keep it from being read.
            QFile::setPermissions(songs.path(), QFile::permissions(songs.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
            const testsupport::OpenFilesAsNobody asNobody;
            Give(way, path);
        } else {
            Give(way, path);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
        Expect(c, path);
    }
}

std::string In(const QTemporaryDir& dir, const char* name) { return dir.path().toStdString() + "/" + name; }

INSTANTIATE_TEST_SUITE_P(
    Player, OddPaths,
    ::testing::Values(
        OddCase{"Fifo",
                [](const QTemporaryDir& d) {
                    if (!QFileInfo::exists(QString::fromStdString(In(d, "pipe.mid")))) testsupport::MakeFifo(In(d, "pipe.mid"));
                    return In(d, "pipe.mid");
                },
                "It is a FIFO (named pipe), not a regular file."},
        OddCase{"Device", [](const QTemporaryDir&) { return std::string("/dev/zero"); }, "It is a device, not a regular file."},
        OddCase{"Unreadable",
                [](const QTemporaryDir& d) {
                    testsupport::MakeUnreadableFile(In(d, "locked.mid"), "MThd");
                    return In(d, "locked.mid");
                },
                "Permission denied.", true},
        OddCase{"EmptyFile", [](const QTemporaryDir& d) { return apptest::WriteFile(d, "empty.mid", ""); }, nullptr},
        OddCase{"TwoGigabytesOfZeros",
                [](const QTemporaryDir& d) {
                    testsupport::MakeSparseFile(In(d, "zeros.mid"), (std::uint64_t{2} << 30) - 1);
                    return In(d, "zeros.mid");
                },
                nullptr}),
    [](const auto& row) { return std::string{row.param.name}; });

// A folder is no entry of a list file, is not taken from a drop, and from the open dialog or the command
// line it is named in the error display.
TEST_F(OddPaths, AFolderFromTheDialogOrTheCommandLineIsNamedInTheErrorDisplay) {
    const std::string folder = In(songs, "folder.mid");
    QDir().mkpath(QString::fromStdString(folder));
    for (const Way way : {Way::OpenDialog, Way::CommandLine}) {
        dialogs.calls.clear();
        Give(way, folder);
        const auto errors = dialogs.callsOf("ShowError");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("It is a directory, not a regular file."), std::string::npos) << errors[0].text;
    }
}

}  // namespace

// A list file chosen in the open dialog that is a FIFO or a folder is not read and not skipped without a
// word: the error display names what it is. A missing one still leaves the playlist as it is.
TEST_F(OddPaths, AListFileThatIsNoFileIsNamedInTheErrorDisplay) {
    const std::string pipe = In(songs, "pipe.txt");
    testsupport::MakeFifo(pipe);
    const std::string folder = In(songs, "folder.txt");
    QDir().mkpath(QString::fromStdString(folder));
    struct Row {
        std::string path;
        const char* says;
    };
    for (const Row& row : {Row{pipe, "It is a FIFO (named pipe), not a regular file."},
                           Row{folder, "It is a directory, not a regular file."}}) {
        SCOPED_TRACE(row.path);
        dialogs.calls.clear();
        const testsupport::FifoReleaser release(row.path);
        const auto start = std::chrono::steady_clock::now();
        dialogs.openAnswers.push_back(std::vector<std::string>{row.path});
        form->K2->trigger();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
        const auto errors = dialogs.callsOf("ShowError");
        ASSERT_EQ(errors.size(), 1u) << "no message";
        EXPECT_NE(errors[0].text.find(row.path), std::string::npos) << errors[0].text;
        EXPECT_NE(errors[0].text.find(row.says), std::string::npos) << errors[0].text;
    }
    dialogs.calls.clear();
    dialogs.openAnswers.push_back(std::vector<std::string>{In(songs, "missing.txt")});
    form->K2->trigger();
    EXPECT_TRUE(dialogs.callsOf("ShowError").empty());
}
