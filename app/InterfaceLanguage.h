#pragma once
// The language of the interface's own texts: Japanese, the program's own, unless English is chosen by the
// option "--lang en" or the settings value "Language" = "en" (the option wins). English comes from the
// translation built into the program.

#include <string>

enum class InterfaceLanguage { Japanese, English };

// Takes "--lang VALUE" and "--lang=VALUE" out of argv (so they are not taken for songs) and gives the
// last VALUE; empty when there is none. A "--lang" without a value is taken out too.
[[nodiscard]] std::string TakeLanguageOption(int& argc, char** argv);

// The option when given, else the settings value; "en" (any case) chooses English, any other value
// Japanese.
[[nodiscard]] InterfaceLanguage ChooseInterfaceLanguage(const std::string& option, const std::string& setting);

// Installs the translation for the language, replacing one installed before; Japanese installs none.
// False when the English translation cannot be loaded (the texts then stay Japanese). [main]
bool InstallInterfaceLanguage(InterfaceLanguage language);

// At start-up: chooses by the option and the "Language" settings value (missing or unreadable: none),
// installs, and gives the language the interface is in. [main]
InterfaceLanguage StartInterfaceLanguage(const std::string& option);
