#pragma once
// Registry-style settings: string values in one key per program, as the class library's registry ini
// file keeps them. Stored through QSettings (organisation "Veltmarhaus", application "Quorvane"): the key
// HKEY_CURRENT_USER\Software\Veltmarhaus\Quorvane on Windows, an INI file in the user's configuration
// folder elsewhere ($XDG_CONFIG_HOME/Veltmarhaus/Quorvane.ini, group [Quorvane], looked up each time the
// settings open). Every value is a string; a value of any other type cannot be read.
// Values are byte strings in the system's encoding and are stored as text; bytes that are no text in that
// encoding (a Shift-JIS song title on Linux) are stored as "bytes:" and their percent-encoded form, so
// every value reads back byte for byte.
// A settings file that cannot be used (binary garbage, a folder in its place, a file that may not be
// written) is kept beside under a new name (Quorvane.ini.broken-YYYYMMDD-HHMMSS) and a fresh one takes
// its place, holding what could be read of the old one when it read as settings; TakeSettingsNotice
// then tells the user once.

#include <memory>
#include <string>

namespace vcl {

class RegistrySettings {
public:
    RegistrySettings();   // [main] opens the program's key, creating the parent when missing
    ~RegistrySettings();  // releases the access
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    // Missing values give the default. A value that exists with a non-string type throws ERegistryException.
    [[nodiscard]] std::string ReadString(const std::string& name, const std::string& defaultValue);
    // Decimal text, or hexadecimal after "0x"/"0X" when longer than two characters; else the default.
    [[nodiscard]] int ReadInteger(const std::string& name, int defaultValue);
    // An integer that is true when not 0.
    [[nodiscard]] bool ReadBool(const std::string& name, bool defaultValue);

    // Each write creates the key when missing; a failing write throws ERegistryException.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);  // "1" or "0"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the user is to be told about a settings file that was put aside, once: empty when there is
// nothing (new) to tell.  [main]
[[nodiscard]] std::string TakeSettingsNotice();

// Where the settings live (for tests and the README): the INI file on Linux and macOS.
[[nodiscard]] std::string SettingsLocation();

}  // namespace vcl
