/*
 * Shows the program's modal dialogs with Qt widgets and translates between the class library's
 * options and results and Qt's. InstallQtDialogs registers one QtDialogs object as the standard
 * service, which callers then reach through GetDialogs. Each request first checks that a
 * QApplication exists; without one, messages go to stderr with a computed answer and file dialogs
 * report a cancel. Otherwise a dialog is built on the stack, set up by the Configure functions,
 * run modally, and its outcome turned into a ModalResult or a list of paths.
 */
#include "platform/vcl/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

#include "platform/vcl/Application.h"
#include "platform/vcl/TextCodec.h"

namespace vcl {
namespace {

// Texts handed to the dialogs are UTF-8; a text that is not (a message quoting a path or a song text in
// the ANSI code page) is shown as Shift-JIS rather than as replacement characters.
QString ToQString(const std::string& text) { return DecodeSongText(text); }

// Qt widgets need a QApplication; a plain QCoreApplication or QGuiApplication fails the cast, and
// so does having no application object at all (the cast of null gives null).
bool CanShowWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// An open modal dialog comes before the active window, so that a box raised from inside that
// dialog stacks above it. The result may be null, and the new dialog then has no parent.
QWidget* DialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

QString ApplicationCaption() {
    const std::string title = Application::Title();
    return title.empty() ? QCoreApplication::applicationName() : QString::fromStdString(title);
}

class QtDialogs final : public Dialogs {
public:
    // The box is built only after the widget check, since creating a widget without a QApplication
    // aborts the program.
    int MessageDlg(const std::string& text, MsgDlgType type, unsigned buttons) override {
        if (!CanShowWidgets()) return ConsoleAnswer(text, buttons);
        QMessageBox box(DialogParent());
        ConfigureMessageBox(box, text, type, buttons);
        box.exec();
        return Answer(box);
    }

