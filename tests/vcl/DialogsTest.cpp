// The real Qt dialogs: filter conversion, how the file and message dialogs are set up from what the
// program asks, and the whole path through GetDialogs() with the dialogs answered by the test.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>

#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Fonts.h"
#include "platform/vcl/QtDialogs.h"
#include "tests/vcl/PrintQt.h"

namespace {

// Description and pattern list alternate between bars, with patterns split by semicolons. The
// first description has parentheses of its own, which is what the pattern read-back test below
// depends on.
const std::string kOpenFilter =
    "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt|RCPファイル|*.rcp;*.r36;*.g36";

struct FilterCase {
    const char* name;
    std::string filter;
    QStringList want;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class NameFilters : public ::testing::TestWithParam<FilterCase> {};

// Pairs with nothing to match are dropped. In "A|;|B|*.b; ;*.c" A has only empty pieces and
// disappears, while B skips its blank piece and becomes "B (*.b *.c)". A description with no
// pattern part goes too, and an empty filter gives an empty list.
TEST_P(NameFilters, ConvertToQtsForm) { EXPECT_EQ(vcl::QtNameFilters(GetParam().filter), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Dialogs, NameFilters,
    ::testing::Values(
        FilterCase{"OpenDialogWithConverter", kOpenFilter,
                   {QStringLiteral("MIDI File (*mid,*rmi) (*.mid *.rmi)"), QStringLiteral("リストファイル (*.txt)"),
                    QStringLiteral("RCPファイル (*.rcp *.r36 *.g36)")}},
        FilterCase{"OpenDialogWithoutConverter", "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt",
                   {QStringLiteral("MIDI File (*mid,*rmi) (*.mid *.rmi)"), QStringLiteral("リストファイル (*.txt)")}},
        FilterCase{"OneEntry", "Text|*.txt", {QStringLiteral("Text (*.txt)")}},
        FilterCase{"Empty", "", {}},
        FilterCase{"DescriptionWithoutPatternsIsLeftOut", "Text|*.txt|Orphan", {QStringLiteral("Text (*.txt)")}},
        FilterCase{"EmptyPatternsAreLeftOut", "A|;|B|*.b; ;*.c", {QStringLiteral("B (*.b *.c)")}},
        FilterCase{"AllFiles", "All|*", {QStringLiteral("All (*)")}}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST(Dialogs, QtReadsThePatternsBackFromTheConvertedFilters) {
    // Qt takes the patterns from the last parentheses; a description with its own must not confuse it.
    QFileDialog dialog;
    // Only Qt's own widget dialog has the QFileSystemModel looked up below; a native one would
    // leave nothing to inspect. The option is set before the filters so that they go to that
    // dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = vcl::QtNameFilters(kOpenFilter);
    dialog.setNameFilters(filters);
    // The model's name filters are the patterns Qt parsed out of the chosen entry.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // In the order of kOpenFilter, since the loop pairs by index. A parse of the first parentheses
    // would give *mid and *rmi without the dots.
    const std::vector<QStringList> want{{QStringLiteral("*.mid"), QStringLiteral("*.rmi")},
                                        {QStringLiteral("*.txt")},
                                        {QStringLiteral("*.rcp"), QStringLiteral("*.r36"), QStringLiteral("*.g36")}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        dialog.selectNameFilter(filters[static_cast<qsizetype>(i)]);
        EXPECT_EQ(model->nameFilters(), want[i]) << filters[static_cast<qsizetype>(i)].toStdString();
    }
}

TEST(Dialogs, OpenDialogOfTheMainWindow) {
    vcl::FileDialogOptions options;
    options.filter = kOpenFilter;
    options.hideReadOnly = true;
    options.fileMustExist = true;
    QFileDialog dialog;
    // The last argument is true for a save dialog. filterIndex is left at its default, and the
    // first entry is expected to be selected.
    vcl::ConfigureFileDialog(dialog, options, false);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.nameFilters(), vcl::QtNameFilters(kOpenFilter));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("MIDI File (*mid,*rmi) (*.mid *.rmi)"));
}

struct FileDialogCase {
    const char* name;
    bool save;
    vcl::FileDialogOptions options;
    QFileDialog::FileMode wantMode;
    QString wantFilter;
    // Without the leading dot: ".txt" is expected back as "txt", and "TXT" keeps its case.
    QString wantSuffix;
    // The reverse of Qt's DontConfirmOverwrite, so the test negates that option before comparing.
    bool wantOverwritePrompt;
};

void PrintTo(const FileDialogCase& c, std::ostream* os) { *os << c.name; }

// filterIndex counts from 1: 1 is "List (*.txt)", 2 is "All (*)". The rows with 0 and 9 expect the
// first entry, so an index out of range falls back to it and leaves no dialog without a filter.
vcl::FileDialogOptions Options(int filterIndex, bool multi, bool mustExist, std::string ext, bool overwrite) {
    vcl::FileDialogOptions o;
    o.filter = "List|*.txt|All|*";
    o.filterIndex = filterIndex;
    o.allowMultiSelect = multi;
    o.fileMustExist = mustExist;
    o.defaultExt = std::move(ext);
    o.overwritePrompt = overwrite;
    return o;
}

class FileDialogSetUp : public ::testing::TestWithParam<FileDialogCase> {};

TEST_P(FileDialogSetUp, FollowsEveryOption) {
    const FileDialogCase& c = GetParam();
    QFileDialog dialog;
    vcl::ConfigureFileDialog(dialog, c.options, c.save);
    EXPECT_EQ(dialog.acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Several files at once gives ExistingFiles; otherwise fileMustExist gives ExistingFile and
    // its absence AnyFile. Save rows expect AnyFile, because a new name must be accepted.
    EXPECT_EQ(dialog.fileMode(), c.wantMode);
    EXPECT_EQ(dialog.selectedNameFilter(), c.wantFilter);
    EXPECT_EQ(dialog.defaultSuffix(), c.wantSuffix);
    EXPECT_EQ(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.wantOverwritePrompt);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FileDialogSetUp,
    ::testing::Values(
        FileDialogCase{"OpenMustExist", false, Options(1, false, true, "", false), QFileDialog::ExistingFile,
                       QStringLiteral("List (*.txt)"), QString(), false},
        FileDialogCase{"OpenAnyName", false, Options(1, false, false, "", false), QFileDialog::AnyFile,
                       QStringLiteral("List (*.txt)"), QString(), false},
        FileDialogCase{"OpenSeveral", false, Options(2, true, true, "", false), QFileDialog::ExistingFiles,
                       QStringLiteral("All (*)"), QString(), false},
        FileDialogCase{"SaveListWithExtension", true, Options(1, false, false, "TXT", true), QFileDialog::AnyFile,
                       QStringLiteral("List (*.txt)"), QStringLiteral("TXT"), true},
        FileDialogCase{"SaveWithoutPrompt", true, Options(2, false, false, ".txt", false), QFileDialog::AnyFile,
                       QStringLiteral("All (*)"), QStringLiteral("txt"), false},
        FileDialogCase{"FilterIndexPastTheEnd", false, Options(9, false, true, "", false), QFileDialog::ExistingFile,
                       QStringLiteral("List (*.txt)"), QString(), false},
        FileDialogCase{"FilterIndexZero", false, Options(0, false, true, "", false), QFileDialog::ExistingFile,
                       QStringLiteral("List (*.txt)"), QString(), false}),
    [](const auto& test) { return std::string{test.param.name}; });

// RejectChosenFiles returns an empty string to accept the choice, otherwise the reason for
// refusing it.
TEST(Dialogs, RefusesChoicesThatMustExistAndDoNot) {
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("here.mid"));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString missing = dir.filePath(QStringLiteral("gone.mid"));
    // The folder nowhere is never made, so this path lacks its parent, while missing lacks only
    // the file. That is why pathMustExist refuses this one and accepts missing.
    const QString noFolder = dir.filePath(QStringLiteral("nowhere/list.txt"));

    vcl::FileDialogOptions mustExist;
    mustExist.fileMustExist = true;
    vcl::FileDialogOptions pathMustExist;
    pathMustExist.pathMustExist = true;
    const vcl::FileDialogOptions anything;

    EXPECT_TRUE(vcl::RejectChosenFiles({present}, mustExist).isEmpty());
    EXPECT_TRUE(vcl::RejectChosenFiles({missing}, anything).isEmpty());
    EXPECT_TRUE(vcl::RejectChosenFiles({missing}, pathMustExist).isEmpty());
    // One bad file refuses the whole choice, and the message starts with that file's path, not
    // with the first in the list.
    const QString why = vcl::RejectChosenFiles({present, missing}, mustExist);
    EXPECT_TRUE(why.startsWith(missing)) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("ファイルが見つかりません"))) << why.toStdString();
    EXPECT_TRUE(vcl::RejectChosenFiles({dir.path()}, mustExist).contains(QStringLiteral("見つかりません")))
        << "a folder is no file";
    EXPECT_TRUE(vcl::RejectChosenFiles({noFolder}, pathMustExist).contains(QStringLiteral("パスが存在しません")));
}

struct MessageCase {
    const char* name;
    vcl::MsgDlgType type;
    unsigned buttons;
    QMessageBox::Icon wantIcon;
    QString wantCaption;
    QMessageBox::StandardButtons wantButtons;
    QMessageBox::StandardButton wantDefault;
    QMessageBox::StandardButton wantEscape;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxSetUp : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageBoxSetUp, ShowsTheKindAndTheButtonsAskedFor) {
    const MessageCase& c = GetParam();
    QMessageBox box;
    // With Qt's automatic text format these tags would be rendered as bold, so the box has to be
    // set to plain text.
    vcl::ConfigureMessageBox(box, "Please Stop Player <b>now</b>", c.type, c.buttons);
    EXPECT_EQ(box.icon(), c.wantIcon);
    EXPECT_EQ(box.windowTitle(), c.wantCaption);
    EXPECT_EQ(box.standardButtons(), c.wantButtons);
    EXPECT_EQ(box.text(), QStringLiteral("Please Stop Player <b>now</b>"));
    EXPECT_EQ(box.textFormat(), Qt::PlainText) << "a text is never read as markup";
    if (c.wantDefault != QMessageBox::NoButton) {
        // defaultButton() returns a QPushButton pointer and button() a QAbstractButton pointer;
        // the cast gives EXPECT_EQ one type to compare.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(c.wantDefault));
    }
    // Pressing Escape or closing the window answers with this button: Cancel if present, else No,
    // else the lone OK.
    EXPECT_EQ(box.escapeButton(), box.button(c.wantEscape));
}

using SB = QMessageBox::StandardButton;
// The dialog type sets icon and caption together; the button mask is mapped separately. The
// default is Yes or OK, and a mask of 0 still gets OK, since a box needs a button to be closed
// with.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, MessageBoxSetUp,
    ::testing::Values(
        MessageCase{"WarningOk", vcl::MsgDlgType::Warning, vcl::mbOK, QMessageBox::Warning, QStringLiteral("警告"),
                    SB::Ok, SB::Ok, SB::Ok},
        MessageCase{"ErrorOkCancel", vcl::MsgDlgType::Error, vcl::mbOK | vcl::mbCancel, QMessageBox::Critical,
                    QStringLiteral("エラー"), SB::Ok | SB::Cancel, SB::Ok, SB::Cancel},
        MessageCase{"InformationOk", vcl::MsgDlgType::Information, vcl::mbOK, QMessageBox::Information,
                    QStringLiteral("情報"), SB::Ok, SB::Ok, SB::Ok},
        MessageCase{"ConfirmYesNo", vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo, QMessageBox::Question,
                    QStringLiteral("確認"), SB::Yes | SB::No, SB::Yes, SB::No},
        MessageCase{"ConfirmYesNoCancel", vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo | vcl::mbCancel,
                    QMessageBox::Question, QStringLiteral("確認"), SB::Yes | SB::No | SB::Cancel, SB::Yes, SB::Cancel},
        MessageCase{"NoButtonsAskedGetsOk", vcl::MsgDlgType::Warning, 0, QMessageBox::Warning, QStringLiteral("警告"),
                    SB::Ok, SB::Ok, SB::Ok}),
    [](const auto& test) { return std::string{test.param.name}; });

