#pragma once
// The player on the session bus as a desktop media player (MPRIS 2): the bus name
// org.mpris.MediaPlayer2.quorvane, the object /org/mpris/MediaPlayer2 with the root and the player
// interfaces, over a MediaPlayerHost. Property changes are found by comparing what the host answers with
// what was last announced, at each Refresh (the host calls it after its changes) and on a short timer;
// so are jumps of the play position.
// Every operation runs on the main thread.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mpris/MediaPlayerHost.h"

class QDBusMessage;

class MprisService final : public QDBusVirtualObject {
public:
    static constexpr const char* BusName = "org.mpris.MediaPlayer2.quorvane";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";

    // Takes the bus name and registers the object on the given connection; Registered() tells whether it
    // worked (no session bus, or the name is taken by another instance).
    MprisService(MediaPlayerHost& host, const QDBusConnection& connection);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    [[nodiscard]] bool Registered() const { return registered_; }
    // Announces the properties that changed since the last announcement.
    void Refresh();
    // The play position jumped: the Seeked signal with the new position.
    void AnnounceSeek();
    // The host moved the play position itself (its own seek keys): Seeked, unless the move was asked
    // over the bus, which announces it once done.
    void HostSeeked();

    // Why the service is not on the bus, for the debug output; empty once it is.
    [[nodiscard]] const QString& Problem() const { return problem_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The track id of a song number, an object path under the program's own name.
    [[nodiscard]] static QString TrackId(std::uint64_t songNumber);

private:
    [[nodiscard]] QVariantMap rootProperties() const;
    [[nodiscard]] QVariantMap playerProperties() const;
    [[nodiscard]] QVariantMap metadata() const;
    [[nodiscard]] QString playbackStatus() const;
    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection);
    bool handlePlayer(const QDBusMessage& message, const QDBusConnection& connection);
    bool handleRoot(const QDBusMessage& message, const QDBusConnection& connection);
    void announce(const char* interface, const QVariantMap& changed);
    // Runs a command once the bus call has been answered: transport commands may wait while the
    // application handles messages.
    void later(void (MediaPlayerHost::*command)());
    // A jump of the play position made elsewhere (the window's seek keys) is announced as Seeked too.
    void noticeJump();
    void rememberPosition();
    // Seek and SetPosition, once the bus call has been answered (a seek stops and plays the song, which
    // waits and may show an error): to the target worked out then, if any; Seeked only when it moved.
    void seekLater(std::function<std::optional<std::int64_t>()> target);

    MediaPlayerHost& host_;
    QDBusConnection connection_;
    bool registered_ = false;
    QString problem_;
    QVariantMap announcedPlayer_;
    std::int64_t lastPosition_ = 0;
    std::uint64_t lastSong_ = 0;
    MediaPlayerHost::Playback lastState_ = MediaPlayerHost::Playback::Stopped;
    bool busSeek_ = false;  // a seek asked over the bus is under way
    QElapsedTimer sincePosition_;
    QTimer poll_;
};

// The title as the desktop shows it: the raw bytes through the program's song-text decoder.
[[nodiscard]] QString MprisTitleText(const std::string& titleBytes);
