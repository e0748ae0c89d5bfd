#include "playlist/TForm3.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QElapsedTimer>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <qdrawutil.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <new>
#include <utility>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Settings.h"
#include "platform/win32/FileIntake.h"
#include "platform/win32/Win32.h"
#include "playlist/ListFile.h"
#include "playlist/DroppedFiles.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/SongClock.h"
#include "playlist/SongLengthReader.h"
#include "songtext/SMFText.h"

namespace {

// The form's face; vcl::InstallFontSubstitutes sends it to an installed Japanese gothic face where it
// is missing.
QFont FormFont(int pixelHeight) {
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    // Sized in pixels because the controls have fixed pixel positions; a point size would vary
    // with the screen's resolution setting and could outgrow them.
    font.setPixelSize(pixelHeight);
    return font;
}

constexpr int FormFontPixels = 12;

// The panel across the top: a single dark border with a raised bevel two pixels wide inside it.
class BevelPanel final : public QFrame {
public:
    // No frame style is needed, since paintEvent draws the whole border itself and does not call
    // the base class.
    explicit BevelPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::NoFrame); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        qDrawPlainRect(&painter, rect(), palette().color(QPalette::Shadow), 1);
        // Inset by one pixel on each side to leave the dark border visible: a panel of 489 by 74
        // gets a bevel of 487 by 72.
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 2);
    }
};

// The list view reports a left double click anywhere in it, on an entry or beside them, after the click
// has updated the selection.
//
// While a list file loads, messages are handled after every entry. A shown view lays out all of its
// entries again each time, which makes a long load quadratic (minutes for 10,000 entries), so during a
// load the view lays itself out at most every LayoutInterval and once at the end.
class FileListView final : public QTreeWidget {
public:
    explicit FileListView(QWidget* parent) : QTreeWidget(parent) {}
    std::function<void()> onDoubleClick;

    // Loads are counted because one can start while another is handling messages. Only the
    // outermost starts the clock, which also puts off the first layout by a full interval.
    void BeginLoad() {
        if (loads_++ == 0) sinceLayout_.start();
    }
    void EndLoad() {
        // Entries added since the last permitted layout have not been laid out yet; this request
        // covers them once the count is back to zero.
        if (--loads_ == 0) scheduleDelayedItemsLayout();
    }

    void doItemsLayout() override {
        // A layout asked for 40 ms after the previous one is put back in the queue rather than
        // dropped, so it is tried again until 100 ms have passed.
        if (loads_ > 0 && sinceLayout_.isValid() && sinceLayout_.elapsed() < LayoutInterval) {
            scheduleDelayedItemsLayout();
            return;
        }
        QTreeWidget::doItemsLayout();
        // Restarted after the layout, so the time the layout itself took does not count towards
        // the next interval.
        if (loads_ > 0) sinceLayout_.restart();
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base class goes first so that the selection is up to date when the callback looks
        // for the selected entry.
        QTreeWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }

private:
    static constexpr qint64 LayoutInterval = 100;  // ms
    int loads_ = 0;
    QElapsedTimer sinceLayout_;
};

// Keeps the list view in its load mode for a scope.
class LoadScope {
public:
    // A list of another class gives null here, and the scope then does nothing.
    explicit LoadScope(QTreeWidget* list) : list_(dynamic_cast<FileListView*>(list)) {
        if (list_ != nullptr) list_->BeginLoad();
    }
    // Ending the load in the destructor keeps the count balanced when adding an entry throws or
    // the pairing stops early.
    ~LoadScope() {
        if (list_ != nullptr) list_->EndLoad();
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;
private:
    FileListView* list_;
};

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint, QRect geometry,
                        int fontPixels) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(FormFont(fontPixels));
    if (!hint.isEmpty()) button->setToolTip(hint);
    return button;
}

std::string Translated(const char* context, const char* text) {
    return QCoreApplication::translate(context, text).toStdString();
}

const char* const ListFileFilter = QT_TRANSLATE_NOOP("TForm3", "リストファイル(*.txt)|*.txt");
const char* const StringListFailure = QT_TRANSLATE_NOOP("TForm3", "TStringListの作成に失敗しました。");

vcl::FileDialogOptions FileDialogOptions() {
    vcl::FileDialogOptions options;
    options.filter = "MIDI File (,*mid,*rmi)|*.mid;*.rmi";
    options.allowMultiSelect = true;
    options.fileMustExist = true;
    options.hideReadOnly = true;
    return options;
}