// A full stop is added only if the text does not already end in a sentence mark: "Done.",
// "Really?" and the Japanese 。 stay as they are. Empty text stays empty and does not become a lone
// dot. In the last case the byte 83 cannot start a UTF-8 character, so the text is not valid UTF-8
// and the pair 83 5E is read as Shift-JIS タ.
TEST(Dialogs, ExceptionTextEndsWithAFullStop) {
    EXPECT_EQ(vcl::ExceptionText("Cannot open file \"/x.mid\". No such file"),
              QStringLiteral("Cannot open file \"/x.mid\". No such file."));
    EXPECT_EQ(vcl::ExceptionText("Done."), QStringLiteral("Done."));
    EXPECT_EQ(vcl::ExceptionText("Really?"), QStringLiteral("Really?"));
    EXPECT_EQ(vcl::ExceptionText("失敗しました。"), QStringLiteral("失敗しました。"));
    EXPECT_EQ(vcl::ExceptionText(""), QString());
    // A path in the ANSI code page inside a message is shown as Shift-JIS.
    EXPECT_EQ(vcl::ExceptionText("Cannot open file \"\x83\x5E.mid\""), QStringLiteral("Cannot open file \"タ.mid\""));
}

// ---- The whole path: the real dialogs through GetDialogs(), answered as soon as they open.

