#include <cstdio>

#include "platform/vcl/Dialogs.h"

namespace vcl {
namespace {

// Used where no dialogs can be shown (command-line tools, before the windows exist): every dialog is
// written to standard error and answered as if its default button were pressed.
class ConsoleDialogs final : public Dialogs {
public:
    int MessageDlg(const std::string& text, MsgDlgType, unsigned buttons) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        if (buttons & mbYes) return mrYes;
        if (buttons & mbOK) return mrOk;
        return mrCancel;
    }
    int MessageBox(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return mrOk;
    }
    std::optional<std::vector<std::string>> OpenFiles(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(const FileDialogOptions&) override { return std::nullopt; }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

Dialogs* installed = nullptr;
Dialogs* standard = nullptr;

}  // namespace

Dialogs& GetDialogs() {
    if (installed) return *installed;
    if (standard) return *standard;
    static ConsoleDialogs console;
    return console;
}

void SetDialogs(Dialogs* dialogs) { installed = dialogs; }

// Called by the widget library when it starts: the real dialogs become the standard ones.
void SetStandardDialogs(Dialogs* dialogs) { standard = dialogs; }

}  // namespace vcl
