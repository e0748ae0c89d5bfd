// The main window on a private session bus as the desktop's media player: the root and the player
// interfaces, every property and method, and the signals that tell the desktop of each change.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/MediaControl.h"
#include "app/VolumeControl.h"
#include "mpris/MediaPlayerHost.h"
#include "mpris/MprisService.h"
#include "platform/win32/Win32.h"
#include "tests/app/AppTestSupport.h"

// What the desktop hears from the player.
class BusListener : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;  // the player interface's PropertiesChanged, in order
    std::vector<qlonglong> seeks;

public slots:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
        if (interface == QLatin1String(MprisService::PlayerInterface)) changes.push_back(properties);
    }
    void seeked(qlonglong position) { seeks.push_back(position); }
};

namespace {

const QString Bus = QString::fromLatin1(MprisService::BusName);
const QString Path = QString::fromLatin1(MprisService::ObjectPath);
const QString Root = QString::fromLatin1(MprisService::RootInterface);
const QString Player = QString::fromLatin1(MprisService::PlayerInterface);
constexpr std::int64_t Us = 1'000'000;

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

class MediaControlOnABus : public apptest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        busDaemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(busDaemon.waitForStarted());
        ASSERT_TRUE(WaitFor([this] { return busDaemon.canReadLine(); })) << "the bus did not start";
        address = QString::fromUtf8(busDaemon.readLine()).trimmed();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("quorvane-service")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("quorvane-client")));
        ASSERT_TRUE(service->isConnected() && client->isConnected());
        MakeWindow();
        media = std::make_unique<MediaControl>(*form, *service);
        ASSERT_TRUE(media->OnTheBus());
        ASSERT_TRUE(client->connect(Bus, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("PropertiesChanged"), &listener,
                                    SLOT(changed(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client->connect(Bus, Path, Player, QStringLiteral("Seeked"), &listener, SLOT(seeked(qlonglong))));
    }

    void TearDown() override {
        media.reset();
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-client"));
        if (busDaemon.state() != QProcess::NotRunning) {
            busDaemon.terminate();
            if (!busDaemon.waitForFinished(3000)) busDaemon.kill();
        }
        WindowTest::TearDown();
    }

    // A call from the desktop's side, answered while the window's event loop runs.
    QDBusMessage call(const QString& interface, const QString& member, const QList<QVariant>& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(Bus, Path, interface, member);
        message.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(message, 5000);
        EXPECT_TRUE(WaitFor([&pending] { return pending.isFinished(); })) << member.toStdString();
        return pending.reply();
    }

    QVariant get(const QString& interface, const QString& name) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name.toStdString() << ": " << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty()) return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(get(Player, QStringLiteral("Metadata")).value<QDBusArgument>()); }
    QString title() { return metadata().value(QStringLiteral("xesam:title")).toString(); }
    QString status() { return get(Player, QStringLiteral("PlaybackStatus")).toString(); }
    std::int64_t position() { return get(Player, QStringLiteral("Position")).toLongLong(); }

    QDBusMessage set(const QString& name, const QVariant& value) {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {Player, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // A PropertiesChanged since the given count that holds name (with the value, when given).
    bool announced(std::size_t since, const QString& name, const QVariant& value = {}) {
        return WaitFor([&] {
            for (std::size_t i = since; i < listener.changes.size(); ++i) {
                const auto& c = listener.changes[i];
                if (c.contains(name) && (!value.isValid() || c.value(name) == value)) return true;
            }
            return false;
        }, 3000);
    }

    QProcess busDaemon;
    QString address;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<MediaControl> media;
    BusListener listener;
};

TEST_F(MediaControlOnABus, TheRootInterfaceNamesTheProgramAndRaiseShowsTheWindow) {
    EXPECT_TRUE(client->interface()->isServiceRegistered(Bus));
    EXPECT_EQ(get(Root, QStringLiteral("Identity")).toString(), QStringLiteral("Quorvane"));
    EXPECT_EQ(get(Root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("quorvane"));
    EXPECT_TRUE(get(Root, QStringLiteral("CanRaise")).toBool());
    EXPECT_TRUE(get(Root, QStringLiteral("CanQuit")).toBool());
    EXPECT_FALSE(get(Root, QStringLiteral("HasTrackList")).toBool());
    EXPECT_FALSE(get(Root, QStringLiteral("Fullscreen")).toBool());
    EXPECT_TRUE(get(Root, QStringLiteral("SupportedMimeTypes")).toStringList().contains(QStringLiteral("audio/midi")));
    form->showMinimized();
    form->hide();
    EXPECT_EQ(call(Root, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([this] { return form->isVisible() && !form->isMinimized(); }));
    // The introspection data names both interfaces, as desktop tools read it.
    const QDBusMessage xml = call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString text = xml.arguments().value(0).toString();
    EXPECT_TRUE(text.contains(Root) && text.contains(Player)) << text.toStdString();
}

TEST_F(MediaControlOnABus, TheTransportAndNavigationFollowTheDesktopAndEveryChangeIsAnnounced) {
    const std::vector<std::string> paths = AddSongs({"First", "Second"});
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("Rate")).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("MinimumRate")).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("MaximumRate")).toDouble(), 1.0);
    EXPECT_TRUE(get(Player, QStringLiteral("CanControl")).toBool());
    EXPECT_TRUE(get(Player, QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(get(Player, QStringLiteral("CanGoPrevious")).toBool());
    EXPECT_FALSE(get(Player, QStringLiteral("CanPlay")).toBool()) << "no song yet";
    EXPECT_FALSE(get(Player, QStringLiteral("CanSeek")).toBool());

    // Next: the playlist's next entry opens and plays (after the window's one second with its texts).
    std::size_t mark = listener.changes.size();
    ASSERT_EQ(call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([this] { return status() == QStringLiteral("Playing"); })) << status().toStdString();
    EXPECT_TRUE(announced(mark, QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")));
    EXPECT_TRUE(announced(mark, QStringLiteral("Metadata")));
    const QVariantMap first = metadata();
    const QString firstTitle = first.value(QStringLiteral("xesam:title")).toString();
    ASSERT_TRUE(firstTitle == QStringLiteral("First") || firstTitle == QStringLiteral("Second")) << firstTitle.toStdString();
    const std::string firstPath = paths[firstTitle == QStringLiteral("First") ? 0 : 1];
    EXPECT_EQ(first.value(QStringLiteral("xesam:url")).toString(), QUrl::fromLocalFile(QString::fromStdString(firstPath)).toString());
    EXPECT_EQ(first.value(QStringLiteral("mpris:length")).toLongLong(), 500'000) << "one quarter at 120 beats a minute";
    EXPECT_TRUE(get(Player, QStringLiteral("CanPause")).toBool());
    EXPECT_TRUE(get(Player, QStringLiteral("CanSeek")).toBool());

    struct Step {
        const char* method;
        const char* status;
    };
    for (const Step step : {Step{"Pause", "Paused"}, Step{"PlayPause", "Playing"}, Step{"PlayPause", "Paused"},
                            Step{"Play", "Playing"}, Step{"Stop", "Stopped"}, Step{"Play", "Playing"}}) {
        mark = listener.changes.size();
        ASSERT_EQ(call(Player, QString::fromLatin1(step.method)).type(), QDBusMessage::ReplyMessage) << step.method;
        EXPECT_TRUE(WaitFor([&] { return status() == QString::fromLatin1(step.status); })) << step.method;
        EXPECT_TRUE(announced(mark, QStringLiteral("PlaybackStatus"), QString::fromLatin1(step.status))) << step.method;
        EXPECT_EQ(form->Player->PlayerState == PlayerStatePlaying, std::string(step.status) == "Playing") << step.method;
        // A stopped song has no position to move.
        const bool seekable = std::string(step.status) != "Stopped";
        EXPECT_EQ(get(Player, QStringLiteral("CanSeek")).toBool(), seekable) << step.method;
    }

    // Next and Previous move through the playlist: the title and the track id change with the song.
    mark = listener.changes.size();
    ASSERT_EQ(call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([&] { return title() != firstTitle && status() == QStringLiteral("Playing"); }));
    EXPECT_TRUE(announced(mark, QStringLiteral("Metadata")));
    EXPECT_NE(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              first.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());
    ASSERT_EQ(call(Player, QStringLiteral("Previous")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([&] { return title() == firstTitle; }));

    // Unknown methods and read-only properties are refused, not ignored.
    EXPECT_EQ(call(Player, QStringLiteral("Shuffle")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(set(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(status(), QStringLiteral("Playing"));
}

// The title's bytes are read as the window reads them, per text.
TEST_F(MediaControlOnABus, TheTitleIsTheSongsTitleDecodedAsTheWindowShowsIt) {
    struct Title {
        std::string bytes;
        QString shown;
    };
    const std::vector<Title> titles{{"F\xFCr Elise", QStringLiteral("Für Elise")},
                                    {"\x83\x65\x83\x58\x83\x67\x82\xCC\x8B\xC8", QStringLiteral("テストの曲")},
                                    {"Caf\xC3\xA9 \xC2\xA9 2001", QStringLiteral("Café © 2001")}};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        form->Playlist().Append(titles[i].bytes, apptest::WriteSong(songs, "t" + std::to_string(i) + ".mid", titles[i].bytes));
    }
    // Next goes on from the current entry, the first, and wraps around: the second, the third, the first.
    for (const std::size_t i : {1u, 2u, 0u}) {
        ASSERT_EQ(call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(WaitFor([&] { return title() == titles[i].shown; }))
            << title().toStdString() << " for " << titles[i].shown.toStdString();
        EXPECT_EQ(form->Label4->text(), titles[i].shown);
    }
}

TEST_F(MediaControlOnABus, SeekAndSetPositionMoveThePositionAndSayWhereItIsNow) {
    const std::string path = apptest::WriteSong(songs, "long.mid", "Long", {}, 40);  // 20 s
    form->Playlist().Append("Long", path);
    ASSERT_EQ(call(Player, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([this] { return status() == QStringLiteral("Playing"); }));
    const QString track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:length")).toLongLong(), 20 * Us);
    const std::int64_t start = position();
    EXPECT_LT(start, Us / 10);

    // The position follows the song's clock.
    clock->Advance(apptest::Second);
    EXPECT_NEAR(static_cast<double>(position()), static_cast<double>(start + Us), 20'000.0);

    struct Move {
        const char* name;
        QString method;
        QList<QVariant> args;
        std::int64_t want;  // -1: unchanged
    };
    const auto at = [&track](std::int64_t us) {
        return QList<QVariant>{QVariant::fromValue(QDBusObjectPath(track)), QVariant::fromValue(static_cast<qlonglong>(us))};
    };
    const std::vector<Move> moves{
        {"Seek forward", QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(5 * Us))}, start + 6 * Us},
        {"Seek back", QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(-2 * Us))}, start + 4 * Us},
        {"SetPosition", QStringLiteral("SetPosition"), at(12 * Us), 12 * Us},
        {"SetPosition past the end", QStringLiteral("SetPosition"), at(25 * Us), -1},
        {"SetPosition before the start", QStringLiteral("SetPosition"), at(-Us), -1},
        {"SetPosition of another track", QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/quorvane/song/999"))),
          QVariant::fromValue(static_cast<qlonglong>(3 * Us))},
         -1},
        {"Seek back past the start", QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(-60 * Us))}, 0},
    };
    for (const Move& m : moves) {
        const std::int64_t before = position();
        const std::size_t seeks = listener.seeks.size();
        ASSERT_EQ(call(Player, m.method, m.args).type(), QDBusMessage::ReplyMessage) << m.name;
        const std::int64_t want = m.want < 0 ? before : m.want;
        // The seek runs after the call is answered; Seeked tells when it is done.
        if (m.want >= 0) {
            ASSERT_TRUE(WaitFor([&] { return listener.seeks.size() > seeks; }, 3000)) << m.name << ": no Seeked";
            EXPECT_NEAR(static_cast<double>(listener.seeks.back()), static_cast<double>(want), 50'000.0) << m.name;
        }
        QTest::qWait(300);  // past the next look for changes: each move is told once
        EXPECT_NEAR(static_cast<double>(position()), static_cast<double>(want), 50'000.0) << m.name;
        EXPECT_EQ(listener.seeks.size(), seeks + (m.want >= 0 ? 1 : 0)) << m.name;
        EXPECT_EQ(form->Player->PlayerState, PlayerStatePlaying) << m.name;
    }

    // A seek of the window's own (its keys) is announced too.
    const std::size_t seeks = listener.seeks.size();
    ASSERT_TRUE(form->SeekBy(8));
    ASSERT_TRUE(WaitFor([&] { return listener.seeks.size() > seeks; }, 3000)) << "the window's seek was not announced";
    EXPECT_NEAR(static_cast<double>(listener.seeks.back()), 8.0 * Us, 50'000.0);
    QTest::qWait(300);
    EXPECT_EQ(listener.seeks.size(), seeks + 1);

    // Stopped, a song cannot seek: CanSeek says so, and neither call moves anything or says it did.
    std::size_t mark = listener.changes.size();
    ASSERT_EQ(call(Player, QStringLiteral("Stop")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([this] { return status() == QStringLiteral("Stopped"); }));
    EXPECT_TRUE(announced(mark, QStringLiteral("CanSeek"), false));
    EXPECT_FALSE(get(Player, QStringLiteral("CanSeek")).toBool());
    const std::size_t stoppedSeeks = listener.seeks.size();
    ASSERT_EQ(call(Player, QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(5 * Us))}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(call(Player, QStringLiteral("SetPosition"), at(3 * Us)).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(300);
    EXPECT_EQ(listener.seeks.size(), stoppedSeeks) << "Seeked for a seek that did not happen";
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->Player->PlayerState, PlayerStateStopped);
    mark = listener.changes.size();
    ASSERT_EQ(call(Player, QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([this] { return status() == QStringLiteral("Playing"); }));
    EXPECT_TRUE(announced(mark, QStringLiteral("CanSeek"), true));

    // Past the end is the next song, as a seek past the end asks.
    ASSERT_EQ(call(Player, QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(30 * Us))}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([&] { return form->OpenedSongNumber() == 2; })) << "the next song did not open";
}

// A host whose seek, as the window's does, handles the application's messages while it works (the player
// waits for the scheduler, an error shows a dialog): it notes whether the desktop had its answer by then.
class HostWaitingInItsSeek final : public MediaPlayerHost {
public:
    std::function<bool()> answered;
    std::vector<bool> answeredBeforeSeek;
    std::int64_t position = 2 * Us;
    bool refuses = false;  // as the player refuses a seek when the song stopped meanwhile

    Playback PlaybackState() const override { return Playback::Playing; }
    bool SongLoaded() const override { return true; }
    std::uint64_t SongNumber() const override { return 1; }
    std::string SongPath() const override { return "/nonexistent/song.mid"; }
    std::string SongTitle() const override { return "Song"; }
    std::int64_t PositionMicroseconds() const override { return position; }
    std::int64_t LengthMicroseconds() const override { return 20 * Us; }
    bool CanSeek() const override { return true; }
    bool HasEntries() const override { return false; }
    int VolumePercent() const override { return 100; }
    void SetVolumePercent(int) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void Next() override {}
    void Previous() override {}
    bool SeekTo(std::int64_t microseconds) override {
        answeredBeforeSeek.push_back(WaitFor(answered, 1000));
        if (refuses) return false;
        position = microseconds;
        return true;
    }
    void OpenSong(const std::string&) override {}
    void Raise() override {}
    void Quit() override {}
};

// Seek and SetPosition are answered first and done afterwards, as the other transport commands are;
// Seeked follows only a seek that moved the song.
TEST_F(MediaControlOnABus, SeekAndSetPositionAreAnsweredBeforeTheSongMovesAndOnlyAMoveIsAnnounced) {
    media.reset();  // the window's service gives the name up for this host's
    HostWaitingInItsSeek host;
    MprisService mpris(host, *service);
    ASSERT_TRUE(mpris.Registered()) << mpris.Problem().toStdString();
    const QList<QVariant> setPosition{QVariant::fromValue(QDBusObjectPath(MprisService::TrackId(1))),
                                      QVariant::fromValue(static_cast<qlonglong>(9 * Us))};
    const std::vector<std::pair<QString, QList<QVariant>>> calls{
        {QStringLiteral("Seek"), {QVariant::fromValue(static_cast<qlonglong>(3 * Us))}},
        {QStringLiteral("SetPosition"), setPosition}};
    for (const auto& [member, args] : calls) {
        const std::size_t seeks = listener.seeks.size();
        QDBusMessage message = QDBusMessage::createMethodCall(Bus, Path, Player, member);
        message.setArguments(args);
        QDBusPendingCall pending = client->asyncCall(message, 5000);
        host.answered = [&pending] { return pending.isFinished(); };
        ASSERT_TRUE(WaitFor([&] { return listener.seeks.size() > seeks; }, 3000)) << member.toStdString() << ": no Seeked";
        EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << member.toStdString();
    }
    ASSERT_EQ(host.answeredBeforeSeek.size(), 2u);
    EXPECT_TRUE(host.answeredBeforeSeek[0]) << "Seek moved the song before the call was answered";
    EXPECT_TRUE(host.answeredBeforeSeek[1]) << "SetPosition moved the song before the call was answered";
    EXPECT_EQ(listener.seeks.back(), 9 * Us);

    // A seek the host refuses is not announced as one.
    host.refuses = true;
    const std::size_t seeks = listener.seeks.size();
    QDBusPendingCall pending = client->asyncCall(
        QDBusMessage::createMethodCall(Bus, Path, Player, QStringLiteral("Seek")) << static_cast<qlonglong>(Us), 5000);
    host.answered = [&pending] { return pending.isFinished(); };
    ASSERT_TRUE(WaitFor([&] { return host.answeredBeforeSeek.size() == 3; }, 3000)) << "the seek was not asked of the host";
    QTest::qWait(300);
    EXPECT_EQ(listener.seeks.size(), seeks) << "Seeked for a seek that did not happen";
}

TEST_F(MediaControlOnABus, VolumeIsTheWindowsVolumeBothWays) {
    EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("Volume")).toDouble(), 1.0);
    struct Case {
        double set;
        int percent;
    };
    for (const Case c : {Case{0.4, 40}, Case{0.333, 33}, Case{1.7, 100}, Case{-0.2, 0}}) {
        ASSERT_EQ(set(QStringLiteral("Volume"), c.set).type(), QDBusMessage::ReplyMessage) << c.set;
        EXPECT_EQ(form->Volume->Percent(), c.percent) << c.set;
        EXPECT_EQ(form->Player->Volume(), c.percent) << c.set;
        EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("Volume")).toDouble(), c.percent / 100.0) << c.set;
    }
    EXPECT_EQ(set(QStringLiteral("Volume"), QStringLiteral("loud")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(form->Volume->Percent(), 0);
    // The window's keys change what the desktop shows, at once.
    const std::size_t mark = listener.changes.size();
    form->Volume->StepBy(2);  // where the keys and the wheel go
    EXPECT_TRUE(announced(mark, QStringLiteral("Volume"), 0.1));
    // A rate other than 1 changes nothing.
    EXPECT_EQ(set(QStringLiteral("Rate"), 2.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_DOUBLE_EQ(get(Player, QStringLiteral("Rate")).toDouble(), 1.0);
}

TEST_F(MediaControlOnABus, ASecondPlayerFindsTheNameTakenAndTheFirstGoesOnAnswering) {
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("quorvane-second"));
    win32::DebugOutputCapture debug;
    {
        MediaControl second(*form, other);
        EXPECT_FALSE(second.OnTheBus());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-second"));
    bool told = false;
    for (const std::string& line : debug.writes()) told = told || line.find("is taken") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(get(Root, QStringLiteral("Identity")).toString(), QStringLiteral("Quorvane"));
}

using WithoutABus = apptest::WindowTest;

TEST_F(WithoutABus, TheWindowWorksAsBeforeAndTheDebugOutputSaysSo) {
    MakeWindow();
    win32::DebugOutputCapture debug;
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quorvane-bus"), QStringLiteral("quorvane-none"));
    {
        MediaControl media(*form, none);
        EXPECT_FALSE(media.OnTheBus());
        form->Volume->StepBy(-2);
        EXPECT_EQ(form->Volume->Percent(), 90);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-none"));
    bool told = false;
    for (const std::string& line : debug.writes()) told = told || line.find("no desktop media control") != std::string::npos;
    EXPECT_TRUE(told) << "the debug output did not say that the bus is missing";
}

}  // namespace

#include "MprisTest.moc"