vcl::FileDialogOptions SaveDialog1Options() {
    vcl::FileDialogOptions options;
    options.filter = Translated("TForm3", ListFileFilter);
    options.defaultExt = "TXT";
    options.overwritePrompt = true;
    options.pathMustExist = true;
    options.hideReadOnly = true;
    return options;
}

vcl::FileDialogOptions LoadLOptions() {
    vcl::FileDialogOptions options;
    options.title = QCoreApplication::translate("TForm3", "リストを読みこむ").toStdString();
    options.filter = Translated("TForm3", ListFileFilter);
    options.allowMultiSelect = true;
    options.fileMustExist = true;
    options.hideReadOnly = true;
    return options;
}

void ShowStringListFailure() { vcl::GetDialogs().MessageDlg(Translated("TForm3", StringListFailure), vcl::MsgDlgType::Error, vcl::mbOK); }

// Holds a single path, so each save or load replaces the one remembered before.
void WriteRecentList(const std::string& path) {
    vcl::RegistrySettings settings;
    settings.WriteString("RecentLists", path);
}

}  // namespace

TForm3::TForm3(PlaylistHost& host, QWidget* parent) : QWidget(parent), host_(host), playlist_(host.Playlist()) {
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("演奏リスト"));
    setFont(FormFont(FormFontPixels));
    setFixedSize(489, 422);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 489, 74);

    Button1 = MakeButton(Panel1, "Button1", tr("リストに加える"), QStringLiteral("AddList"), {16, 9, 70, 20}, 8);
    Button3 = MakeButton(Panel1, "Button3", tr("演奏する"), QStringLiteral("PlayFile"), {88, 9, 70, 20}, 8);
    SaveButton = MakeButton(Panel1, "SaveButton", tr("リストを保存"), QStringLiteral("SaveList"), {160, 9, 70, 20}, 8);
    CheckBox = new QCheckBox(tr("リスト読みこみ時にクリアする"), Panel1);
    CheckBox->setObjectName(QStringLiteral("CheckBox"));
    CheckBox->setGeometry(240, 10, 161, 17);
    CheckBox->setFont(FormFont(11));
    CheckBox->setToolTip(tr("リスト読みこみ時にクリアする"));
    CheckBox->setChecked(true);
    Button2 = MakeButton(Panel1, "Button2", tr("リストから削除"), QStringLiteral("DeleteFromList"), {16, 41, 70, 20}, 8);
    Button6 = MakeButton(Panel1, "Button6", QStringLiteral("Clear"), QString(), {88, 40, 70, 20}, FormFontPixels);
    Button4 = MakeButton(Panel1, "Button4", tr("リスト読みこみ"), QStringLiteral("LoadList"), {160, 41, 70, 20}, 8);
    Button7 = MakeButton(Panel1, "Button7", tr("窓を後ろへ"), tr("メインウィンドウを前へ"), {240, 40, 75, 20}, 8);
    Button5 = MakeButton(Panel1, "Button5", QStringLiteral("Close"), QString(), {400, 40, 70, 20}, 11);

    auto* list = new FileListView(this);
    FileList = list;
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setGeometry(0, 74, 489, 348);
    // "Length" sits between the two columns of the list view's design, so that "FileName" still fills
    // the rest of the width.
    FileList->setColumnCount(3);
    FileList->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Length"), QStringLiteral("FileName")});
    FileList->setRootIsDecorated(false);
    FileList->setItemsExpandable(false);
    FileList->setUniformRowHeights(true);
    FileList->setSortingEnabled(false);
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each column starts as wide as its header text; the last one takes the rest of the width.
    QHeaderView* header = FileList->header();
    header->setStretchLastSection(true);
    header->resizeSection(0, header->sectionSizeHint(0));
    header->resizeSection(EntryLengthColumn, header->sectionSizeHint(EntryLengthColumn));

    // Keyboard order: the panel's controls, then the list.
    QWidget* order[] = {Button1, Button2, Button3, SaveButton, Button4, Button5, Button6, CheckBox, Button7, FileList};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);

    const auto guarded = [this](void (TForm3::*handler)()) {
        return [this, handler] { vcl::Application::Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, guarded(&TForm3::Button1Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TForm3::FileListDblClick));
    connect(SaveButton, &QPushButton::clicked, this, guarded(&TForm3::SaveButtonClick));
    connect(Button2, &QPushButton::clicked, this, guarded(&TForm3::Button2Click));
    connect(Button6, &QPushButton::clicked, this, guarded(&TForm3::Button6Click));
    connect(Button4, &QPushButton::clicked, this, guarded(&TForm3::Button4Click));
    connect(Button7, &QPushButton::clicked, this, guarded(&TForm3::Button7Click));
    connect(Button5, &QPushButton::clicked, this, guarded(&TForm3::Button5Click));
    list->onDoubleClick = guarded(&TForm3::FileListDblClick);
    setAcceptDrops(true);

    // Results wait on the reader's thread; the main thread takes them when it comes to it.
    lengths_ = std::make_unique<SongLengthReader>(
        [this] { QMetaObject::invokeMethod(this, [this] { TakeLengths(); }, Qt::QueuedConnection); });
    // A tick leaves most of its interval to everything else, a list file's load included.
    convertTimer_ = new QTimer(this);
    convertTimer_->setInterval(20);
    connect(convertTimer_, &QTimer::timeout, this, [this] {
        lengths_->ReadConverted(std::chrono::milliseconds(5));
        TakeLengths();
        if (!lengths_->ConvertedPending()) convertTimer_->stop();
    });

    // The list view shows the playlist as it stands and from now on follows it.
    for (int i = 0; i < playlist_.Count(); ++i) EntryInserted(i);
    playlist_.AddObserver(this);
}

