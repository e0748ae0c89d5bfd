/*
 * Puts the player on the session bus as an MPRIS media player, answering calls and announcing
 * changes. Messages enter at handleMessage and go by interface to one of three handlers; most
 * commands are queued on the event loop, so the reply leaves before they run. In the other
 * direction a timer calls Refresh, which compares the host's state with what was last announced
 * and sends only the differences, while a jump of the position goes out as Seeked. Both directions
 * share the announced properties and the remembered position, so queued commands end in Refresh
 * too. No signal is sent unless the constructor obtained both the object and the name.
 */
#include "mpris/MprisService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "platform/vcl/TextCodec.h"

namespace {

constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr int PollMs = 250;
// A position further than this from where the song would be by now has jumped.
constexpr std::int64_t JumpMicroseconds = 1'000'000;

// Clients learn the members and their types from this text alone, and nothing checks it against
// the handlers and property maps below: a member added there has to be added here too. Type x is a
// signed 64-bit integer, d a double, o an object path and a{sv} a map from names to variants.
const char* const Introspection = R"(<interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/>
  <method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="CanSetFullscreen" type="b" access="read"/>
  <property name="Fullscreen" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="DesktopEntry" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
</interface>
<interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/>
  <method name="Previous"/>
  <method name="Pause"/>
  <method name="PlayPause"/>
  <method name="Stop"/>
  <method name="Play"/>
  <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
  <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
  <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="readwrite"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="readwrite"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
</interface>
)";

// For arguments that make no sense; unknown methods and read-only properties get their own error
// names where they are found.
QDBusMessage errorReply(const QDBusMessage& message, const QString& text) {
    return message.createErrorReply(QDBusError::InvalidArgs, text);
}

}  // namespace

// The title arrives as raw file bytes, while D-Bus strings must be valid Unicode, so it has to be
// decoded before it goes into the metadata.
QString MprisTitleText(const std::string& titleBytes) { return vcl::DecodeSongText(titleBytes); }

// The host is kept by reference and must outlive the service. Each failure leaves its reason in
// problem_ and registered_ false; the timer then never starts, and Refresh and AnnounceSeek return
// at once.
MprisService::MprisService(MediaPlayerHost& host, const QDBusConnection& connection)
    : host_(host), connection_(connection) {
    if (!connection_.isConnected()) {
        problem_ = QStringLiteral("no session bus (%1)").arg(connection_.lastError().message());
        return;
    }
    // The object comes before the name: a client that sees the name appear may call immediately
    // and must find something that answers.
    if (!connection_.registerVirtualObject(QString::fromLatin1(ObjectPath), this)) {
        problem_ = QStringLiteral("the object %1 could not be registered").arg(QString::fromLatin1(ObjectPath));
        return;
    }
    // A second instance finds the name taken and stays off the bus; the first one keeps answering.
    if (!connection_.registerService(QString::fromLatin1(BusName))) {
        problem_ = QStringLiteral("the name %1 is taken (%2)")
                       .arg(QString::fromLatin1(BusName), connection_.lastError().message());
        // The destructor cleans up only when registered_ is set, so the object has to be withdrawn
        // here.
        connection_.unregisterObject(QString::fromLatin1(ObjectPath));
        return;
    }
    registered_ = true;
    // The state at start-up is the baseline for both comparisons and is taken before the timer
    // starts. Otherwise the first Refresh would announce every property as changed.
    announcedPlayer_ = playerProperties();
    rememberPosition();
    poll_.setInterval(PollMs);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { Refresh(); });
    poll_.start();
}

MprisService::~MprisService() {
    poll_.stop();
    // The name goes first, so that clients see the player leave before its object stops answering.
    if (registered_) {
        connection_.unregisterService(QString::fromLatin1(BusName));
        connection_.unregisterObject(QString::fromLatin1(ObjectPath));
    }
}

// Song 7 becomes a path ending in /song/7. Elements of an object path may hold only letters,
// digits and underscores, so a decimal number fits. SetPosition compares against this same text to
// tell whether the caller still means the current song.
QString MprisService::TrackId(std::uint64_t songNumber) {
    return QStringLiteral("/org/mpris/MediaPlayer2/quorvane/song/%1").arg(songNumber);
}

QString MprisService::introspect(const QString&) const { return QString::fromLatin1(Introspection); }

