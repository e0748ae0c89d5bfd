// Program entry: the application object, the engine's classes, then the three forms in their order (the
// main window first: the playlist window's creation reads what the main window's creation stored), then
// the message loop until the main window closes.

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLineSongs.h"
#include "app/DisplayFailureExit.h"
#include "app/MediaControl.h"
#include "app/Glyphs.h"
#include "app/InterfaceLanguage.h"
#include "app/SettingsCodes.h"
#include "app/TAboutBox.h"
#include "app/TForm1.h"
#include "app/WindowState.h"
#include "platform/dmusic/EngineOptions.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Fonts.h"
#include "platform/vcl/QtDialogs.h"
#include "platform/vcl/Settings.h"
#include "playlist/TForm3.h"

namespace {

// The SoundFont the built-in synthesizer loads: the "SoundFont" settings value, empty when missing (or
// unreadable), which leaves the choice to the synthesizer port.
std::string soundFontSetting() {
    try {
        vcl::RegistrySettings registry;
        return registry.ReadString(settings::SoundFont, "");
    } catch (const vcl::Exception&) {
        return {};
    }
}

void placeAtScreenCentre(QWidget& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string languageOption = TakeLanguageOption(argc, argv);
    auto displayFailureExit = std::make_unique<DisplayFailureExit>(argc, argv);
    // Takes its own options (-platform and the like) out of argc and argv.
    QApplication application(argc, argv);
    displayFailureExit.reset();
    const std::vector<std::string> commandLineSongs = CommandLineSongs(argc, argv);
    // Only the main window's closing ends the program; the playlist window merely hides.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        vcl::Application::Initialize();
        vcl::Application::SetTitle("Quorvane for DirectMusic");
        StartInterfaceLanguage(languageOption);
        vcl::InstallQtDialogs();
        vcl::InstallFontSubstitutes();
        QApplication::setWindowIcon(ProgramIcon());

        // The player starts the engine in the main window's constructor: its classes and options first.
        dmusic::engine::RegisterEngineClasses();
        dmusic::SetEngineOptions(dmusic::EngineOptions{soundFontSetting()});

        auto form1 = std::make_unique<TForm1>();
        vcl::Application::Guard([&form1] { form1->FormCreate(); });
        form1->adjustSize();
        // Where the windows were at the last exit, when that is on a screen; else the screen's centre.
        const WindowState windowState = ReadWindowState();
        if (!RestoreMainWindowPlace(*form1, windowState)) placeAtScreenCentre(*form1);
        form1->show();

        auto aboutBox = std::make_unique<TAboutBox>(form1.get());
        form1->AboutBox = aboutBox.get();

        auto form3 = std::make_unique<TForm3>(*form1);
        form1->Form3 = form3.get();
        // Before its creation handler, which loads the last list file and so reads the "clear on load" box.
        RestoreListWindow(*form3, windowState);
        vcl::Application::Guard([&form3] { form3->FormCreate(); });

        // Files named on the command line (as "Open with" passes them) join the playlist; the first plays.
        if (!commandLineSongs.empty() && !vcl::Application::Terminated()) {
            vcl::Application::Guard([&form3, &commandLineSongs] { form3->AddSongs(commandLineSongs, true); });
        }

        // The desktop's media keys and widgets reach the player through the session bus, when there is one.
        auto mediaControl = std::make_unique<MediaControl>(*form1, QDBusConnection::sessionBus());

        // A restore at start-up may already have ended the program (the main window closed meanwhile).
        if (!vcl::Application::Terminated()) QApplication::exec();

        mediaControl.reset();

        // The playlist window refers to the main window: it goes first.
        form1->Form3 = nullptr;
        form3.reset();
        form1->AboutBox = nullptr;
        aboutBox.reset();
        form1.reset();
    } catch (const std::exception& error) {
        vcl::Application::ShowException(error);
    }
    return 0;
}
