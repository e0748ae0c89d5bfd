#pragma once
// The main window "Quorvane for DirectMusic": song title and copyright, the channel activity and play
// position displays, the transport buttons, the menus and the status line. It owns the one DMPlayer and is
// the only place that gives it transport commands; it owns the playlist, which the playlist window shows
// and edits, opens songs and moves through the playlist, keeps the repeat modes and loads and saves the
// settings.
// Every operation runs on the main thread.

#include <QCoreApplication>
#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playlist/PlaylistHost.h"
#include "playlist/PlaylistModel.h"

class ActivityDisplay;
class DMPlayer;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;
class PlaylistWindow;
class TAboutBox;
class VolumeControl;
namespace vcl {
class ImageControl;
struct FileDialogOptions;
}

class TForm1 : public QMainWindow, public PlaylistHost {
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // Builds the window, creates the player (which starts the engine and attaches the last output
    // port), fills the Port menu, hooks the player's end-of-song event and sets the first status text.
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // ---- Creation and closing.
    // Prepares the open dialog, the clock and the navigation shortcuts, then reads and applies the
    // settings. Run once, right after construction, before the About box and the playlist window exist.
    void FormCreate();
    // Refuses while a song plays; otherwise stops the timer and destroys the player.
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    // Writes the settings.
    void FormClose(QObject* Sender);
    void FormActivate(QObject* Sender);
    // The left button starts moving the window, as a drag on its title bar does.
    void FormMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // ---- Controls and transport.
    // Makes buttons, menu items and the status text match the player's state.
    void UpdateControls();
    void Button1Click(QObject* Sender);  // Play
    void Button2Click(QObject* Sender);  // Pause
    void Button3Click(QObject* Sender);  // Stop
    void KD1Click(QObject* Sender);      // attaches the output port of the chosen Port menu item
    void Exit1Click(QObject* Sender);
    void KA2Click(QObject* Sender);      // the About box
    void K6Click(QObject* Sender);       // the playlist window

    // ---- Songs and navigation.
    [[nodiscard]] bool OpenSong(const std::string& path);
    // The song the player holds: a number counting the songs opened so far (0 before the first), and its path.
    [[nodiscard]] std::uint64_t OpenedSongNumber() const { return openedSongNumber_; }
    [[nodiscard]] const std::string& OpenedSongPath() const { return openedSongPath_; }
    void ShowSongTexts();
    void K2Click(QObject* Sender);  // the open command: a song, or a list file
    void PlayListItem(EntryId entry, int mode) override;
    void SongEnded(DMPlayer* Sender);
    // The attached port's output failed: the player stopped; the controls follow and the status says so.
    void PortLost(DMPlayer* Sender);
    void NextpClick(QObject* Sender);
    void prevClick(QObject* Sender);
    void firstClick(QObject* Sender);
    void lastClick(QObject* Sender);
    void K1Click(QObject* Sender);  // single-song repeat
    void K5Click(QObject* Sender);  // multi-song repeat
    void LSBMSBcut1Click(QObject* Sender);

    // ---- Displays.
    void Timer1Timer(QObject* Sender);
    void K7Click(QObject* Sender);
    void K3Click(QObject* Sender);
    void K9Click(QObject* Sender);
    void K4Click(QObject* Sender);
    void K10Click(QObject* Sender);
    void K11Click(QObject* Sender);
    void K14Click(QObject* Sender);
    void K15Click(QObject* Sender);
    [[nodiscard]] int TimeColorRow() const;
    [[nodiscard]] int ChannelColorBase() const;

    // ---- Seeking (TForm1Seek.cpp): Ctrl+Right and Ctrl+Left move 5 s, with Shift 30 s, and the wheel over
    // the position display 5 s a notch; the desktop's media controls call the same.
    // Moves the song to `seconds` from its start (clamped to the song) while it plays or is paused, and
    // shows the new position at once. False when stopped or without a song.
    bool SeekTo(double seconds);
    // From where the song is now, forward (positive) or back.
    bool SeekBy(double seconds);
    // Where the song is, in seconds from its start: where a paused song goes on; 0 when stopped.
    [[nodiscard]] double PositionSeconds() const;
    // The loaded song's length in seconds; 0 without a song.
    [[nodiscard]] double SongLengthSeconds() const;
    // Told after every seek that moved the song, with the new position in seconds (the desktop's media
    // interface tells its listeners).
    std::function<void(double)> OnSeeked;
    QAction* SeekForward = nullptr;      // Ctrl+Right
    QAction* SeekBack = nullptr;         // Ctrl+Left
    QAction* SeekFarForward = nullptr;   // Ctrl+Shift+Right
    QAction* SeekFarBack = nullptr;      // Ctrl+Shift+Left