// Runs answer on the dialog that is open when the event loop next runs (inside the dialog's exec).
void WhenOpen(std::function<void(QWidget*)> answer) {
    // Call WhenOpen before the dialog call, because that call blocks until the dialog closes. The
    // zero timer waits in the queue and fires in the dialog's own event loop. The answer is moved
    // into the timer, as WhenOpen returns before it runs; locals that the answer captures by
    // reference must live until the dialog call has returned.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr) << "no dialog open";
        // The answer has to close the dialog, or its exec never returns and the test hangs.
        answer(dialog);
    });
}

class RealDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops whatever an earlier test registered before the Qt dialogs are installed, so
        // GetDialogs() reaches the real ones in each test.
        vcl::SetDialogs(nullptr);
        vcl::InstallQtDialogs();
    }
};

TEST_F(RealDialogs, MessageDlgAnswersWithTheButtonPressed) {
    struct Press { SB button; int want; };
    // Each round opens a new box and needs its own WhenOpen, since the timer fires once. A fresh
    // caption per round keeps an earlier one from passing the check.
    for (const Press press : {Press{SB::No, vcl::mrNo}, Press{SB::Yes, vcl::mrYes}, Press{SB::Cancel, vcl::mrCancel}}) {
        QString caption;
        WhenOpen([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            box->button(press.button)->click();
        });
        EXPECT_EQ(vcl::GetDialogs().MessageDlg("Save?", vcl::MsgDlgType::Confirmation,
                                               vcl::mbYes | vcl::mbNo | vcl::mbCancel),
                  press.want);
        EXPECT_EQ(caption, QStringLiteral("確認"));
    }
}