TForm3::~TForm3() { playlist_.RemoveObserver(this); }

void TForm3::EntryInserted(int index) {
    // Made before it is handed over: a failure leaves the list view as it was.
    const PlaylistEntry& entry = playlist_.At(index);
    FileList->insertTopLevelItem(index, MakeEntryItem(entry));
    if (!entry.length) lengths_->Request(entry.id, entry.path);
    if (lengths_->ConvertedPending() && !convertTimer_->isActive()) convertTimer_->start();
}

void TForm3::EntryRemoved(int index) { delete FileList->takeTopLevelItem(index); }

void TForm3::EntriesCleared() {
    FileList->clear();
    lengths_->CancelAll();
}

void TForm3::EntryChanged(int index) {
    if (QTreeWidgetItem* item = FileList->topLevelItem(index)) ShowEntryLength(item, playlist_.At(index));
}

void TForm3::TakeLengths() { playlist_.SetLengths(lengths_->Take()); }

void TForm3::ShowWindow() {
    show();
    raise();
    activateWindow();
}

void TForm3::SelectOnly(int index) {
    QTreeWidgetItem* entry = FileList->topLevelItem(index);
    if (entry == nullptr) return;
    FileList->clearSelection();
    FileList->viewport()->update();
    entry->setSelected(true);
}

void TForm3::MarkCurrent(int index) {
    QTreeWidgetItem* entry = FileList->topLevelItem(index);
    if (entry == nullptr) return;
    FileList->clearSelection();
    FileList->viewport()->update();
    entry->setSelected(true);
    FileList->setCurrentItem(entry, 0, QItemSelectionModel::NoUpdate);
    FileList->scrollToItem(entry, QAbstractItemView::EnsureVisible);
    FileList->repaint();
}

std::optional<int> TForm3::FirstSelected() const {
    // The lowest index, whatever order the entries were selected in.
    const int count = FileList->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        if (FileList->topLevelItem(i)->isSelected()) return i;
    }
    return std::nullopt;
}

void TForm3::closeEvent(QCloseEvent* event) {
    // The close box only hides the window; its entries stay for the next time it is shown.
    event->ignore();
    hide();
}

void TForm3::AddSongs(const std::vector<std::string>& paths, bool playFirst) {
    EntryId first = NoEntry;
    for (const std::string& path : paths) {
        const EntryId entry = playlist_.Append(ReadSMFTitle(path), path);
        if (entry == NoEntry) break;
        if (first == NoEntry) first = entry;
    }
    if (playFirst && first != NoEntry) host_.PlayListItem(first, NavItem);
}

void TForm3::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm3::dropEvent(QDropEvent* event) {
    // Copied out now because the mime data belongs to the drag and need not exist any more when
    // the timer fires.
    auto paths = DroppedFiles(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    // Playing waits while handling messages; that must not happen inside the drop itself.
    QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
        // The timer's callback does not pass through the constructor's wrapper, so it needs a
        // Guard of its own. Naming the form as the timer's context cancels the call if the form is
        // destroyed first.
        vcl::Application::Guard([&] { AddSongs(paths, true); });
    });
}

