#include "app/TForm1.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <array>
#include <cstdint>
#include <optional>

#include "app/ControlStates.h"
#include "app/FileKinds.h"
#include "app/Glyphs.h"
#include "app/SettingsCodes.h"
#include "app/SongTextCut.h"
#include "app/TAboutBox.h"
#include "app/VolumeControl.h"
#include "app/WindowState.h"
#include "engine/DMPlayer.h"
#include "monitor/display/ActivityDisplay.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/ImageControl.h"
#include "platform/vcl/Settings.h"
#include "platform/vcl/TextCodec.h"
#include "platform/win32/Win32.h"
#include "playlist/DroppedFiles.h"
#include "playlist/NavigationChoice.h"
#include "playlist/PlaylistWindow.h"
#include "playlist/SongTextDisplay.h"
#include "playlist/TForm3.h"
#include "songtext/RCPCV.h"

namespace {

const char* const LoadFailedText = QT_TRANSLATE_NOOP("TForm1", "ファイルのロードに失敗しました。");
const char* const LoadFailedCaption = "QuorvaneDeck";
const char* const StopPlayerText = "Please Stop Player";
const char* const OpenFileText = "Open File....";
const char* const PortLostText = "Port Lost. Press Play to Reconnect...";
const char* const PortNotAvailableText = "Port not Available. Press Play to Retry...";

// What a display tick reads of the player.
class PlayerDisplaySource final : public DisplaySource {
public:
    explicit PlayerDisplaySource(DMPlayer& player) : player_(player) {}
    [[nodiscard]] int PlayerState() const override { return player_.PlayerState; }
    [[nodiscard]] std::int32_t SegmentLength() const override { return player_.SegmentLength; }
    bool GetPlayPosition(std::int32_t& musicTime, std::int64_t& refTime) override {
        dmusic::MUSIC_TIME mt = 0;
        dmusic::REFERENCE_TIME rt = 0;
        const bool ok = player_.GetPlayPosition(mt, rt);
        musicTime = mt;
        refTime = rt;
        return ok;
    }
    void GetChannelLevels(std::int32_t* values, unsigned count) override { player_.GetChannelLevels(values, count); }
    void SetChannelLevels(const std::int32_t* values, unsigned count) override {
        player_.SetChannelLevels(values, count);
    }

private:
    DMPlayer& player_;
};

QFont formFont() {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    return font;
}

// A menu item shows '&' as an accelerator mark; a port's own '&' must show as itself.
QString menuCaption(const std::string& bytes) { return vcl::DecodePath(bytes).replace(QLatin1Char('&'), QStringLiteral("&&")); }

void setBlack(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QAction* item(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {}) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

QAction* checkItem(QMenu* menu, const char* name, const QString& caption, bool ticked) {
    QAction* a = item(menu, name, caption);
    a->setCheckable(true);
    a->setChecked(ticked);
    return a;
}

QAction* radioItem(QMenu* menu, QActionGroup* group, const char* name, const QString& caption, bool ticked) {
    QAction* a = checkItem(menu, name, caption, ticked);
    group->addAction(a);
    return a;
}

QMenu* submenu(QWidget* parent, const char* name, const QString& caption) {
    auto* m = new QMenu(caption, parent);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

}  // namespace

// Marks a handler that may let the application process messages (and so let the window close) while it
// runs: the player is then destroyed only once no such handler is on the stack any more.
class BusyScope {
public:
    explicit BusyScope(TForm1& form) : form_(form) { ++form_.busy_; }
    ~BusyScope() { form_.leaveBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    TForm1& form_;
};

TForm1::TForm1(QWidget* owner) : QMainWindow(owner) {
    // The form from its layout, before anything that fills it.
    buildLayout();
    buildMenus();
    buildSeekControls();
    // Not resizable: the window keeps the size of its menu bar and client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    OpenDialog1 = std::make_unique<vcl::FileDialogOptions>();
    OpenDialog1->hideReadOnly = true;
    OpenDialog1->fileMustExist = true;
    OpenDialog1->filterIndex = 1;
    ConverterLibrary = RCPCV::LibraryFileName();

    // The first entry is the current one; the player starts the engine and attaches the last output port.
    playlist_.CurrentIndex = 0;
    Player = std::make_unique<DMPlayer>();

    // The Port menu lists the player's ports, so it comes after the player: one item per output port in
    // port order, with the attached port's name ticked.
    fillPortMenu();
    Volume = new VolumeControl(*this);

    // The end of a song, raised on the main thread. An error escaping it is shown here rather than
    // travelling through the player's message handling.
    Player->OnSongEnd = [this](DMPlayer* sender) { vcl::Application::Guard([this, sender] { SongEnded(sender); }); };
    Player->OnPortLost = [this](DMPlayer* sender) { vcl::Application::Guard([this, sender] { PortLost(sender); }); };

    // The controls follow the player's state; the start-up text then replaces the one UpdateControls set.
    UpdateControls();
    SetStatusText(QString::fromUtf8(StartupStatusText(Player->Initialized, Player->SelectedPort)));

    Timer1->start();
    setAcceptDrops(true);
}

TForm1::~TForm1() {
    if (Timer1) Timer1->stop();
    Player.reset();
}

// ---------------------------------------------------------------------------------------------------
// Layout

void TForm1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvane for DirectMusic"));
    // A single fixed border with the system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    setFont(formFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(412, 111);
    setCentralWidget(client);

    const auto label = [client](const char* name, const QString& caption, int left, int top, int width) {
        auto* l = new QLabel(caption, client);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(left, top, width, 12);
        return l;
    };
    Label3 = label("Label3", tr("タイトル"), 6, 13, 39);
    Label4 = label("Label4", QString(), 80, 13, 4);
    Label1 = label("Label1", tr("著作権情報"), 6, 33, 60);
    Label2 = label("Label2", QString(), 80, 33, 320);

    Panel1 = new QLabel(QStringLiteral("Panel1"), client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(6, 54, 163, 38);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    setBlack(Panel1);
    pa = new vcl::ImageControl(Panel1);
    pa->setObjectName(QStringLiteral("pa"));
    pa->setGeometry(8, 2, 145, 35);

    Panel2 = new QFrame(client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(176, 54, 124, 19);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setBlack(Panel2);
    Image1 = new vcl::ImageControl(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 2, 120, 15);

    // The push buttons' font is 12 pixels from top to bottom of the cell; the face has no internal
    // leading, so that is the window's own 12-pixel font.
    const auto button = [client](const char* name, const QString& caption, const QString& hint, int left) {
        auto* b = new QPushButton(caption, client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 58, 44, 15);
        b->setFont(formFont());
        b->setToolTip(hint);
        return b;
    };
    Button4 = button("Button4", QStringLiteral("Open"), QStringLiteral("Open File"), 309);
    Button5 = button("Button5", QStringLiteral("Exit"), tr("終了"), 360);

    const auto speedButton = [client](const char* name, Glyph glyph, const QString& hint, int left) {
        auto* b = new QToolButton(client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 77, 28, 15);
        b->setIcon(GlyphIcon(glyph));
        b->setIconSize(QSize(15, 9));
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);  // a speed button never takes the focus
        return b;
    };
    Button1 = speedButton("Button1", Glyph::Play, QStringLiteral("Play"), 176);
    Button3 = speedButton("Button3", Glyph::Stop, QStringLiteral("Stop"), 209);
    Button2 = speedButton("Button2", Glyph::Pause, QStringLiteral("Pause"), 243);
    first = speedButton("first", Glyph::First, tr("最初の曲"), 276);
    prev = speedButton("prev", Glyph::Prev, tr("前の曲"), 309);
    Nextp = speedButton("Nextp", Glyph::Next, tr("次の曲"), 343);
    last = speedButton("last", Glyph::Last, tr("最後の曲"), 376);

    Bar = new QStatusBar(client);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setGeometry(0, 92, 412, 19);
    Bar->setSizeGripEnabled(false);
    Bar->showMessage(QStringLiteral("Wait a moment..."));

    const auto hiddenImage = [client](const char* name, int left, int top, int width, int height) {
        auto* image = new vcl::ImageControl(client);
        image->setObjectName(QString::fromLatin1(name));
        image->setGeometry(left, top, width, height);
        image->hide();
        return image;
    };
    barbar = hiddenImage("barbar", 324, 40, 32, 40);
    Image2 = hiddenImage("Image2", 360, 40, 150, 30);
    Image3 = hiddenImage("Image3", 224, 16, 120, 30);

    // A tick that finds the song past its end has the player handle its end-of-song message there and
    // then, as the watcher would: the tick goes on only after the player has answered.
    const auto pastTheEnd = [this] { vcl::SendMessageA(Player->Handle(), WM_SEGMENT_NOTIFICATION, 0, 0); };
    display_ = std::make_unique<ActivityDisplay>(DisplayImages{pa, Image1, barbar, Image2, Image3}, pastTheEnd);
    display_->MakePictures();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    QObject::connect(Timer1, &QTimer::timeout, this,
                     [this] { vcl::Application::Guard([this] { Timer1Timer(Timer1); }); });

    const auto onClicked = [this](QAbstractButton* b, void (TForm1::*handler)(QObject*)) {
        QObject::connect(b, &QAbstractButton::clicked, this,
                         [this, b, handler] { vcl::Application::Guard([this, b, handler] { (this->*handler)(b); }); });
    };
    onClicked(Button4, &TForm1::K2Click);
    onClicked(Button5, &TForm1::Exit1Click);
    onClicked(Button1, &TForm1::Button1Click);
    onClicked(Button3, &TForm1::Button3Click);
    onClicked(Button2, &TForm1::Button2Click);
    onClicked(first, &TForm1::firstClick);
    onClicked(prev, &TForm1::prevClick);
    onClicked(Nextp, &TForm1::NextpClick);
    onClicked(last, &TForm1::lastClick);

    // The window moves when dragged by these (and by the form itself). Label3 and Panel2 have no part in
    // it: their presses stop there instead of reaching the form.
    for (QWidget* w : std::initializer_list<QWidget*>{client, Label1, Label2, Label4, Bar, Panel1, pa, Image1}) {
        w->installEventFilter(this);
    }
    Label3->setAttribute(Qt::WA_NoMousePropagation);
    Panel2->setAttribute(Qt::WA_NoMousePropagation);
}

void TForm1::buildMenus() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    // Menu items tick themselves only through their handlers, as the class library's items do: Qt's own
    // toggle of a check item is undone before the handler sees the item. A radio item always ends ticked,
    // which is what each radio handler does too.
    const auto onClick = [this](QAction* a, void (TForm1::*handler)(QObject*)) {
        QObject::connect(a, &QAction::triggered, this, [this, a, handler] {
            if (a->isCheckable() && a->actionGroup() == nullptr) a->setChecked(!a->isChecked());
            vcl::Application::Guard([this, a, handler] { (this->*handler)(a); });
        });
    };

    KF1 = submenu(this, "KF1", tr("ファイル(&F)"));
    MainMenu1->addMenu(KF1);
    K2 = item(KF1, "K2", tr("開く (&O)"), QKeySequence(Qt::CTRL | Qt::Key_O));
    N3 = KF1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    KP1 = item(KF1, "KP1", tr("再生      (&R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    KS1 = item(KF1, "KS1", tr("停止      (&S)"), QKeySequence(Qt::CTRL | Qt::Key_S));
    KN1 = item(KF1, "KN1", tr("一時停止(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P));
    K17 = item(KF1, "K17", tr("前の曲　　←"));
    K16 = item(KF1, "K16", tr("次の曲　　→"));
    K18 = item(KF1, "K18", tr("最初の曲"));
    K19 = item(KF1, "K19", tr("最後の曲"));
    N4 = KF1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    Exit1 = item(KF1, "Exit1", tr("終了(&X)"));
    onClick(K2, &TForm1::K2Click);
    onClick(KP1, &TForm1::Button1Click);
    onClick(KS1, &TForm1::Button3Click);
    onClick(KN1, &TForm1::Button2Click);
    onClick(K17, &TForm1::prevClick);
    onClick(K16, &TForm1::NextpClick);
    onClick(K18, &TForm1::firstClick);
    onClick(K19, &TForm1::lastClick);
    onClick(Exit1, &TForm1::Exit1Click);

    Show1 = submenu(this, "Show1", tr("表示(&V)"));
    MainMenu1->addMenu(Show1);
    K6 = item(Show1, "K6", tr("ファイルリスト表示"), QKeySequence(Qt::Key_F7));
    K7 = checkItem(Show1, "K7", tr("再生位置表示"), false);
    K8 = submenu(this, "K8", tr("チャンネル表示"));
    Show1->addMenu(K8);
    auto* channelModes = new QActionGroup(this);
    K3 = radioItem(K8, channelModes, "K3", tr("ノーマル"), true);
    K9 = radioItem(K8, channelModes, "K9", tr("バー表示のみ"), false);
    K4 = radioItem(K8, channelModes, "K4", tr("線表示のみ"), false);
    K12 = submenu(this, "K12", tr("カラー(再生位置)"));
    Show1->addMenu(K12);
    auto* timeColors = new QActionGroup(this);
    K10 = radioItem(K12, timeColors, "K10", tr("カラー１"), true);
    K11 = radioItem(K12, timeColors, "K11", tr("カラー２"), false);
    K13 = submenu(this, "K13", tr("カラー(チャンネル)"));
    Show1->addMenu(K13);
    auto* channelColors = new QActionGroup(this);
    K14 = radioItem(K13, channelColors, "K14", tr("カラー１"), true);
    K15 = radioItem(K13, channelColors, "K15", tr("カラー２"), false);
    onClick(K6, &TForm1::K6Click);
    onClick(K7, &TForm1::K7Click);
    onClick(K3, &TForm1::K3Click);
    onClick(K9, &TForm1::K9Click);
    onClick(K4, &TForm1::K4Click);
    onClick(K10, &TForm1::K10Click);
    onClick(K11, &TForm1::K11Click);
    onClick(K14, &TForm1::K14Click);
    onClick(K15, &TForm1::K15Click);

    KO1 = submenu(this, "KO1", tr("オプション(&O)"));
    MainMenu1->addMenu(KO1);
    LSBMSBcut1 = checkItem(KO1, "LSBMSBcut1", tr("LSB MSB cut　　　　 　（読み込み時）"), true);
    K5 = checkItem(KO1, "K5", tr("複数リピート再生"), false);
    K1 = checkItem(KO1, "K1", tr("単曲リピート再生"), false);
    onClick(LSBMSBcut1, &TForm1::LSBMSBcut1Click);
    onClick(K5, &TForm1::K5Click);
    onClick(K1, &TForm1::K1Click);

    KD1 = submenu(this, "KD1", tr("ポート(&D)"));
    MainMenu1->addMenu(KD1);
    // Opening the Port menu is a click on its title, which shares the items' handler and changes nothing.
    QObject::connect(KD1, &QMenu::aboutToShow, this, [this] {
        vcl::Application::Guard([this] {
            refillPortMenu();
            KD1Click(KD1->menuAction());
        });
    });

    KA1 = submenu(this, "KA1", tr("ヘルプ(&H)"));
    MainMenu1->addMenu(KA1);
    KA2 = item(KA1, "KA2", tr("バージョン情報(&A)"));
    onClick(KA2, &TForm1::KA2Click);
}

void TForm1::fillPortMenu() {
    for (int i = 0; i < Player->PortCount; ++i) {
        const std::string name = Player->GetPortName(i);
        auto* port = new QAction(menuCaption(name), this);
        port->setCheckable(true);
        port->setData(QByteArray::fromStdString(name));
        QObject::connect(port, &QAction::triggered, this, [this, port] {
            port->setChecked(!port->isChecked());
            vcl::Application::Guard([this, port] { KD1Click(port); });
        });
        KD1->addAction(port);
    }
    const QList<QAction*> ports = KD1->actions();
    if (!ports.isEmpty() && Player->SelectedPort < ports.size()) {
        const QByteArray selected = QByteArray::fromStdString(Player->GetPortName(Player->SelectedPort));
        for (QAction* port : ports) {
            if (port->data().toByteArray() == selected) port->setChecked(true);
        }
    }
}

void TForm1::refillPortMenu() {
    if (!Player) return;
    Player->RefreshPorts();
    for (QAction* port : KD1->actions()) {
        KD1->removeAction(port);
        port->deleteLater();
    }
    fillPortMenu();
    // The tick follows the port the player reports, whatever the names.
    const QList<QAction*> ports = KD1->actions();
    for (QAction* p : ports) p->setChecked(false);
    if (Player->SelectedPort >= 0 && Player->SelectedPort < ports.size()) ports[Player->SelectedPort]->setChecked(true);
}

// ---------------------------------------------------------------------------------------------------
// Creation and closing

void TForm1::FormCreate() {
    // RCP-family files are offered only when the converter library can be loaded.
    bool converterPresent = false;
    if (win32::HMODULE library = win32::LoadLibraryA(ConverterLibrary.c_str())) {
        win32::FreeLibrary(library);
        converterPresent = true;
    }
    OpenDialog1->filter = OpenDialogFilter(converterPresent);

    // The digit cells, the navigation shortcuts, then the clock at 00:00:00, which is copied from the
    // digit cells.
    display_->FillDigitCells();
    K16->setShortcut(QKeySequence(Qt::Key_Right));
    K17->setShortcut(QKeySequence(Qt::Key_Left));
    K18->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    K19->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    display_->DrawZeroClock();

    // The settings are read in their order and the access is released before any of them is applied.
    // A value that cannot be read stops the reading; the ones not read keep their defaults and start-up
    // goes on, the error shown once the window is set up.
    StoredSettings values;
    std::optional<std::string> readError;
    try {
        vcl::RegistrySettings registry;
        ReadStoredSettings(registry, values);
    } catch (const vcl::Exception& error) {
        readError = error.what();
    }
    LSBMSBcut1->setChecked(values.msmb);
    K7->setChecked(values.clBar);
    lastTitle_ = values.lastTitle;

    // Repeat mode (and the player's flag), channel display and its timer, the two colours.
    if (const auto repeat = RepeatTicksFromCode(values.playerMode)) {
        K1->setChecked(repeat->single);
        K5->setChecked(repeat->multi);
    }
    setSingleRepeatFromK1();
    const ChannelBarsMode mode = ChannelBarsModeFromCode(values.channelBars);
    (mode == ChannelBarsMode::BarsOnly ? K9 : mode == ChannelBarsMode::LinesOnly ? K4 : K3)->setChecked(true);
    Timer1->setInterval(TimerIntervalFor(mode));
    display_->ChannelColorBase = ChannelColorBaseFromCode(values.channelColor);
    (display_->ChannelColorBase == 10 ? K15 : K14)->setChecked(true);
    display_->TimeColorRow = TimeColorRowFromCode(values.timeColor);
    (display_->TimeColorRow == 1 ? K11 : K10)->setChecked(true);

    // The last list file, when it still exists.
    recentListPath_ = win32::FileExists(values.recentLists) ? values.recentLists : std::string();

    // The volume is a value of its own, read after the seven and apart from them.
    Volume->Restore(ReadVolumeSetting());

    if (readError) vcl::GetDialogs().ShowError(*readError);
    ShowSettingsNotice();
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) {
    if (playerState() == PlayerStatePlaying) {
        vcl::GetDialogs().MessageDlg(StopPlayerText, vcl::MsgDlgType::Warning, vcl::mbOK);
        CanClose = false;
        return;
    }
    // The timer reads the player: it stops first.
    Timer1->stop();
    if (busy_ == 0) {
        Player.reset();
    } else {
        // A handler that let the application process messages is still on the stack (and may be inside
        // the player's own message handling): the player goes once it has returned.
        destroyPending_ = true;
    }
    CanClose = true;
}

void TForm1::FormClose(QObject*) {
    // The codes of the ticks, and the title of the selected playlist entry.
    StoredSettings values;
    values.msmb = LSBMSBcut1->isChecked();
    values.clBar = K7->isChecked();
    values.channelBars = ChannelBarsCode(K3->isChecked(), K9->isChecked(), K4->isChecked());
    values.channelColor = display_->ChannelColorBase;
    values.timeColor = display_->TimeColorRow;
    values.lastTitle = settings::NoTitle;
    if (Form3 != nullptr) {
        if (const auto selected = Form3->FirstSelected(); selected && *selected < playlist_.Count()) {
            values.lastTitle = playlist_.At(*selected).title;
        }
    }
    values.playerMode = PlayerModeCode(K1->isChecked(), K5->isChecked());

    // Written in their order; a failing write stops the writing, and closing goes on.
    try {
        vcl::RegistrySettings registry;
        WriteStoredSettings(registry, values);
        // The values of the additions follow the seven.
        WriteVolumeSetting(registry, Volume->Percent());
        WriteWindowState(registry, CaptureWindowState(*this, dynamic_cast<const TForm3*>(Form3)));
    } catch (const vcl::Exception& error) {
        vcl::GetDialogs().ShowError(error.what());
    }
    ShowSettingsNotice();
}

void TForm1::ShowSettingsNotice() {
    // A settings file that had to be put aside is told once, when it happened (start-up or exit).
    if (const std::string notice = vcl::TakeSettingsNotice(); !notice.empty()) {
        vcl::GetDialogs().MessageDlg(notice, vcl::MsgDlgType::Warning, vcl::mbOK);
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (Form3 != nullptr && !DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    auto paths = DroppedFiles(event->mimeData());
    if (Form3 == nullptr || paths.empty()) return;
    event->acceptProposedAction();
    // Playing waits while handling messages; that must not happen inside the drop itself.
    QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
        if (Form3 != nullptr) vcl::Application::Guard([&] { Form3->AddSongs(paths, true); });
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    bool canClose = true;
    vcl::Application::Guard([this, &canClose] { FormCloseQuery(this, canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    closed_ = true;
    vcl::Application::Guard([this] { FormClose(this); });
    event->accept();
    // Closing the main window ends the program.
    vcl::Application::Terminate();
}

void TForm1::leaveBusy() {
    if (--busy_ == 0 && destroyPending_) {
        // Still possibly inside the player's own message handling: let go of it from the message loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (busy_ == 0 && destroyPending_) {
                    destroyPending_ = false;
                    Player.reset();
                }
            },
            Qt::QueuedConnection);
    }
}

void TForm1::FormActivate(QObject*) {
    // Only an 8-bit screen needs a palette. Qt maps the pictures' colours to such a screen's colour
    // table itself whenever it draws them, so there is no palette of the program's own to realise.
    if (!ScreenIs8Bit()) return;
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        vcl::Application::Guard([this] { FormActivate(this); });
    }
}

void TForm1::FormMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
    if (Button != Qt::LeftButton) return;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (StartSystemMove()) return;
    // No move offered by the window system (an X server without a window manager): follow the mouse here.
    dragging_ = true;
    dragOffset_ = QCursor::pos() - pos();
}

bool TForm1::StartSystemMove() {
    QWindow* window = windowHandle();
    return window != nullptr && window->startSystemMove();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            vcl::Application::Guard([&] { FormMouseDown(watched, mouse->button(), mouse->modifiers(), at.x(), at.y()); });
            // Handled here: the press does not travel on to the parent, which would start a second move.
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                move(QCursor::pos() - dragOffset_);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                return true;
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------
// Controls and transport

int TForm1::playerState() const { return Player ? Player->PlayerState : PlayerStateNotStarted; }

void TForm1::SetStatusText(const QString& text) { Bar->showMessage(text); }

QString TForm1::StatusText() const { return Bar->currentMessage(); }

void TForm1::repaintNow() { repaint(); }

void TForm1::UpdateControls() {
    if (!Player) return;
    const auto states = ControlStatesFor(Player->PlayerState, Player->SongLoaded);
    if (!states) return;  // the engine never started: the controls stay as they are
    KD1->menuAction()->setEnabled(states->portMenu);
    KS1->setEnabled(states->stop);
    Button3->setEnabled(states->stop);
    KN1->setEnabled(states->pause);
    Button2->setEnabled(states->pause);
    KP1->setEnabled(states->play);
    Button1->setEnabled(states->play);
    SetStatusText(QString::fromUtf8(states->status));
}

void TForm1::Button1Click(QObject*) {
    if (!Player) return;
    Player->Play();
    UpdateControls();
    showPortTrouble();
}

void TForm1::showPortTrouble() {
    if (Player && Player->PortLost && Player->PlayerState == PlayerStateStopped) {
        SetStatusText(QString::fromUtf8(PortNotAvailableText));
    }
}

void TForm1::PortLost(DMPlayer*) {
    if (!Player) return;
    // The activity display empties, as at a song's end.
    const std::array<std::int32_t, 16> zeros{};
    Player->SetChannelLevels(zeros.data(), 16);
    UpdateControls();
    SetStatusText(QString::fromUtf8(PortLostText));
}

void TForm1::Button2Click(QObject*) {
    if (!Player) return;
    Player->Pause();
    UpdateControls();
}

void TForm1::Button3Click(QObject*) {
    if (!Player) return;
    Player->Stop();
    UpdateControls();
}

void TForm1::KD1Click(QObject* Sender) {
    auto* port = qobject_cast<QAction*>(Sender);
    if (port == nullptr || port == KD1->menuAction() || !Player) return;
    const QList<QAction*> ports = KD1->actions();
    const auto index = static_cast<int>(ports.indexOf(port));
    if (index < 0) return;

    SetStatusText(QStringLiteral("Change Port ..."));
    repaintNow();
    const bool changed = Player->SelectPort(index);
    SetStatusText(changed ? QStringLiteral("Change Port ...OK") : QStringLiteral("Failed Change Port."));

    // The tick follows the port the player reports, whatever the names.
    for (QAction* p : ports) p->setChecked(false);
    if (Player->SelectedPort >= 0 && Player->SelectedPort < ports.size()) ports[Player->SelectedPort]->setChecked(true);
}

void TForm1::Exit1Click(QObject*) {
    if (playerState() == PlayerStatePlaying) {
        vcl::GetDialogs().MessageDlg(StopPlayerText, vcl::MsgDlgType::Warning, vcl::mbOK);
        return;
    }
    Timer1->stop();
    close();
}

void TForm1::KA2Click(QObject*) {
    if (AboutBox) AboutBox->exec();
}

void TForm1::K6Click(QObject*) {
    if (!Form3) return;
    Form3->ShowWindow();
}

void TForm1::ActivateMainWindow() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------------
// Songs and navigation

bool TForm1::OpenSong(const std::string& path) {
    if (!Player) return false;
    if (!Player->OpenFile(path, LSBMSBcut1->isChecked())) return false;
    ++openedSongNumber_;
    openedSongPath_ = path;
    return true;
}

void TForm1::setSongLabel(QLabel* label, const std::string& text) {
    const vcl::SongTextEncoding encoding = vcl::SongTextEncodingOf(text);
    const SongTextCut cut = CutSongText(text, encoding);
    label->setText(DisplaySongText(cut.caption, encoding));
    label->setToolTip(cut.hint.empty() ? QString() : DisplaySongText(cut.hint, encoding));
}

void TForm1::ShowSongTexts() {
    if (!Player) return;
    setSongLabel(Label4, Player->Title);
    Label4->adjustSize();  // the title label sizes to its text
    setSongLabel(Label2, Player->Copyright);
}

void TForm1::showLoadFailure() {
    vcl::GetDialogs().MessageBox(tr(LoadFailedText).toStdString(), LoadFailedCaption);
    Label4->setText(QStringLiteral("  "));
    Label4->setToolTip(QString());
    Label4->adjustSize();
    Label2->setText(QStringLiteral("  "));
}

void TForm1::K2Click(QObject*) {
    // One file from the open dialog; a cancelled dialog changes nothing.
    const auto chosen = vcl::GetDialogs().OpenFiles(*OpenDialog1);
    if (!chosen || chosen->empty()) return;
    const std::string& path = chosen->front();

    // A list file goes to the playlist; nothing is opened or played.
    if (IsListFile(path)) {
        {
            vcl::RegistrySettings registry;
            registry.WriteString(settings::RecentLists, path);
        }
        if (Form3) Form3->LoadListFile(path);
        return;
    }

    // A song: the player stops, and the window shows that a file is opening before the load starts.
    if (!Player) return;
    Player->Stop();
    UpdateControls();
    SetStatusText(QString::fromUtf8(OpenFileText));
    repaintNow();
    if (OpenSong(path)) {
        // A new entry at the end becomes the current one; the song is not started.
        if (const auto index = playlist_.IndexOf(playlist_.Append(Player->Title, path))) {
            playlist_.CurrentIndex = *index;
            if (Form3) Form3->SelectOnly(*index);
        }
        ShowSongTexts();
    } else {
        // A failed load says so and blanks the song texts.
        showLoadFailure();
    }
    // Either way the controls follow the player's state.
    UpdateControls();
}

bool TForm1::waitSince(unsigned start, unsigned ms) {
    while (win32::GetTickCount() - start < ms) {
        vcl::Application::ProcessMessages();
        if (vcl::Application::Terminated()) return false;
        win32::Sleep(1);
    }
    return true;
}

void TForm1::PlayListItem(EntryId entry, int mode) {
    // Nothing to play without entries or a player.
    if (playlist_.Count() == 0 || !Player) return;
    const BusyScope busy(*this);

    // Stop, and wait for the stopped state. An engine that never started never reaches it: the wait
    // gives up at once when the player is not initialised.
    Player->Stop();
    while (Player->PlayerState != PlayerStateStopped && Player->Initialized) {
        vcl::Application::ProcessMessages();
        if (vcl::Application::Terminated()) return;
        win32::Sleep(1);
    }

    // The window shows that a file is opening before the entry is chosen and loaded.
    SetStatusText(QString::fromUtf8(OpenFileText));
    repaintNow();

    // The entry passed in (where it stands after the wait), or the one the navigation mode picks from
    // the current one; with none to go to (the playlist may have been emptied during the wait), only the
    // controls are brought up to date.
    const auto index = playlist_.Choose(mode, entry);
    if (!index) {
        UpdateControls();
        return;
    }
    playlist_.CurrentIndex = *index;
    const std::string path = playlist_.At(*index).path;

    // The chosen entry becomes the only selected one, focused and in view.
    if (Form3) Form3->MarkCurrent(*index);

    // A failed load says so and leaves the song unplayed.
    if (!OpenSong(path)) {
        showLoadFailure();
        UpdateControls();
        return;
    }

    // A second with the texts shown before the song starts.
    ShowSongTexts();
    if (!waitSince(win32::GetTickCount(), 1000) || !Player) return;
    if (PlaysAfterLoading(mode)) Player->Play();
    UpdateControls();
    showPortTrouble();
}

void TForm1::SongEnded(DMPlayer*) {
    if (!Player) return;
    const BusyScope busy(*this);
    // The activity display empties.
    const std::array<std::int32_t, 16> zeros{};
    Player->SetChannelLevels(zeros.data(), 16);

    // Multi-song repeat, unless single-song repeat is on, goes on with the next entry two seconds later.
    const unsigned start = win32::GetTickCount();
    if (K5->isChecked()) {
        bool singleRepeat = false;
        {
            const win32::CriticalSectionLock lock(Player->Lock);
            singleRepeat = Player->SingleRepeat;
        }
        if (!singleRepeat) {
            if (!waitSince(start, 2000)) return;
            PlayListItem(NoEntry, NavNext);
        }
    }
    // The controls follow the player's state.
    UpdateControls();
}

void TForm1::NextpClick(QObject*) { PlayListItem(NoEntry, NavNext); }
void TForm1::prevClick(QObject*) { PlayListItem(NoEntry, NavPrev); }
void TForm1::firstClick(QObject*) { PlayListItem(NoEntry, NavFirst); }
void TForm1::lastClick(QObject*) { PlayListItem(NoEntry, NavLast); }

void TForm1::setSingleRepeatFromK1() {
    if (!Player) return;
    const win32::CriticalSectionLock lock(Player->Lock);
    Player->SingleRepeat = K1->isChecked();
}

void TForm1::K1Click(QObject*) {
    // At most one repeat mode is on: single-song repeat turns multi-song repeat off.
    if (K5->isChecked() && !K1->isChecked()) {
        K1->setChecked(true);
        K5->setChecked(false);
    } else {
        K1->setChecked(!K1->isChecked());
    }
    setSingleRepeatFromK1();
}

void TForm1::K5Click(QObject*) {
    if (K5->isChecked()) {
        K5->setChecked(false);
    } else {
        K5->setChecked(true);
        if (K1->isChecked()) K1->setChecked(false);
    }
    setSingleRepeatFromK1();
}

// The option is read at each load, so a change shows from the next song on.
void TForm1::LSBMSBcut1Click(QObject*) { LSBMSBcut1->setChecked(!LSBMSBcut1->isChecked()); }

// ---------------------------------------------------------------------------------------------------
// Displays

void TForm1::Timer1Timer(QObject*) {
    if (!Player || !Timer1->isActive()) return;
    const BusyScope busy(*this);
    const ChannelMode mode = K9->isChecked()   ? ChannelMode::BarsOnly
                             : K4->isChecked() ? ChannelMode::LinesOnly
                                               : ChannelMode::Normal;
    PlayerDisplaySource source(*Player);
    display_->Tick(source, K7->isChecked(), mode);
}

void TForm1::K7Click(QObject*) {
    K7->setChecked(!K7->isChecked());
    // Back to the clock: the face and 00:00:00 at once. The bar shows from the next tick.
    if (!K7->isChecked()) display_->ShowClockFace();
}

void TForm1::K3Click(QObject*) {
    K3->setChecked(true);
    Timer1->setInterval(50);
}

void TForm1::K9Click(QObject*) {
    K9->setChecked(true);
    Timer1->setInterval(100);
}

void TForm1::K4Click(QObject*) {
    K4->setChecked(true);
    Timer1->setInterval(50);
}

void TForm1::K10Click(QObject*) {
    K10->setChecked(true);
    display_->TimeColorRow = 0;
}

void TForm1::K11Click(QObject*) {
    K11->setChecked(true);
    display_->TimeColorRow = 1;
}

void TForm1::K14Click(QObject*) {
    K14->setChecked(true);
    display_->ChannelColorBase = 0;
}

void TForm1::K15Click(QObject*) {
    K15->setChecked(true);
    display_->ChannelColorBase = 10;
}

int TForm1::TimeColorRow() const { return display_->TimeColorRow; }

int TForm1::ChannelColorBase() const { return display_->ChannelColorBase; }