QString MprisService::playbackStatus() const {
    switch (host_.PlaybackState()) {
    case MediaPlayerHost::Playback::Playing: return QStringLiteral("Playing");
    case MediaPlayerHost::Playback::Paused: return QStringLiteral("Paused");
    // Leaves for the return below, which also serves a value outside the enumeration. Without a
    // default label the compiler can warn when a new state is not handled here.
    case MediaPlayerHost::Playback::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    // Without a song the track id is the one MPRIS keeps for "no track".
    if (!host_.SongLoaded()) {
        m.insert(QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return m;
    }
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId(host_.SongNumber()))));
    m.insert(QStringLiteral("xesam:title"), MprisTitleText(host_.SongTitle()));
    // The path is decoded from the system's bytes first, then percent-encoded, so a space in a
    // file name is sent as %20.
    m.insert(QStringLiteral("xesam:url"),
             QUrl::fromLocalFile(vcl::DecodePath(host_.SongPath())).toString(QUrl::FullyEncoded));
    // An unknown length is left out instead of being sent as 0. Once it is known the map differs
    // from the announced one, and Refresh sends the metadata again.
    if (const std::int64_t length = host_.LengthMicroseconds(); length > 0) {
        // QtDBus marshals qlonglong as type x. std::int64_t is plain long on 64-bit Linux, which
        // QtDBus has no D-Bus type for, hence the casts here and at the positions.
        m.insert(QStringLiteral("mpris:length"), QVariant::fromValue(static_cast<qlonglong>(length)));
    }
    return m;
}

// These values are constant, so Refresh does not compare them and no change is ever announced for
// this interface.
QVariantMap MprisService::rootProperties() const {
    return {
        {QStringLiteral("CanQuit"), true},
        {QStringLiteral("CanRaise"), true},
        {QStringLiteral("CanSetFullscreen"), false},
        {QStringLiteral("Fullscreen"), false},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), QStringLiteral("Quorvane")},
        {QStringLiteral("DesktopEntry"), QStringLiteral("quorvane")},
        {QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {QStringLiteral("SupportedMimeTypes"),
         QStringList{QStringLiteral("audio/midi"), QStringLiteral("audio/x-midi"),
                     QStringLiteral("application/x-recomposer-rcp"), QStringLiteral("application/x-recomposer-g36")}},
    };
}

// Every player property but Position, which changes all the time and is announced only by Seeked.
QVariantMap MprisService::playerProperties() const {
    // Serves both the comparison in Refresh and the answers to Get and GetAll, so announced and
    // queried values are built alike. The volume is a fraction on the bus: 46 percent is given as
    // 0.46.
    const auto state = host_.PlaybackState();
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), host_.VolumePercent() / 100.0},
        {QStringLiteral("CanGoNext"), host_.HasEntries()},
        {QStringLiteral("CanGoPrevious"), host_.HasEntries()},
        {QStringLiteral("CanPlay"), host_.SongLoaded() && state != MediaPlayerHost::Playback::Playing},
        {QStringLiteral("CanPause"), state == MediaPlayerHost::Playback::Playing},
        {QStringLiteral("CanSeek"), host_.SongLoaded() && host_.CanSeek()},
        {QStringLiteral("CanControl"), true},
    };
}

