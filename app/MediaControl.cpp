/*
 * Connects the main window to an MPRIS service on a D-Bus connection. Queries read the form and
 * its player directly, while the transport commands call the form's click handlers and so take the
 * same route as the buttons. In the other direction, once the service is registered, the form's
 * volume and seek callbacks tell it about changes. The form is held by plain reference and must
 * outlive these objects.
 */
#include "app/MediaControl.h"

#include <QAction>
#include <QDBusConnection>
#include <QToolButton>

#include <cmath>
#include <string>

#include "app/TForm1.h"
#include "app/VolumeControl.h"
#include "engine/DMPlayer.h"
#include "mpris/MprisService.h"
#include "platform/win32/Win32.h"
#include "playlist/PlaylistWindow.h"

namespace {

// Rounds to the nearest microsecond; a bare cast would truncate and lose one whenever the product
// lands just below a whole number.
std::int64_t microseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

}  // namespace

MediaPlayerHost::Playback MainWindowMediaHost::PlaybackState() const {
    // A form without a player reads as stopped, as does every state other than playing and paused.
    if (!form_.Player) return Playback::Stopped;
    switch (form_.Player->PlayerState) {
    case PlayerStatePlaying: return Playback::Playing;
    case PlayerStatePaused: return Playback::Paused;
    default: return Playback::Stopped;
    }
}

bool MainWindowMediaHost::SongLoaded() const {
    // Song number 0 stands for no opened song, so a loaded player alone is not enough.
    return form_.Player && form_.Player->SongLoaded && form_.OpenedSongNumber() != 0;
}
std::uint64_t MainWindowMediaHost::SongNumber() const { return form_.OpenedSongNumber(); }
std::string MainWindowMediaHost::SongPath() const { return form_.OpenedSongPath(); }
std::string MainWindowMediaHost::SongTitle() const { return form_.Player ? form_.Player->Title : std::string(); }
std::int64_t MainWindowMediaHost::PositionMicroseconds() const { return microseconds(form_.PositionSeconds()); }
std::int64_t MainWindowMediaHost::LengthMicroseconds() const { return microseconds(form_.SongLengthSeconds()); }
// A stopped song has no position to move: a seek there is refused.
bool MainWindowMediaHost::CanSeek() const { return SongLoaded() && PlaybackState() != Playback::Stopped; }
bool MainWindowMediaHost::HasEntries() const { return form_.Playlist().Count() > 0; }
int MainWindowMediaHost::VolumePercent() const { return form_.Volume->Percent(); }

void MainWindowMediaHost::SetVolumePercent(int percent) { form_.Volume->Set(percent); }
void MainWindowMediaHost::Play() { form_.Button1Click(form_.Button1); }
void MainWindowMediaHost::Pause() { form_.Button2Click(form_.Button2); }
void MainWindowMediaHost::Stop() { form_.Button3Click(form_.Button3); }
void MainWindowMediaHost::Next() { form_.NextpClick(form_.Nextp); }
void MainWindowMediaHost::Previous() { form_.prevClick(form_.prev); }
bool MainWindowMediaHost::SeekTo(std::int64_t us) { return form_.SeekTo(static_cast<double>(us) / 1e6); }
void MainWindowMediaHost::OpenSong(const std::string& path) {
    // Without a playlist window the request is dropped silently.
    if (form_.Form3 != nullptr) form_.Form3->AddSongs({path}, true);
}
void MainWindowMediaHost::Raise() { form_.ActivateMainWindow(); }
// A request to quit from the desktop stops the song first; the window then closes as its Exit does.
void MainWindowMediaHost::Quit() {
    Stop();
    form_.Exit1Click(form_.Exit1);
}

// host_ is declared before service_, so it is built first and destroyed last; the service holds on
// to the host and must not outlive it.
MediaControl::MediaControl(TForm1& form, const QDBusConnection& connection) : form_(form), host_(form) {
    service_ = std::make_unique<MprisService>(host_, connection);
    if (!service_->Registered()) {
        const std::string line = "quorvane: no desktop media control: " + service_->Problem().toStdString() + "\n";
        win32::OutputDebugStringA(line.c_str());
        // Dropping the service makes OnTheBus false, and returning here leaves the form's
        // callbacks untouched, so the destructor has nothing to undo.
        service_.reset();
        return;
    }
    win32::OutputDebugStringA("quorvane: desktop media control on the session bus as org.mpris.MediaPlayer2.quorvane\n");
    form_.Volume->OnChanged = [this] { service_->Refresh(); };
    form_.OnSeeked = [this](double) { service_->HostSeeked(); };
}

MediaControl::~MediaControl() {
    if (!service_) return;
    // Both callbacks capture this. They are cleared before the members go, or a later volume
    // change or seek would call into a destroyed object.
    form_.Volume->OnChanged = nullptr;
    form_.OnSeeked = nullptr;
}

bool MediaControl::OnTheBus() const { return service_ != nullptr; }
