#include "platform/vcl/Settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/vcl/Exceptions.h"

namespace vcl {
namespace {

const QString kProgramKey = QStringLiteral("Quorvane");

// Values are byte strings in the system's encoding (UTF-8 here, the ANSI code page on Windows) and are
// kept as text. Bytes that are no text in that encoding (a Shift-JIS song title on Linux) would be
// changed by the conversion, so they are kept as "bytes:" and their percent-encoded form; a text that
// itself starts with "bytes:" is kept the same way, so reading gives back exactly what was written.
const QString kBytesPrefix = QStringLiteral("bytes:");

QString ToStored(const std::string& value) {
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    const QString text = QString::fromLocal8Bit(bytes);
    if (text.toLocal8Bit() == bytes && !text.startsWith(kBytesPrefix)) return text;
    return kBytesPrefix + QString::fromLatin1(bytes.toPercentEncoding());
}

std::string FromStored(QString text) {
    // A registry string ends at its first NUL.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) text.truncate(nul);
    QByteArray bytes;
    if (text.startsWith(kBytesPrefix)) {
        bytes = QByteArray::fromPercentEncoding(text.mid(kBytesPrefix.size()).toLatin1());
        if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
    } else {
        bytes = text.toLocal8Bit();
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal with an optional sign, or "0x"/"0X" and hexadecimal digits (up to 32 bits, taken as a signed
// 32-bit number) when the text is longer than two characters. Anything else is no number.
std::optional<int> ParseInteger(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFu) return std::nullopt;
        }
        return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

#ifndef Q_OS_WIN
std::mutex noticeLock;
std::string pendingNotice;

void SetNotice(std::string text) {
    const std::lock_guard<std::mutex> lock(noticeLock);
    if (pendingNotice.empty()) pendingNotice = std::move(text);
}

// What this program and QSettings write: UTF-8 text without NUL bytes (other control characters of a
// value may stand as they are).
bool IsSettingsText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0')) return false;
    QStringDecoder utf8(QStringConverter::Utf8);
    (void)utf8.decode(bytes);
    return !utf8.hasError();
}

// A name beside the broken file that nothing has yet: Quorvane.ini.broken-20261221-031500 (then -2...).
QString BrokenName(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".broken-") + stamp;
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) name = base + QLatin1Char('-') + QString::number(n);
    return name;
}
#endif

}  // namespace

