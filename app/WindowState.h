#pragma once
// Where the windows were at the last exit: the main window's position, the playlist window's place, size
// and visibility, its column widths and its "clear on load" box. Kept in settings values of their own,
// beside the program's seven, and read and written after them.

#include <QPoint>
#include <QRect>

#include <optional>
#include <string>
#include <vector>

class QWidget;
class TForm3;
namespace vcl {
class RegistrySettings;
}

namespace settings {
inline constexpr const char* Volume = "Volume";
inline constexpr const char* MainWindowPosition = "MainWindowPosition";      // "x,y"
inline constexpr const char* ListWindowGeometry = "ListWindowGeometry";      // "x,y,width,height"
inline constexpr const char* ListWindowVisible = "ListWindowVisible";        // 1 or 0
inline constexpr const char* ListColumnWidths = "ListColumnWidths";          // "w1,w2,..."
inline constexpr const char* ClearOnLoad = "ClearOnLoad";                    // 1 or 0
}  // namespace settings

struct WindowState {
    std::optional<QPoint> mainPosition;
    std::optional<QRect> listGeometry;
    bool listVisible = false;
    std::vector<int> columnWidths;
    std::optional<bool> clearOnLoad;
};

// Comma-separated integers; nothing when the text is not exactly count of them (any count when 0).
[[nodiscard]] std::optional<std::vector<int>> ParseIntegers(const std::string& text, std::size_t count = 0);
[[nodiscard]] std::string JoinIntegers(const std::vector<int>& values);

// A value that cannot be read or parsed keeps its default (nothing is restored for it).  [main]
[[nodiscard]] WindowState ReadWindowState();
// Writes through the caller's open settings; a failing write throws the store's error.
void WriteWindowState(vcl::RegistrySettings& registry, const WindowState& state);
// The volume in percent, 100 when missing or not a number; held to 0..100.  [main]
[[nodiscard]] int ReadVolumeSetting();
void WriteVolumeSetting(vcl::RegistrySettings& registry, int percent);

[[nodiscard]] WindowState CaptureWindowState(const QWidget& mainWindow, const TForm3* listWindow);
// A place is taken only when the window's top left corner lies on one of the screens, so a window is
// never restored where it cannot be seen (a screen that is gone). True when the main window was placed.
bool RestoreMainWindowPlace(QWidget& mainWindow, const WindowState& state);
// The playlist window's place (its size within its size limits), columns and box; shown when it was.
void RestoreListWindow(TForm3& listWindow, const WindowState& state);
