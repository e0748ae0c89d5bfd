#pragma once
// The main window as the desktop's media player: the player's state, song and transport through the
// window's own handlers (the same ones its buttons, menus and keys call), on the session bus.
// Every operation runs on the main thread.

#include <memory>

#include "mpris/MediaPlayerHost.h"

class QDBusConnection;
class MprisService;
class TForm1;

class MainWindowMediaHost final : public MediaPlayerHost {
public:
    explicit MainWindowMediaHost(TForm1& form) : form_(form) {}

    [[nodiscard]] Playback PlaybackState() const override;
    [[nodiscard]] bool SongLoaded() const override;
    [[nodiscard]] std::uint64_t SongNumber() const override;
    [[nodiscard]] std::string SongPath() const override;
    [[nodiscard]] std::string SongTitle() const override;
    [[nodiscard]] std::int64_t PositionMicroseconds() const override;
    [[nodiscard]] std::int64_t LengthMicroseconds() const override;
    [[nodiscard]] bool CanSeek() const override;
    [[nodiscard]] bool HasEntries() const override;
    [[nodiscard]] int VolumePercent() const override;

    void SetVolumePercent(int percent) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Next() override;
    void Previous() override;
    bool SeekTo(std::int64_t microseconds) override;
    void OpenSong(const std::string& path) override;
    void Raise() override;
    void Quit() override;

private:
    TForm1& form_;
};

// The window on the bus, for as long as the result lives; the volume's changes are announced at once.
// Without a bus (or with the name taken) the program goes on without it, and the debug output says why.
class MediaControl {
public:
    MediaControl(TForm1& form, const QDBusConnection& connection);
    ~MediaControl();
    MediaControl(const MediaControl&) = delete;
    MediaControl& operator=(const MediaControl&) = delete;
    [[nodiscard]] bool OnTheBus() const;

private:
    TForm1& form_;
    MainWindowMediaHost host_;
    std::unique_ptr<MprisService> service_;
};