    // Returns mrOk however the box is closed, Escape included, as OK is its one button. Passing
    // mbOK makes the stderr path give the same result.
    int MessageBox(const std::string& text, const std::string& caption) override {
        if (!CanShowWidgets()) return ConsoleAnswer(caption + ": " + text, mbOK);
        QMessageBox box(DialogParent());
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::NoIcon);
        box.setWindowTitle(ToQString(caption));
        box.setText(ToQString(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return mrOk;
    }

    std::optional<std::vector<std::string>> OpenFiles(const FileDialogOptions& options) override {
        return Choose(options, false);
    }

    std::optional<std::string> SaveFile(const FileDialogOptions& options) override {
        auto chosen = Choose(options, true);
        // The emptiness test guards front(); a cancel and an empty choice look the same to the
        // caller.
        if (!chosen || chosen->empty()) return std::nullopt;
        return chosen->front();
    }

    void ShowError(const std::string& text) override {
        if (!CanShowWidgets()) {
            // The message has become a QString by now, so it is encoded for the terminal's locale.
            std::fprintf(stderr, "%s\n", ExceptionText(text).toLocal8Bit().constData());
            return;
        }
        QMessageBox box(DialogParent());
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::Critical);
        // The caption is the application's title here, not the error caption that
        // ConfigureMessageBox sets for MsgDlgType::Error.
        box.setWindowTitle(ApplicationCaption());
        box.setText(ExceptionText(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

private:
    // OK is tested before Yes, the same order in which ConfigureMessageBox picks the default
    // button: mbYes | mbOK answers mrOk, mbYes | mbNo answers mrYes. A set with neither answers
    // mrCancel.
    static int ConsoleAnswer(const std::string& text, unsigned buttons) {
        std::fprintf(stderr, "%s\n", text.c_str());
        if (buttons & mbOK) return mrOk;
        if (buttons & mbYes) return mrYes;
        return mrCancel;
    }

    static int Answer(const QMessageBox& box) {
        // Null when the box was closed without any of its buttons being chosen, which counts as a
        // cancel.
        QAbstractButton* clicked = box.clickedButton();
        return clicked ? ModalResultOf(box.standardButton(clicked)) : mrCancel;
    }

    // Runs the dialog until the user cancels or picks files the options allow; a refused choice is
    // explained and the dialog opens again, as the system's own dialogs do.
    static std::optional<std::vector<std::string>> Choose(const FileDialogOptions& options, bool save) {
        // Callers cannot tell this from a cancel by the user.
        if (!CanShowWidgets()) return std::nullopt;
        QFileDialog dialog(DialogParent());
        ConfigureFileDialog(dialog, options, save);
        // The same dialog object runs again after a refusal, so its configuration is made only
        // once. The loop ends by returning accepted paths or when exec() reports a cancel.
        while (dialog.exec() == QDialog::Accepted) {
            std::vector<QString> files;
            for (const QString& file : dialog.selectedFiles()) files.push_back(file);
            if (files.empty()) return std::nullopt;
            const QString reason = RejectChosenFiles(files, options);
            if (reason.isEmpty()) {
                std::vector<std::string> paths;
                // Qt hands out paths with forward slashes; callers expect the system's separators
                // and byte strings.
                for (const QString& file : files) paths.push_back(EncodePath(QDir::toNativeSeparators(file)));
                return paths;
            }
            QMessageBox::warning(&dialog, dialog.windowTitle(), reason);
        }
        return std::nullopt;
    }
};

}  // namespace

void InstallQtDialogs() {
    // Static because SetStandardDialogs keeps only the pointer: the object must outlive this call.
    // A second call registers the same object again.
    static QtDialogs dialogs;
    SetStandardDialogs(&dialogs);
}

QStringList QtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over pairs: "MIDI|*.mid;*.rmi|All|*.*" splits into four parts and gives "MIDI (*.mid
    // *.rmi)" and "All (*.*)". The bound i + 1 drops a last description without a partner, and an
    // empty filter, which splits into one empty part, gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            const QString trimmed = pattern.trimmed();
            if (!trimmed.isEmpty()) patterns << trimmed;
        }
        if (patterns.isEmpty()) continue;
        // Qt takes the patterns from the last parentheses, so a description that carries its own
        // parentheses ("MIDI File (*mid,*rmi)") keeps them.
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogOptions& options, bool save) {
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
    } else if (options.allowMultiSelect) {
        dialog.setFileMode(QFileDialog::ExistingFiles);  // Qt selects several files only among existing ones
    } else {
        // AnyFile lets the user type a name that does not exist yet.
        dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    const QStringList filters = QtNameFilters(options.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The class library counts entries from 1; an index outside the list selects the first.
        const qsizetype index = options.filterIndex >= 1 && options.filterIndex <= filters.size()
                                    ? options.filterIndex - 1 : 0;
        // With three filters, filterIndex 2 selects filters[1], while 0 or 4 selects filters[0].
        dialog.selectNameFilter(filters[index]);
    }
    QString suffix = QString::fromUtf8(options.defaultExt);
    while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // Qt's option is the negative one: it is switched off, so that Qt asks, only for a save dialog
    // with overwritePrompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && options.overwritePrompt));
    // The system's dialogs have a read-only box that hideReadOnly hides; Qt's have none, so there is
    // nothing to show or hide.
    if (!options.title.empty()) dialog.setWindowTitle(QString::fromUtf8(options.title));
}

QString RejectChosenFiles(const std::vector<QString>& files, const FileDialogOptions& options) {
    for (const QString& file : files) {
        const QFileInfo info(file);
        // The folder is tested before the file, because a file in a missing folder would fail both
        // tests and the missing folder is the more useful reason. The first file refused decides
        // the text.
        if (options.pathMustExist && !info.absoluteDir().exists()) {
            return QDir::toNativeSeparators(file) + QCoreApplication::translate("vcl::Dialogs", "\nパスが存在しません。\nパスを確認してください。");
        }
        // isFile() is false for a folder too, so choosing a folder is refused like a missing file.
        if (options.fileMustExist && !info.isFile()) {
            return QDir::toNativeSeparators(file) +
                   QCoreApplication::translate("vcl::Dialogs", "\nファイルが見つかりません。\nファイル名を確認してください。");
        }
    }
    return {};
}

void ConfigureMessageBox(QMessageBox& box, const std::string& text, MsgDlgType type, unsigned buttons) {
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    switch (type) {
        case MsgDlgType::Warning: box.setIcon(QMessageBox::Warning); box.setWindowTitle(QCoreApplication::translate("vcl::Dialogs", "警告")); break;
        case MsgDlgType::Error: box.setIcon(QMessageBox::Critical); box.setWindowTitle(QCoreApplication::translate("vcl::Dialogs", "エラー")); break;
        case MsgDlgType::Information:
            box.setIcon(QMessageBox::Information);
            box.setWindowTitle(QCoreApplication::translate("vcl::Dialogs", "情報"));
            break;
        case MsgDlgType::Confirmation:
            box.setIcon(QMessageBox::Question);
            box.setWindowTitle(QCoreApplication::translate("vcl::Dialogs", "確認"));
            break;
        case MsgDlgType::Custom: box.setIcon(QMessageBox::NoIcon); box.setWindowTitle(ApplicationCaption()); break;
    }
    // Changes the local copy, so the default and Escape choices below also see mbOK. Unknown bits
    // alone count as no buttons.
    if ((buttons & (mbYes | mbNo | mbOK | mbCancel)) == 0) buttons = mbOK;
    QMessageBox::StandardButtons standard;
    if (buttons & mbYes) standard |= QMessageBox::Yes;
    if (buttons & mbNo) standard |= QMessageBox::No;
    if (buttons & mbOK) standard |= QMessageBox::Ok;
    if (buttons & mbCancel) standard |= QMessageBox::Cancel;
    // Must come before the captions and the default and Escape settings: box.button() finds only
    // buttons already in the box and returns null for the others.
    box.setStandardButtons(standard);
    // The captions of the class library's Japanese edition.
    if (auto* yes = box.button(QMessageBox::Yes)) yes->setText(QCoreApplication::translate("vcl::Dialogs", "はい(&Y)"));
    if (auto* no = box.button(QMessageBox::No)) no->setText(QCoreApplication::translate("vcl::Dialogs", "いいえ(&N)"));
    if (auto* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("OK"));
    if (auto* cancel = box.button(QMessageBox::Cancel)) cancel->setText(QCoreApplication::translate("vcl::Dialogs", "キャンセル"));
    // Enter presses OK (else Yes); Escape presses Cancel (else No, else OK), as the class library sets them.
    box.setDefaultButton((buttons & mbOK) ? QMessageBox::Ok : (buttons & mbYes) ? QMessageBox::Yes
                                                                                 : QMessageBox::NoButton);
    if (buttons & mbCancel) box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & mbNo) box.setEscapeButton(QMessageBox::No);
    else if (buttons & mbOK) box.setEscapeButton(QMessageBox::Ok);
}

// Takes an int because the header only forward-declares QMessageBox and so cannot name its nested
// enum. Any other value, NoButton among them, becomes mrCancel.
int ModalResultOf(int standardButton) {
    switch (standardButton) {
        case QMessageBox::Ok: return mrOk;
        case QMessageBox::Cancel: return mrCancel;
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        default: return mrCancel;
    }
}

QString ExceptionText(const std::string& message) {
    QString text = ToQString(message);
    if (!text.isEmpty()) {
        const QChar last = text.back();
        // "Disk error 5" becomes "Disk error 5.", while "Failed!" stays as it is. The 0x80 limit
        // keeps the ASCII stop away from Japanese text, whose characters also count as letters.
        // The emptiness test above is needed because back() requires a character.
        if (last.unicode() < 0x80 && last.isLetterOrNumber()) text += QLatin1Char('.');
    }
    return text;
}

}  // namespace vcl
