/*
 * Carries window placement, playlist columns, one check box and the volume between live widgets
 * and the settings store. CaptureWindowState takes a snapshot that WriteWindowState stores;
 * ReadWindowState rebuilds the snapshot, and the two Restore functions apply it to the windows.
 * Lists of numbers travel as comma-separated text, written by JoinIntegers and checked by
 * ParseIntegers. Optional or empty fields mean "nothing known" all the way through: they are
 * neither written nor applied.
 */
#include "app/WindowState.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <charconv>

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Settings.h"
#include "playlist/TForm3.h"

// Strict on purpose: from_chars skips no blanks and reports an overflowing number as an error, so
// one bad item rejects the whole text. With count 2, "10,-20" gives {10, -20}, while "10, -20",
// "10," and "10" give nothing.
std::optional<std::vector<int>> ParseIntegers(const std::string& text, std::size_t count) {
    std::vector<int> values;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        int v = 0;
        const auto [next, error] = std::from_chars(p, end, v);
        if (error != std::errc{}) return std::nullopt;
        values.push_back(v);
        p = next;
        if (p == end) break;
        if (*p != ',') return std::nullopt;
        if (++p == end) return std::nullopt;  // a trailing comma
    }
    if (values.empty() || (count != 0 && values.size() != count)) return std::nullopt;
    return values;
}

std::string JoinIntegers(const std::vector<int>& values) {
    std::string text;
    for (const int v : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(v);
    }
    return text;
}

WindowState ReadWindowState() {
    WindowState state;
    // The optional lets the store be opened inside the try yet stay open for the reads below it.
    std::optional<vcl::RegistrySettings> opened;
    try {
        opened.emplace();
    } catch (const vcl::Exception&) {
        return state;
    }
    vcl::RegistrySettings& registry = *opened;
    // Each value on its own: one that cannot be read keeps its default and the others still count.
    const auto text = [&registry](const char* name) {
        try {
            return registry.ReadString(name, "");
        } catch (const vcl::Exception&) {
            // ParseIntegers rejects empty text, so a failed read ends like a malformed value.
            return std::string();
        }
    };
    if (const auto p = ParseIntegers(text(settings::MainWindowPosition), 2)) state.mainPosition = QPoint((*p)[0], (*p)[1]);
    if (const auto g = ParseIntegers(text(settings::ListWindowGeometry), 4)) {
        if ((*g)[2] > 0 && (*g)[3] > 0) state.listGeometry = QRect((*g)[0], (*g)[1], (*g)[2], (*g)[3]);
    }
    state.listVisible = text(settings::ListWindowVisible) == "1";
    if (const auto w = ParseIntegers(text(settings::ListColumnWidths))) {
        // A column of no width, or one wider than any screen, would hide the others.
        if (std::all_of(w->begin(), w->end(), [](int v) { return v > 0 && v <= 10000; })) state.columnWidths = *w;
    }
    // Any other text leaves the field unset, and RestoreListWindow then leaves the box as it is.
    if (const std::string clear = text(settings::ClearOnLoad); clear == "1" || clear == "0") state.clearOnLoad = clear == "1";
    return state;
}

// A skipped field leaves its stored value untouched; the visibility flag has no unset form and is
// written on each call.
void WriteWindowState(vcl::RegistrySettings& registry, const WindowState& state) {
    if (state.mainPosition) {
        registry.WriteString(settings::MainWindowPosition, JoinIntegers({state.mainPosition->x(), state.mainPosition->y()}));
    }
    if (state.listGeometry) {
        const QRect& g = *state.listGeometry;
        registry.WriteString(settings::ListWindowGeometry, JoinIntegers({g.x(), g.y(), g.width(), g.height()}));
    }
    registry.WriteBool(settings::ListWindowVisible, state.listVisible);
    if (!state.columnWidths.empty()) registry.WriteString(settings::ListColumnWidths, JoinIntegers(state.columnWidths));
    if (state.clearOnLoad) registry.WriteBool(settings::ClearOnLoad, *state.clearOnLoad);
}

int ReadVolumeSetting() {
    try {
        vcl::RegistrySettings registry;
        return std::clamp(registry.ReadInteger(settings::Volume, 100), 0, 100);
    } catch (const vcl::Exception&) {
        return 100;
    }
}

void WriteVolumeSetting(vcl::RegistrySettings& registry, int percent) {
    registry.WriteInteger(settings::Volume, percent);
}

WindowState CaptureWindowState(const QWidget& mainWindow, const TForm3* listWindow) {
    WindowState state;
    state.mainPosition = mainWindow.pos();
    if (listWindow != nullptr) {
        // pos() includes the window frame and size() does not, matching move() and resize() in
        // RestoreListWindow; mixing in geometry() would shift a framed window at each restart.
        state.listGeometry = QRect(listWindow->pos(), listWindow->size());
        state.listVisible = listWindow->isVisible();
        const QHeaderView* header = listWindow->FileList->header();
        for (int i = 0; i < header->count(); ++i) state.columnWidths.push_back(header->sectionSize(i));
        state.clearOnLoad = listWindow->CheckBox->isChecked();
    }
    return state;
}

namespace {

// availableGeometry leaves out areas such as task bars, so a corner beneath one does not count.
bool onAScreen(const QPoint& corner) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&corner](const QScreen* s) { return s->availableGeometry().contains(corner); });
}

}  // namespace

bool RestoreMainWindowPlace(QWidget& mainWindow, const WindowState& state) {
    if (!state.mainPosition || !onAScreen(*state.mainPosition)) return false;
    mainWindow.move(*state.mainPosition);
    return true;
}

void RestoreListWindow(TForm3& listWindow, const WindowState& state) {
    if (state.listGeometry && onAScreen(state.listGeometry->topLeft())) {
        listWindow.move(state.listGeometry->topLeft());
        // The maximum is applied last and wins over the minimum. With a minimum of 300x200, a
        // stored 250x400 becomes 300x400.
        const QSize size = state.listGeometry->size().expandedTo(listWindow.minimumSize()).boundedTo(listWindow.maximumSize());
        listWindow.resize(size);
    }
    QHeaderView* header = listWindow.FileList->header();
    // The last column fills the rest of the width: only the ones before it take their widths.
    const int sized = std::min(static_cast<int>(state.columnWidths.size()), header->count() - 1);
    for (int i = 0; i < sized; ++i) header->resizeSection(i, state.columnWidths[static_cast<std::size_t>(i)]);
    if (state.clearOnLoad) listWindow.CheckBox->setChecked(*state.clearOnLoad);
    // Shown last, so the window appears with its place and columns already set; a false flag does
    // not hide it.
    if (state.listVisible) listWindow.show();
}