// Called by the timer and also straight after bus commands, so their effect is announced without
// waiting for the next poll. What the host changes by itself is found at the next timer tick.
void MprisService::Refresh() {
    if (!registered_) return;
    noticeJump();
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Metadata counts as one value: when only the length changes, the whole map is sent again.
        if (announcedPlayer_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    announcedPlayer_ = now;
    // Without this test a signal would go out at every tick, four times a second, even with
    // nothing to tell.
    if (!changed.isEmpty()) announce(PlayerInterface, changed);
}

// Position, song, state and clock belong together: noticeJump adds the time run since this moment
// to this position, so none of them may be renewed alone.
void MprisService::rememberPosition() {
    lastPosition_ = host_.PositionMicroseconds();
    lastSong_ = host_.SongNumber();
    lastState_ = host_.PlaybackState();
    sincePosition_.start();
}

void MprisService::noticeJump() {
    const auto state = host_.PlaybackState();
    const std::int64_t now = host_.PositionMicroseconds();
    // Only within one song and one state: a start, a stop or another song moves the position by itself.
    if (host_.SongNumber() == lastSong_ && state == lastState_ && state != MediaPlayerHost::Playback::Stopped) {
        // The clock counts in nanoseconds and positions in microseconds. While paused the song is
        // expected to stand still, so no running time is added.
        const std::int64_t ran = state == MediaPlayerHost::Playback::Playing ? sincePosition_.nsecsElapsed() / 1000 : 0;
        // Example while playing: remembered at 10 s and checked 0.25 s later, a position above
        // 11.25 s or below 9.5 s is a jump. The backward limit is half as wide and is measured
        // from the remembered position, not from the expected one.
        if (now > lastPosition_ + ran + JumpMicroseconds || now < lastPosition_ - JumpMicroseconds / 2) {
            AnnounceSeek();
            return;
        }
    }
    // The baseline moves along at every check, so small differences between the song's clock and
    // this one do not add up to a false jump.
    rememberPosition();
}

void MprisService::AnnounceSeek() {
    if (!registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                     QString::fromLatin1(PlayerInterface), QStringLiteral("Seeked"));
    signal << static_cast<qlonglong>(host_.PositionMicroseconds());
    connection_.send(signal);
    // Makes the new position the baseline, otherwise the next poll would find the same jump and
    // announce it again.
    rememberPosition();
}

void MprisService::HostSeeked() {
    // During a seek that came from the bus this stays silent, because seekLater sends the signal
    // itself once SeekTo has returned. The client thus gets one Seeked, not two.
    if (!busSeek_) AnnounceSeek();
}

void MprisService::seekLater(std::function<std::optional<std::int64_t>()> target) {
    // With poll_ as context, a call still waiting in the event loop is dropped when poll_ is
    // destroyed, so it cannot run on a service that is gone.
    QTimer::singleShot(0, &poll_, [this, target = std::move(target)] {
        // Where to go is worked out now: the song or its position may have changed since the call.
        if (const std::optional<std::int64_t> to = host_.SongLoaded() && host_.CanSeek() ? target() : std::nullopt) {
            busSeek_ = true;
            const bool moved = host_.SeekTo(*to);
            busSeek_ = false;
            if (moved) AnnounceSeek();
        }
        // Also runs when no seek took place: the target function may have moved on to the next
        // song, which then has to be announced.
        Refresh();
    });
}

void MprisService::announce(const char* interface, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                     QString::fromLatin1(PropertiesInterface),
                                                     QStringLiteral("PropertiesChanged"));
    // The signal takes three arguments. The last lists properties that changed without their value
    // being given; it stays empty, since the new values are in the map.
    signal << QString::fromLatin1(interface) << changed << QStringList();
    connection_.send(signal);
}

// Runs a host command from the event loop, after the handler has sent its reply. This matters most
// for Quit, whose caller would otherwise risk getting no answer.
void MprisService::later(void (MediaPlayerHost::*command)()) {
    QTimer::singleShot(0, &poll_, [this, command] {
        (host_.*command)();
        Refresh();
    });
}

// The handlers return true for errors as well, because an error reply has then been sent. False
// tells QtDBus that the message was not dealt with here.
bool MprisService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString interface = message.interface();
    if (interface == QLatin1String(PropertiesInterface)) return handleProperties(message, connection);
    if (interface == QLatin1String(PlayerInterface)) return handlePlayer(message, connection);
    if (interface == QLatin1String(RootInterface)) return handleRoot(message, connection);
    return false;
}

bool MprisService::handleProperties(const QDBusMessage& message, const QDBusConnection& connection) {
    const QList<QVariant> args = message.arguments();
    const QString member = message.member();
    // Get, GetAll and Set all name the interface as their first argument, so it is checked once,
    // before the member is looked at.
    const QString interface = args.isEmpty() ? QString() : args[0].toString();
    const bool root = interface == QLatin1String(RootInterface);
    const bool player = interface == QLatin1String(PlayerInterface);
    if (!root && !player) {
        connection.send(errorReply(message, QStringLiteral("No such interface: %1").arg(interface)));
        return true;
    }
    QVariantMap all = root ? rootProperties() : playerProperties();
    // Position is added only for queries. Inside playerProperties it would make Refresh announce a
    // change at nearly every tick of a playing song.
    if (player) all.insert(QStringLiteral("Position"), QVariant::fromValue(static_cast<qlonglong>(host_.PositionMicroseconds())));

    if (member == QLatin1String("GetAll") && args.size() == 1) {
        connection.send(message.createReply(QVariant::fromValue(all)));
        return true;
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
        const QString name = args[1].toString();
        if (!all.contains(name)) {
            connection.send(errorReply(message, QStringLiteral("No such property: %1").arg(name)));
            return true;
        }
        // Get must return a variant. Without the QDBusVariant wrapper the bare type would be sent,
        // and the reply would not have the signature clients expect.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return true;
    }
    if (member == QLatin1String("Set") && args.size() == 3) {
        const QString name = args[1].toString();
        // The new value comes wrapped in a variant. An argument of another type yields an empty
        // one, which the number test for Volume turns down.
        const QVariant value = args[2].value<QDBusVariant>().variant();
        if (player && name == QLatin1String("Volume")) {
            bool ok = false;
            const double volume = value.toDouble(&ok);
            if (!ok) {
                connection.send(errorReply(message, QStringLiteral("Volume takes a number")));
                return true;
            }
            // Whole percent steps, as the keys make; outside 0..1 is held at the nearest end.
            host_.SetVolumePercent(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0)));
            connection.send(message.createReply());
            // Volume is set directly, not queued, so the new value can be announced at once. A
            // request for 0.456 sets 46 percent and is announced as 0.46 if the host takes it as
            // given.
            Refresh();
            return true;
        }
        if (player && name == QLatin1String("Rate")) {
            // The only rate is 1; a request for another one changes nothing.
            connection.send(message.createReply());
            return true;
        }
        // Reached for every other name on either interface, whether or not such a property exists.
        connection.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                                 QStringLiteral("%1 cannot be set").arg(name)));
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    return true;
}

