// The interface in English: chosen by the option or the settings value, Japanese by default, and with
// English loaded no window, menu, button or dialog shows a Japanese text. QUORVANE_SCREENSHOT_DIR set to a
// folder saves pictures of the three windows in both languages there.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/InterfaceLanguage.h"
#include "app/SettingsCodes.h"
#include "app/TAboutBox.h"
#include "platform/vcl/QtDialogs.h"
#include "playlist/PlaylistEntry.h"
#include "tests/app/AppTestSupport.h"

namespace {

// ---- Choosing the language

struct OptionCase {
    // Also the suffix of the generated test's name, so it has to be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    // The text TakeLanguageOption returns: empty when the option is absent and also when it stands
    // last with nothing after it.
    std::string value;
    // The words that remain after the program's name, in their old order.
    std::vector<std::string> left;
};

// GoogleTest finds this through the type's namespace and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class LanguageOption : public ::testing::TestWithParam<OptionCase> {};

// TakeLanguageOption changes both argc and argv. For "Separate" the call gets argc 4 (quorvane,
// --lang, en, a.mid) and leaves argc 2 with a.mid at index 1.
TEST_P(LanguageOption, IsTakenOutOfTheSongs) {
    const OptionCase& c = GetParam();
    std::vector<std::string> storage{"quorvane"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so storage must be complete before this loop;
    // a later push_back could move the strings and leave argv dangling.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // Counts the program's name but not the closing null, as main receives it.
    int argc = static_cast<int>(storage.size());
    EXPECT_EQ(TakeLanguageOption(argc, argv.data()), c.value);
    std::vector<std::string> left;
    for (int i = 1; i < argc; ++i) left.emplace_back(argv[static_cast<std::size_t>(i)]);
    EXPECT_EQ(left, c.left);
    // The closing null has to move up with the words: after two of four are taken out it is
    // expected at index 2.
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
}

// Repeated options are all removed and the last value counts. An option without a value is removed
// too, while a word that merely begins like it, --language.mid, stays a song.
INSTANTIATE_TEST_SUITE_P(
    Language, LanguageOption,
    ::testing::Values(OptionCase{"None", {"a.mid", "b.mid"}, "", {"a.mid", "b.mid"}},
                      OptionCase{"Separate", {"--lang", "en", "a.mid"}, "en", {"a.mid"}},
                      OptionCase{"Joined", {"a.mid", "--lang=en"}, "en", {"a.mid"}},
                      OptionCase{"LastWins", {"--lang", "en", "--lang=ja", "a.mid"}, "ja", {"a.mid"}},
                      OptionCase{"WithoutValue", {"a.mid", "--lang"}, "", {"a.mid"}},
                      OptionCase{"ASongNamedLikeIt", {"--language.mid"}, "", {"--language.mid"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The first argument is the option's value, the second the setting's. An empty option lets the
// setting decide, "EN" counts like "en", and a longer word such as "english" falls back to
// Japanese.
TEST(Language, TheOptionWinsOverTheSettingAndOnlyEnChoosesEnglish) {
    EXPECT_EQ(ChooseInterfaceLanguage("", ""), InterfaceLanguage::Japanese);
    EXPECT_EQ(ChooseInterfaceLanguage("", "en"), InterfaceLanguage::English);
    EXPECT_EQ(ChooseInterfaceLanguage("", "EN"), InterfaceLanguage::English);
    EXPECT_EQ(ChooseInterfaceLanguage("", "ja"), InterfaceLanguage::Japanese);
    EXPECT_EQ(ChooseInterfaceLanguage("", "english"), InterfaceLanguage::Japanese);
    EXPECT_EQ(ChooseInterfaceLanguage("en", ""), InterfaceLanguage::English);
    EXPECT_EQ(ChooseInterfaceLanguage("ja", "en"), InterfaceLanguage::Japanese);
}

// ---- Every text of the windows

bool HasJapanese(const QString& text) {
    // The ranges take in kana with the ideographic space and punctuation, the common ideographs,
    // and the half- and full-width forms. A caption whose words are translated but which keeps a
    // U+3000 space is therefore still reported.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every text a person can see on a window and its children: titles, captions, tooltips, menus, actions.
std::vector<QString> TextsOf(const QWidget& window) {
    // findChildren does not return the window itself, so its own title and tooltip are put in
    // first.
    std::vector<QString> texts{window.windowTitle(), window.toolTip()};
    const auto take = [&texts](const QWidget* w) {
        texts.push_back(w->windowTitle());
        texts.push_back(w->toolTip());
        texts.push_back(w->statusTip());
        texts.push_back(w->whatsThis());
        if (const auto* label = qobject_cast<const QLabel*>(w)) texts.push_back(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) texts.push_back(button->text());
        if (const auto* menu = qobject_cast<const QMenu*>(w)) texts.push_back(menu->title());
        if (const auto* tree = qobject_cast<const QTreeWidget*>(w)) {
            // Column headings are read but not the rows: rows hold song titles, which may be
            // Japanese in either language.
            for (int i = 0; i < tree->columnCount(); ++i) texts.push_back(tree->headerItem()->text(i));
        }
    };
    for (const QWidget* w : window.findChildren<QWidget*>()) take(w);
    // Actions are not widgets, so the walk above misses them. An action without a tooltip of its
    // own reports its caption there, so one caption can be listed twice.
    for (const QAction* a : window.findChildren<QAction*>()) {
        texts.push_back(a->text());
        texts.push_back(a->toolTip());
        texts.push_back(a->statusTip());
        if (a->menu() != nullptr) texts.push_back(a->menu()->title());
    }
    return texts;
}

std::vector<QString> JapaneseTextsOf(const QWidget& window) {
    std::vector<QString> japanese;
    for (const QString& text : TextsOf(window)) {
        if (HasJapanese(text)) japanese.push_back(text);
    }
    return japanese;
}

// Does nothing unless the folder variable is set, so ordinary runs write no pictures. A picture
// that cannot be saved does not fail the test.
void SaveScreenshot(QWidget& window, const char* name) {
    const QByteArray folder = qgetenv("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    window.adjustSize();
    window.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Adds the about box and the language to the base fixture. A test first calls
// StartInterfaceLanguage, then MakeWindows, and may use form, form3 and aboutBox after that.
class EnglishInterface : public apptest::WindowTest {
protected:
    void TearDown() override {
        aboutBox.reset();  // before the main window, its owner
        // The installed language outlasts the windows of one test, so it is put back for later
        // tests in the same program, which expect the Japanese texts.
        InstallInterfaceLanguage(InterfaceLanguage::Japanese);
        WindowTest::TearDown();
    }

    // The three windows, made after the language is installed, as the program makes them.
    // A song without title and copyright is open: the labels and its entry show the scanners' stand-ins.
    void MakeWindows() {
        MakeWindow();
        aboutBox = std::make_unique<TAboutBox>(form.get());
        // Rows 0 to 2 of the list: a plain ASCII title, one with a Latin-1 byte and one in
        // Shift-JIS.
        songPaths = AddSongs({"Greensleeves", "F\xFCr Elise", "\x8D\x72\x8F\xE9\x82\xCC\x8C\x8E"});
        const testsupport::Bytes untitled = testsupport::SmfBuilder{}
                                                .format(0)
                                                .division(480)
                                                .track([](testsupport::TrackBuilder& t) {
                                                    t.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack();
                                                })
                                                .bytes();
        const std::string bytes(untitled.begin(), untitled.end());
        // Opened, its entry has the image's stand-in; added to the list, the file's.
        dialogs.openAnswers.push_back(std::vector<std::string>{apptest::WriteFile(songs, "untitled.mid", bytes)});
        // The queued answer is what the open dialog returns during this click, so it must be
        // pushed beforehand. The opened song becomes row 3, and the one added next row 4.
        form->K2Click(nullptr);
        form3->AddSongs({apptest::WriteFile(songs, "untitled2.mid", bytes)}, false);
        form3->show();
    }

    // Failures are added without stopping, so a single run names all the untranslated texts of the
    // three windows. MakeWindows must have run, since the three pointers are dereferenced.
    void ExpectNoJapanese() {
        for (QWidget* window : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form3.get()),
                                static_cast<QWidget*>(aboutBox.get())}) {
            SCOPED_TRACE(window->objectName().toStdString());
            const std::vector<QString> japanese = JapaneseTextsOf(*window);
            for (const QString& text : japanese) ADD_FAILURE() << "no English for: " << text.toStdString();
        }
    }

    // Has to be emptied before form is destroyed, because the main window owns the box as well and
    // would delete it a second time.
    std::unique_ptr<TAboutBox> aboutBox;
    // Paths of the three titled songs in list order; index 1 is the Latin-1 one.
    std::vector<std::string> songPaths;
};

TEST_F(EnglishInterface, IsJapaneseByDefault) {
    // The settings folder is new and empty, so neither option nor setting names a language here.
    ASSERT_EQ(StartInterfaceLanguage(""), InterfaceLanguage::Japanese);
    MakeWindows();
    EXPECT_EQ(form->Label3->text(), QStringLiteral("タイトル"));
    EXPECT_EQ(form3->windowTitle(), QStringLiteral("演奏リスト"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("タイトルの記述無し"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("著作権の記述無し"));
    EXPECT_EQ(list()->topLevelItem(3)->text(0), QStringLiteral("タイトルの記述無し"));
    EXPECT_EQ(list()->topLevelItem(4)->text(0), QStringLiteral("タイトルの記述なし"));
    // The walk sees the Japanese texts that English replaces.
    EXPECT_GE(JapaneseTextsOf(*form).size(), 30u);
    // Lower bounds leave room for new texts. They also guard the English tests, which would pass
    // without checking anything if the walk found no texts.
    EXPECT_GE(JapaneseTextsOf(*form3).size(), 8u);
    EXPECT_GE(JapaneseTextsOf(*aboutBox).size(), 4u);
    SaveScreenshot(*form, "main-ja");
    SaveScreenshot(*form3, "playlist-ja");
    SaveScreenshot(*aboutBox, "about-ja");
}

TEST_F(EnglishInterface, TheOptionLeavesNoJapaneseText) {
    ASSERT_EQ(StartInterfaceLanguage("en"), InterfaceLanguage::English);
    MakeWindows();
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Title"));
    EXPECT_EQ(form3->windowTitle(), QStringLiteral("Play List"));
    EXPECT_EQ(aboutBox->windowTitle(), QStringLiteral("About"));
    ExpectNoJapanese();
    // Song titles are the songs' own, in any language; the stand-ins for missing ones are the interface's.
    EXPECT_EQ(list()->topLevelItem(2)->text(0), QStringLiteral("荒城の月"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("No title"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("No copyright"));
    // Fatal, because the next lines dereference rows 3 and 4: three titled songs, the opened one
    // and the added one make five.
    ASSERT_EQ(list()->topLevelItemCount(), 5);
    EXPECT_EQ(list()->topLevelItem(3)->text(0), QStringLiteral("No title"));
    EXPECT_EQ(list()->topLevelItem(4)->text(0), QStringLiteral("No title"));
    EXPECT_EQ(EntryTitle(list()->topLevelItem(4)), "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5")
        << "the entry keeps the stand-in's bytes";
    SaveScreenshot(*form, "main-en");
    SaveScreenshot(*form3, "playlist-en");
    SaveScreenshot(*aboutBox, "about-en");
    for (const auto& [menu, name] : {std::pair{form->KF1, "menu-file-en"}, std::pair{form->Show1, "menu-view-en"},
                                     std::pair{form->KO1, "menu-options-en"}}) {
        // popup returns at once, where exec would wait for a choice, so the menu can be pictured
        // and hidden again.
        menu->popup(QPoint(0, 0));
        SaveScreenshot(*menu, name);
        menu->hide();
    }
    // A Latin-1 title opened: shown as written.
    dialogs.openAnswers.push_back(std::vector<std::string>{songPaths.at(1)});
    form->K2Click(nullptr);
    EXPECT_EQ(form->Label4->text(), QStringLiteral("Für Elise"));
    SaveScreenshot(*form, "main-latin1-en");
}

TEST_F(EnglishInterface, TheSettingChoosesEnglishAndTheOptionJapanese) {
    // Must be written before StartInterfaceLanguage, which looks the setting up when the option is
    // empty.
    config.writeValues(std::string(settings::Language) + "=en\n");
    ASSERT_EQ(StartInterfaceLanguage(""), InterfaceLanguage::English);
    MakeWindows();
    ExpectNoJapanese();
    // The list window and the about box go before the main window they were built on, and Form3 is
    // cleared so that no pointer to the destroyed list window remains.
    form3.reset();
    form->Form3 = nullptr;
    aboutBox.reset();
    form.reset();
    ASSERT_EQ(StartInterfaceLanguage("ja"), InterfaceLanguage::Japanese);
    // Song files of the same names are written over, and a new dialog answer is queued, as the
    // first one was used up.
    MakeWindows();
    EXPECT_EQ(form->Label3->text(), QStringLiteral("タイトル"));
}

TEST_F(EnglishInterface, DialogsAndFiltersAreEnglish) {
    ASSERT_EQ(StartInterfaceLanguage("en"), InterfaceLanguage::English);
    for (const vcl::MsgDlgType type : {vcl::MsgDlgType::Warning, vcl::MsgDlgType::Error, vcl::MsgDlgType::Information,
                                       vcl::MsgDlgType::Confirmation}) {
        QMessageBox box;
        // All four buttons are asked for with each type, so every pairing of title and button
        // caption is checked; the box is never shown.
        vcl::ConfigureMessageBox(box, "text", type, vcl::mbYes | vcl::mbNo | vcl::mbCancel | vcl::mbOK);
        EXPECT_FALSE(HasJapanese(box.windowTitle())) << box.windowTitle().toStdString();
        for (QAbstractButton* button : box.buttons()) {
            EXPECT_FALSE(HasJapanese(button->text())) << button->text().toStdString();
        }
    }
    // The folder does not exist, so pathMustExist makes the call return its message instead of
    // accepting the file.
    const QString missing = vcl::RejectChosenFiles({QStringLiteral("/no/such/folder/x.mid")}, [] {
        vcl::FileDialogOptions options;
        options.pathMustExist = true;
        return options;
    }());
    EXPECT_TRUE(missing.contains(QStringLiteral("does not exist"))) << missing.toStdString();
    EXPECT_FALSE(HasJapanese(QString::fromStdString(OpenDialogFilter(true))));
}

// ---- The translation source

TEST(Translation, EveryMessageHasAFinishedEnglishTranslation) {
    QFile file(QStringLiteral(QUORVANE_TRANSLATION_SOURCE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QUORVANE_TRANSLATION_SOURCE;
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    // A parse error ends the loop as well as the end of the document does; the check after the
    // loop tells the two apart.
    while (xml.readNext() != QXmlStreamReader::EndDocument && !xml.hasError()) {
        if (!xml.isStartElement()) continue;
        // Remembered until the translation element that follows it, so a failure can name the
        // message it belongs to.
        if (xml.name() == QLatin1String("source")) source = xml.readElementText();
        if (xml.name() != QLatin1String("translation")) continue;
        ++messages;
        // Read before readElementText, which moves the reader to the closing tag, where the
        // attributes are gone.
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        const QString text = xml.readElementText();
        // A finished entry carries no type attribute; one marked type="unfinished" fails here.
        EXPECT_TRUE(type.isEmpty()) << source.toStdString() << " is " << type.toStdString();
        EXPECT_FALSE(text.isEmpty()) << source.toStdString();
        EXPECT_FALSE(HasJapanese(text)) << source.toStdString() << " -> " << text.toStdString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Without a lower bound a file with no messages would pass, since the loop would have checked
    // nothing.
    EXPECT_GE(messages, 60);
}

}  // namespace
