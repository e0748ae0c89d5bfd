#pragma once
// The playlist window "演奏リスト": the list of songs (title, file name), with add, delete, clear, play,
// and list files. The entries are the host's playlist model; the list view FileList shows them in the
// same order and holds only the view's state (selection, focus).

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playlist/PlaylistHost.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

class QCheckBox;
class QFrame;
class QPushButton;
class QTreeWidget;
class QTimer;
class QTreeWidgetItem;
class SongLengthReader;

class TForm3 : public QWidget, public PlaylistWindow, private PlaylistObserver {
    Q_DECLARE_TR_FUNCTIONS(TForm3)

public:
    explicit TForm3(PlaylistHost& host, QWidget* parent = nullptr);
    ~TForm3() override;

    // Restores the last list at start-up (the application calls it once the window is built).  [main]
    // A list file that cannot be read throws vcl::EFOpenError: run it under vcl::Application::Guard.
    void FormCreate();
    // Optionally clears the playlist, then appends the entries of one list file; plays nothing.  [main]
    // Throws vcl::EFOpenError when the file exists but cannot be read.
    void LoadListFile(const std::string& path) override;
    // Appends songs (titles read as the add button does); with playFirst the first of them is then
    // opened and played. For paths given on the command line and files dropped on a window.  [main]
    void AddSongs(const std::vector<std::string>& paths, bool playFirst) override;

    // ---- PlaylistWindow: the view state the main window sets and reads.
    void ShowWindow() override;
    void SelectOnly(int index) override;
    void MarkCurrent(int index) override;
    [[nodiscard]] std::optional<int> FirstSelected() const override;

    // The handlers of the window's buttons and list (each button runs its handler under
    // vcl::Application::Guard, so a file error reaches the exception display).  [main]
    void Button1Click();
    void FileListDblClick();
    void Button2Click();
    void Button6Click();
    void SaveButtonClick();
    void Button4Click();
    void Button5Click();
    void Button7Click();

    QFrame* Panel1 = nullptr;
    QTreeWidget* FileList = nullptr;
    QCheckBox* CheckBox = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* SaveButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The list view follows the playlist.
    void EntryInserted(int index) override;
    void EntryRemoved(int index) override;
    void EntriesCleared() override;
    void EntryChanged(int index) override;
    // The lengths read in the background since the last time, into the playlist.
    void TakeLengths();

    // Appends the entries of one file's lines; with yieldEachPair the application handles its pending
    // messages after every pair and the load ends at once when the application terminates.
    void AppendListLines(const std::vector<std::string>& lines, bool yieldEachPair);

    PlaylistHost& host_;
    PlaylistModel& playlist_;
    // Reads the entries' lengths for the "Length" column; goes before the list view and the playlist.
    std::unique_ptr<SongLengthReader> lengths_;
    // Converts the RCP-family songs among them, a few milliseconds a tick, while there are any.
    QTimer* convertTimer_ = nullptr;
};