struct RegistrySettings::Impl {
#ifdef Q_OS_WIN
    // HKEY_CURRENT_USER\Software\Veltmarhaus, values in its sub-key Quorvane.
    QSettings settings{QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltmarhaus"), QSettings::NativeFormat};

    Impl() { settings.beginGroup(kProgramKey); }
    QSettings& store() { return settings; }
    bool RepairAfterFailedWrite() { return false; }
#else
    // The file QSettings uses for organisation Veltmarhaus and application Quorvane in INI format, named
    // here so that the configuration folder is looked up (XDG_CONFIG_HOME) each time the settings open.
    QString path = QString::fromStdString(SettingsLocation());
    std::unique_ptr<QSettings> settings;

    Impl() {
        Open();
        // A file that cannot be read as settings (binary garbage, a folder in its place) would fail
        // every write of every run, and QSettings rewrites what it could parse of it: it goes aside at
        // once, before anything is written, and the settings start afresh.
        const QFileInfo file(path);
        if (!file.exists() && !file.isSymLink()) return;
        const char* why = nullptr;
        if (!file.isFile()) {
            why = "it is not a file";
        } else if (settings->status() == QSettings::AccessError || !file.isReadable()) {
            why = "it cannot be read";
        } else if (settings->status() == QSettings::FormatError || !IsSettingsText(path)) {
            // QSettings reports a format error only when it parses the file, not for a copy it keeps
            // from an earlier opening: the text is looked at here as well.
            why = "it holds no settings text";
        }
        if (why != nullptr) MoveAside(why, {});
    }

    QSettings& store() { return *settings; }

    void Open() {
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        settings->beginGroup(kProgramKey);
    }

    // Keeps the broken file under a new name beside it and opens a fresh store holding carried.
    // False when it cannot be moved (the folder may not be written either); nothing changes then.
    bool MoveAside(const char* why, const QList<std::pair<QString, QVariant>>& carried) {
        settings.reset();
        const QString keptAs = BrokenName(path);
        const bool moved = QDir().rename(path, keptAs);
        Open();
        if (!moved) return false;
        for (const auto& [key, value] : carried) settings->setValue(key, value);
        SetNotice("The settings file " + path.toStdString() + " could not be used (" + why + "). It was kept as " +
                  keptAs.toStdString() + " and new settings were started.");
        return true;
    }

    // A settings file that reads but cannot be written (its permissions, its owner): it goes aside and
    // a fresh one takes every value it held. False when that is not possible either.
    bool RepairAfterFailedWrite() {
        const QFileInfo file(path);
        if (!file.exists() || !file.isFile()) return false;
        // What a file that is no settings text held is not carried into the fresh one.
        const bool readable = settings->status() == QSettings::AccessError && IsSettingsText(path);
        QList<std::pair<QString, QVariant>> carried;
        if (readable) {
            for (const QString& key : settings->allKeys()) carried.append({key, settings->value(key)});
        }
        if (!MoveAside(readable ? "it cannot be written" : "it holds no settings text", carried)) return false;
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
#endif

    std::optional<std::string> Read(const std::string& name) {
        const QString key = QString::fromStdString(name);
        if (!store().contains(key)) return std::nullopt;
        const QVariant value = store().value(key);
        if (value.metaType().id() != QMetaType::QString) {
            throw ERegistryException("Invalid data type for " + Quoted(name));
        }
        return FromStored(value.toString());
    }

    void Write(const std::string& name, const std::string& value) {
        store().setValue(QString::fromStdString(name), ToStored(value));
        store().sync();
        if (store().status() == QSettings::NoError) return;
        if (RepairAfterFailedWrite()) {
            store().setValue(QString::fromStdString(name), ToStored(value));
            store().sync();
            if (store().status() == QSettings::NoError) return;
        }
        throw ERegistryException("Failed to set data for " + Quoted(name) + " in " + SettingsLocation());
    }
};

RegistrySettings::RegistrySettings() : impl_(std::make_unique<Impl>()) {
#ifndef Q_OS_WIN
    // The program's key is opened under its maker's, created when missing; a folder that cannot be made
    // shows up at the first write.
    QDir().mkpath(QFileInfo(QString::fromStdString(SettingsLocation())).absolutePath());
#endif
}

RegistrySettings::~RegistrySettings() = default;

std::string RegistrySettings::ReadString(const std::string& name, const std::string& defaultValue) {
    return impl_->Read(name).value_or(defaultValue);
}

int RegistrySettings::ReadInteger(const std::string& name, int defaultValue) {
    const std::optional<std::string> text = impl_->Read(name);
    if (!text) return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

bool RegistrySettings::ReadBool(const std::string& name, bool defaultValue) {
    return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

void RegistrySettings::WriteString(const std::string& name, const std::string& value) { impl_->Write(name, value); }

void RegistrySettings::WriteInteger(const std::string& name, int value) {
    impl_->Write(name, std::to_string(value));
}

void RegistrySettings::WriteBool(const std::string& name, bool value) { impl_->Write(name, value ? "1" : "0"); }

std::string TakeSettingsNotice() {
#ifdef Q_OS_WIN
    return {};
#else
    const std::lock_guard<std::mutex> lock(noticeLock);
    return std::exchange(pendingNotice, std::string());
#endif
}

std::string SettingsLocation() {
#ifdef Q_OS_WIN
    return "HKEY_CURRENT_USER\\Software\\Veltmarhaus\\Quorvane";
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (folder + QStringLiteral("/Veltmarhaus/Quorvane.ini")).toStdString();
#endif
}

}  // namespace vcl