void TForm3::Button1Click() {
    const auto files = vcl::GetDialogs().OpenFiles(FileDialogOptions());
    if (!files) return;
    for (const std::string& path : *files) {
        if (playlist_.Append(ReadSMFTitle(path), path) == NoEntry) return;
    }
}

void TForm3::FileListDblClick() {
    if (playlist_.Count() == 0) return;
    if (const auto first = FirstSelected()) {
        host_.PlayListItem(playlist_.At(*first).id, NavItem);
    } else {
        host_.PlayListItem(NoEntry, NavNext);
    }
    host_.ActivateMainWindow();
}

void TForm3::Button2Click() {
    // Every selected entry goes; the selection is taken once, so nothing selected afterwards is lost.
    // From the last one back, so that the indices still to go stay where they are.
    std::vector<int> selected;
    for (int i = FileList->topLevelItemCount() - 1; i >= 0; --i) {
        if (FileList->topLevelItem(i)->isSelected()) selected.push_back(i);
    }
    for (const int index : selected) playlist_.Remove(index);
}

void TForm3::Button6Click() { playlist_.Clear(); }

void TForm3::Button5Click() { hide(); }

void TForm3::Button7Click() { host_.ActivateMainWindow(); }

void TForm3::SaveButtonClick() {
    const int count = playlist_.Count();
    if (count == 0) return;
    const auto path = vcl::GetDialogs().SaveFile(SaveDialog1Options());
    if (!path) return;
    std::string bytes;
    try {
        std::vector<listfile::ListEntry> entries;
        entries.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const PlaylistEntry& entry = playlist_.At(i);
            entries.push_back({entry.path, entry.title});
        }
        bytes = listfile::ListFileBytes(entries);
    } catch (const std::bad_alloc&) {
        ShowStringListFailure();
        return;
    }
    listfile::WriteFileReplacing(*path, bytes);
    WriteRecentList(*path);
}

void TForm3::Button4Click() {
    const auto files = vcl::GetDialogs().OpenFiles(LoadLOptions());
    if (files && !files->empty()) {
        WriteRecentList(files->front());
        if (CheckBox->isChecked()) playlist_.Clear();
        try {
            for (const std::string& path : *files) AppendListLines(listfile::SplitLines(listfile::ReadFileBytes(path)), false);
        } catch (const std::bad_alloc&) {
            ShowStringListFailure();
            return;
        }
    }
    // Also after a cancelled dialog: the first entry of the playlist as it now stands is played.
    vcl::Application::ProcessMessages();
    if (playlist_.Count() > 0) host_.PlayListItem(playlist_.At(0).id, NavItem);
}

void TForm3::LoadListFile(const std::string& path) {
    if (path.empty()) return;
    // Cleared before the file is looked at: a missing list file leaves the playlist empty.
    if (CheckBox->isChecked()) playlist_.Clear();
    try {
        // Anything that exists is read, so that a folder or a FIFO in its place is named to the user.
        if (win32::NatureOfPath(path) == win32::FileNature::Missing) return;
        AppendListLines(listfile::SplitLines(listfile::ReadFileBytes(path)), true);
    } catch (const std::bad_alloc&) {
        ShowStringListFailure();
    }
}

void TForm3::AppendListLines(const std::vector<std::string>& lines, bool yieldEachPair) {
    const LoadScope loading(FileList);
    listfile::PairLines(
        // Anything but a folder counts as existing: a FIFO or a device joins the list, and opening it
        // tells the user what it is.
        lines,
        [](const std::string& path) {
            const win32::FileNature nature = win32::NatureOfPath(path);
            return nature != win32::FileNature::Missing && nature != win32::FileNature::Folder;
        },
        [this, yieldEachPair](const listfile::ListEntry* entry) {
            if (entry != nullptr && playlist_.Append(entry->title, entry->path) == NoEntry) return false;
            if (yieldEachPair) {
                vcl::Application::ProcessMessages();
                if (vcl::Application::Terminated()) return false;
            }
            return true;
        });
}

void TForm3::FormCreate() {
    const std::string path = host_.RecentListPath();
    if (!win32::FileExists(path)) return;
    if (!listfile::HasListFileExtension(path)) return;
    LoadListFile(path);
    if (vcl::Application::Terminated()) return;
    if (const auto found = playlist_.FindTitle(host_.LastTitle())) {
        host_.PlayListItem(playlist_.At(*found).id, NavRestoreItem);
    } else {
        host_.PlayListItem(NoEntry, NavRestoreFirst);
    }
}
