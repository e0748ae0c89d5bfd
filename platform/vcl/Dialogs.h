#pragma once
// Every modal dialog and message box of the program goes through this one service, so tests answer them.
// Texts are UTF-8; file names are the system's byte strings.

#include <optional>
#include <string>
#include <vector>

namespace vcl {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Buttons and results, with the class library's values.
enum MsgDlgButton : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3 };
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct FileDialogOptions {
    std::string title;         // empty: the platform's default title
    std::string filter;        // the class library's form: "description|patterns|description|patterns"
    int filterIndex = 1;       // 1-based entry selected when the dialog opens
    std::string defaultExt;    // appended when the user types a name without one, e.g. "TXT"
    bool allowMultiSelect = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool overwritePrompt = false;
    bool hideReadOnly = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The platform's message dialog (MessageDlg): an icon of the kind, the text, the buttons.  [main]
    virtual int MessageDlg(const std::string& text, MsgDlgType type, unsigned buttons) = 0;
    // The application's plain message box with a caption and one OK button (Application->MessageBox). [main]
    virtual int MessageBox(const std::string& text, const std::string& caption) = 0;
    // Open dialog: the chosen files in the dialog's order, or nothing when cancelled.  [main]
    virtual std::optional<std::vector<std::string>> OpenFiles(const FileDialogOptions& options) = 0;
    // Save dialog: the chosen file, or nothing when cancelled.  [main]
    virtual std::optional<std::string> SaveFile(const FileDialogOptions& options) = 0;
    // The application's exception display.  [main]
    virtual void ShowError(const std::string& text) = 0;
};

// The service in use: the real Qt dialogs unless a test has put its own in place.
Dialogs& GetDialogs();              // [main]
void SetDialogs(Dialogs* dialogs);  // [main] nullptr restores the real one
// The widget library installs the real Qt dialogs here at start-up; without them dialogs go to stderr.
void SetStandardDialogs(Dialogs* dialogs);  // [main]

}  // namespace vcl