TEST_F(RealDialogs, MessageBoxHasItsCaptionAndOneOkButton) {
    QString caption, text;
    int buttons = 0;
    WhenOpen([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        box->button(SB::Ok)->click();
    });
    EXPECT_EQ(vcl::GetDialogs().MessageBox("ファイルのロードに失敗しました。", "QuorvaneDeck"), vcl::mrOk);
    EXPECT_EQ(caption, QStringLiteral("QuorvaneDeck"));
    EXPECT_EQ(text, QStringLiteral("ファイルのロードに失敗しました。"));
    EXPECT_EQ(buttons, 1);
}

TEST_F(RealDialogs, ShowErrorIsTheApplicationsExceptionDisplay) {
    vcl::Application::SetTitle("Quorvane for DirectMusic");
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenOpen([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(SB::Ok)->click();
    });
    // The text goes in without a full stop and is expected with one, the same rule as in
    // ExceptionText.
    vcl::GetDialogs().ShowError("Cannot open file \"/gone.mid\". No such file or directory");
    EXPECT_EQ(caption, QStringLiteral("Quorvane for DirectMusic"));
    EXPECT_EQ(text, QStringLiteral("Cannot open file \"/gone.mid\". No such file or directory."));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(RealDialogs, OpenAndSaveGiveTheChosenPathsOrNothing) {
    QTemporaryDir dir;
    // A non-ASCII name, so the comparison with toStdString() also checks that the path comes back
    // as UTF-8.
    const QString song = dir.filePath(QStringLiteral("曲.mid"));
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    vcl::FileDialogOptions open;
    open.filter = kOpenFilter;
    open.fileMustExist = true;
    WhenOpen([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        files->selectFile(song);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
        // QFileDialog's own handling of the selection still runs.
        static_cast<QDialog*>(files)->accept();
    });
    const auto chosen = vcl::GetDialogs().OpenFiles(open);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::vector<std::string>{song.toStdString()});

    WhenOpen([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    EXPECT_FALSE(vcl::GetDialogs().OpenFiles(open).has_value());

    vcl::FileDialogOptions save;
    save.filter = "リストファイル|*.txt";
    save.defaultExt = "txt";
    WhenOpen([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        // The name has no extension, so defaultExt turns "list" into "list.txt". The file need not
        // exist, as a save dialog may name a new one.
        files->selectFile(dir.filePath(QStringLiteral("list")));
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_EQ(vcl::GetDialogs().SaveFile(save), dir.filePath(QStringLiteral("list.txt")).toStdString());
}

// ---- Fonts: the designed face finds a Japanese one.

TEST(Fonts, DesignedFaceFallsBackToAnInstalledJapaneseGothic) {
    // The expectations name this font, so the test is skipped where it is missing.
    if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
        GTEST_SKIP() << "IPAPGothic is not installed (package fonts-ipafont-gothic)";
    }
    const QStringList substitutes = vcl::InstallFontSubstitutes();
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_FALSE(substitutes.isEmpty());
    // Qt keeps substitute names in lower case.
    EXPECT_EQ(substitutes.front().toLower(), QStringLiteral("ipapgothic"));
    EXPECT_EQ(QFont::substitutes(QStringLiteral("MS PGothic")).front().toLower(), QStringLiteral("ipapgothic"));
    // The full-width and the Latin spelling are separate family names, so each has to lead to the
    // substitute.
    for (const QString& face : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")}) {
        QFont font(face);
        font.setPixelSize(12);
        // QFontInfo reports the family really used; QFont::family() would only repeat the one
        // asked for.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic")) << face.toStdString();
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x30BF))) << "タ has a glyph";
    }
}

}  // namespace