    // ---- PlaylistHost.
    [[nodiscard]] PlaylistModel& Playlist() override { return playlist_; }
    void ActivateMainWindow() override;
    [[nodiscard]] std::string RecentListPath() const override { return recentListPath_; }
    [[nodiscard]] std::string LastTitle() const override { return lastTitle_; }

    // ---- Status line.
    void SetStatusText(const QString& text);
    [[nodiscard]] QString StatusText() const;

    // ---- State.
    std::unique_ptr<DMPlayer> Player;
    // The other two forms, set by the program entry once they exist.
    TAboutBox* AboutBox = nullptr;
    PlaylistWindow* Form3 = nullptr;
    // The converter library whose presence offers RCP files in the open dialog.
    std::string ConverterLibrary;
    std::unique_ptr<vcl::FileDialogOptions> OpenDialog1;
    // The volume keys and wheel, and the volume the player sends; a child of this window.
    VolumeControl* Volume = nullptr;

    // ---- Components.
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Panel1 = nullptr;
    vcl::ImageControl* pa = nullptr;
    QFrame* Panel2 = nullptr;
    vcl::ImageControl* Image1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QToolButton* Button1 = nullptr;
    QToolButton* Button3 = nullptr;
    QToolButton* Button2 = nullptr;
    QToolButton* first = nullptr;
    QToolButton* prev = nullptr;
    QToolButton* Nextp = nullptr;
    QToolButton* last = nullptr;
    QStatusBar* Bar = nullptr;
    vcl::ImageControl* barbar = nullptr;
    vcl::ImageControl* Image2 = nullptr;
    vcl::ImageControl* Image3 = nullptr;
    QTimer* Timer1 = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* KF1 = nullptr;
    QAction* K2 = nullptr;
    QAction* N3 = nullptr;
    QAction* KP1 = nullptr;
    QAction* KS1 = nullptr;
    QAction* KN1 = nullptr;
    QAction* K17 = nullptr;
    QAction* K16 = nullptr;
    QAction* K18 = nullptr;
    QAction* K19 = nullptr;
    QAction* N4 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Show1 = nullptr;
    QAction* K6 = nullptr;
    QAction* K7 = nullptr;
    QMenu* K8 = nullptr;
    QAction* K3 = nullptr;
    QAction* K9 = nullptr;
    QAction* K4 = nullptr;
    QMenu* K12 = nullptr;
    QAction* K10 = nullptr;
    QAction* K11 = nullptr;
    QMenu* K13 = nullptr;
    QAction* K14 = nullptr;
    QAction* K15 = nullptr;
    QMenu* KO1 = nullptr;
    QAction* LSBMSBcut1 = nullptr;
    QAction* K5 = nullptr;
    QAction* K1 = nullptr;
    QMenu* KD1 = nullptr;
    QMenu* KA1 = nullptr;
    QAction* KA2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Song files dropped on the window join the playlist; the first of them is played.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks the window system to move the window with the mouse; false when it cannot.
    virtual bool StartSystemMove();

private:
    // Tells the user once when a settings file was put aside for a fresh one.  [main]
    void ShowSettingsNotice();
    friend class BusyScope;
    void leaveBusy();
    void buildLayout();
    void buildMenus();
    // The seek keys, and the wheel and tooltip of the position display.
    void buildSeekControls();
    // Image1 shows the player's position now, also while paused.
    void showPositionNow();
    void fillPortMenu();
    // The Port menu again from the ports that exist now.
    void refillPortMenu();
    // After a Play: a lost port that could not be opened again says so in place of the stopped text.
    void showPortTrouble();
    void repaintNow();
    void showLoadFailure();
    void setSongLabel(QLabel* label, const std::string& text);
    // Lets the application handle messages until ms milliseconds have passed since start (tick count,
    // unsigned difference). False when the application is terminating.
    [[nodiscard]] bool waitSince(unsigned start, unsigned ms);
    void setSingleRepeatFromK1();
    [[nodiscard]] int playerState() const;

    // The playlist and its current entry; the playlist window, which follows it, goes before this window.
    PlaylistModel playlist_;
    std::unique_ptr<ActivityDisplay> display_;
    std::string recentListPath_;
    std::string lastTitle_;
    std::uint64_t openedSongNumber_ = 0;
    std::string openedSongPath_;
    bool closed_ = false;
    // Handlers on the stack that let the application process messages; the player is destroyed only
    // when there are none (destroyPending_ until then).
    int busy_ = 0;
    bool destroyPending_ = false;
    // Dragging by hand where the window system offers no move.
    bool dragging_ = false;
    QPoint dragOffset_;
};