bool MprisService::handlePlayer(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("Play")) {
        later(&MediaPlayerHost::Play);
    } else if (member == QLatin1String("Pause")) {
        later(&MediaPlayerHost::Pause);
    } else if (member == QLatin1String("PlayPause")) {
        // The choice between the two is made when the call arrives, not when the queued command
        // runs.
        later(host_.PlaybackState() == MediaPlayerHost::Playback::Playing ? &MediaPlayerHost::Pause
                                                                          : &MediaPlayerHost::Play);
    } else if (member == QLatin1String("Stop")) {
        later(&MediaPlayerHost::Stop);
    } else if (member == QLatin1String("Next")) {
        later(&MediaPlayerHost::Next);
    } else if (member == QLatin1String("Previous")) {
        later(&MediaPlayerHost::Previous);
    } else if (member == QLatin1String("Seek") && args.size() == 1) {
        const std::int64_t offset = args[0].toLongLong();
        seekLater([this, offset]() -> std::optional<std::int64_t> {
            // At 5 s an offset of -10 s gives 0, not a negative position. The position is read
            // when the queued seek runs, so an earlier seek still in the queue is counted in.
            const std::int64_t target = std::max<std::int64_t>(0, host_.PositionMicroseconds() + offset);
            const std::int64_t length = host_.LengthMicroseconds();
            // Past the end is the next song, as MPRIS asks of a seek.
            if (length > 0 && target > length) {
                host_.Next();
                return std::nullopt;
            }
            return target;
        });
    } else if (member == QLatin1String("SetPosition") && args.size() == 2) {
        const QString track = args[0].value<QDBusObjectPath>().path();
        const std::int64_t target = args[1].toLongLong();
        // A request for another song than the current one, or outside the song, is ignored.
        seekLater([this, track, target]() -> std::optional<std::int64_t> {
            const std::int64_t length = host_.LengthMicroseconds();
            // The track is compared when the queued seek runs, so a request made just before a
            // song change does not move the new song. A position equal to the length is still
            // accepted.
            if (track != TrackId(host_.SongNumber()) || target < 0 || (length > 0 && target > length)) return std::nullopt;
            return target;
        });
    } else if (member == QLatin1String("OpenUri") && args.size() == 1) {
        const QUrl url(args[0].toString());
        if (!url.isLocalFile()) {
            connection.send(errorReply(message, QStringLiteral("Only file: URIs can be opened")));
            // Returns before the common reply at the end, since a call may be answered only once.
            return true;
        }
        const std::string path = vcl::EncodePath(url.toLocalFile());
        QTimer::singleShot(0, &poll_, [this, path] {
            host_.OpenSong(path);
            Refresh();
        });
    } else {
        // Seek, SetPosition and OpenUri with a wrong number of arguments end here as well.
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }
    // Says that the command was accepted, not that it worked: it has not run yet at this point.
    connection.send(message.createReply());
    return true;
}

bool MprisService::handleRoot(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    if (member == QLatin1String("Raise")) {
        // Runs before the reply, unlike Quit, and is not followed by a Refresh.
        host_.Raise();
    } else if (member == QLatin1String("Quit")) {
        later(&MediaPlayerHost::Quit);
    } else {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }
    connection.send(message.createReply());
    return true;
}
