#pragma once
// The real dialogs of the class library over Qt: QMessageBox for message dialogs, message boxes and the
// exception display, QFileDialog for the open and save dialogs. All texts are shown as plain text, so a
// file name or song text never turns into markup.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"

class QFileDialog;
class QMessageBox;

namespace vcl {

// Makes the Qt dialogs the standard dialogs of the program (SetStandardDialogs). Needs a QApplication.
void InstallQtDialogs();  // [main]

// The class library's filter "description|pattern;pattern|description|pattern" as Qt name filters,
// one per entry: "description (pattern pattern)". An entry without patterns is left out.
[[nodiscard]] QStringList QtNameFilters(const std::string& filter);

// The pieces of the real dialogs, exposed so their set-up can be checked without a person.
// Sets up a file dialog from the options: mode, filters and the selected one, default extension,
// overwrite prompt, title.
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogOptions& options, bool save);  // [main]
// Why the files chosen in a dialog with these options cannot be taken (a text for the user), or empty
// when they can: a file that must exist and does not, a folder that must exist and does not.
[[nodiscard]] QString RejectChosenFiles(const std::vector<QString>& files, const FileDialogOptions& options);
// Sets up a message box for MessageDlg: the kind's icon and caption, the buttons asked for (OK alone when
// none are).
void ConfigureMessageBox(QMessageBox& box, const std::string& text, MsgDlgType type, unsigned buttons);  // [main]
// The class library's modal result for the button a message box was closed with.
[[nodiscard]] int ModalResultOf(int standardButton);
// The text the exception display shows: the message with a full stop added after a final letter or digit.
[[nodiscard]] QString ExceptionText(const std::string& message);

}  // namespace vcl
