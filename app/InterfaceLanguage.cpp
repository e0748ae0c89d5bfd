/*
 * Picks the interface language at start-up and keeps at most one translator installed. The value
 * that TakeLanguageOption cuts out of argv goes to StartInterfaceLanguage, which weighs it against
 * the stored setting and has InstallInterfaceLanguage swap the translator. Qt does not take
 * ownership of an installed translator, so a static pointer here keeps it alive.
 */
#include "app/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>
#include <memory>

#include "app/SettingsCodes.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Settings.h"
#include "platform/win32/Win32.h"

namespace {

constexpr const char* kOption = "--lang";

std::string LanguageSetting() {
    try {
        vcl::RegistrySettings registry;
        return registry.ReadString(settings::Language, "");
    } catch (const vcl::Exception&) {
        return {};
    }
}

std::unique_ptr<QTranslator>& InstalledTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

std::string TakeLanguageOption(int& argc, char** argv) {
    std::string value;
    // Arguments are compacted in place; kept never passes i, so nothing unread is overwritten.
    // With {prog, --lang, en, a.mid}, argv[1] becomes a.mid, argv[2] becomes null and argc becomes
    // 2.
    int kept = 1;
    const std::size_t optionLength = std::strlen(kOption);
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, kOption) == 0) {
            value = i + 1 < argc && argv[i + 1] != nullptr ? argv[++i] : "";
            continue;
        }
        // The test for '=' right after the prefix leaves longer options such as "--language" in
        // argv.
        if (std::strncmp(argument, kOption, optionLength) == 0 && argument[optionLength] == '=') {
            value = argument + optionLength + 1;
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc) argv[kept] = nullptr;
    argc = kept;
    return value;
}

InterfaceLanguage ChooseInterfaceLanguage(const std::string& option, const std::string& setting) {
    const std::string& chosen = option.empty() ? setting : option;
    return QString::fromStdString(chosen).compare(QStringLiteral("en"), Qt::CaseInsensitive) == 0
               ? InterfaceLanguage::English
               : InterfaceLanguage::Japanese;
}

bool InstallInterfaceLanguage(InterfaceLanguage language) {
    std::unique_ptr<QTranslator>& installed = InstalledTranslator();
    // The old translator is taken out before it is destroyed, and before the new one loads, so a
    // failed load leaves the Japanese texts showing and not the previous translation.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language == InterfaceLanguage::Japanese) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/quorvane_en.qm"))) return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

InterfaceLanguage StartInterfaceLanguage(const std::string& option) {
    const InterfaceLanguage language = ChooseInterfaceLanguage(option, LanguageSetting());
    if (InstallInterfaceLanguage(language)) return language;
    win32::OutputDebugStringA("The English translation could not be loaded; the interface stays Japanese.");
    return InterfaceLanguage::Japanese;
}
