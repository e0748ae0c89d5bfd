/*
 * Stands in for the program's dialogs while a test runs: constructing the object registers it with
 * vcl::SetDialogs, and the dialog calls then come here. Each call is appended to calls first and
 * then answered at once from a queue or a default, so nothing blocks. A test fills the queues
 * before the code under test runs and reads calls, or callsOf for one kind, afterwards.
 */
#pragma once
// Dialogs answered by the test: every call is logged; answers are taken from queues (defaults when empty:
// message dialogs answer their first button, file dialogs are cancelled).
//   FakeDialogs dialogs;                       // installs itself for its lifetime
//   dialogs.openAnswers.push_back({{"/tmp/a.mid"}});

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"

namespace testsupport {

class FakeDialogs final : public vcl::Dialogs {
public:
    struct Call {
        std::string kind;  // "MessageDlg", "MessageBox", "OpenFiles", "SaveFile", "ShowError"
        std::string text;
        std::string caption;
        vcl::MsgDlgType type = vcl::MsgDlgType::Custom;
        unsigned buttons = 0;
        vcl::FileDialogOptions options;
    };

    FakeDialogs() { vcl::SetDialogs(this); }
    ~FakeDialogs() override { vcl::SetDialogs(nullptr); }
    // SetDialogs was given this object's address, so a copy would be unregistered, and its end
    // would clear the registration of the first.
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // A queued answer is returned even if its button was not asked for. With the queue empty, Yes
    // goes before OK and anything else is Cancel: mbYes | mbNo gives mrYes, mbNo alone mrCancel.
    int MessageDlg(const std::string& text, vcl::MsgDlgType type, unsigned buttons) override {
        calls.push_back({"MessageDlg", text, {}, type, buttons, {}});
        if (!messageAnswers.empty()) { const int a = messageAnswers.front(); messageAnswers.pop_front(); return a; }
        if (buttons & vcl::mbYes) return vcl::mrYes;
        if (buttons & vcl::mbOK) return vcl::mrOk;
        return vcl::mrCancel;
    }
    // Always mrOk; messageAnswers is not consumed here.
    int MessageBox(const std::string& text, const std::string& caption) override {
        calls.push_back({"MessageBox", text, caption, vcl::MsgDlgType::Custom, vcl::mbOK, {}});
        return vcl::mrOk;
    }
    std::optional<std::vector<std::string>> OpenFiles(const vcl::FileDialogOptions& options) override {
        calls.push_back({"OpenFiles", {}, {}, vcl::MsgDlgType::Custom, 0, options});
        if (openAnswers.empty()) return std::nullopt;
        auto a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    std::optional<std::string> SaveFile(const vcl::FileDialogOptions& options) override {
        calls.push_back({"SaveFile", {}, {}, vcl::MsgDlgType::Custom, 0, options});
        if (saveAnswers.empty()) return std::nullopt;
        auto a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    void ShowError(const std::string& text) override {
        calls.push_back({"ShowError", text, {}, vcl::MsgDlgType::Error, vcl::mbOK, {}});
    }

    [[nodiscard]] std::vector<Call> callsOf(const std::string& kind) const {
        std::vector<Call> out;
        for (const auto& c : calls) if (c.kind == kind) out.push_back(c);
        return out;
    }

    std::vector<Call> calls;
    std::deque<int> messageAnswers;
    // An entry may itself be nullopt, to cancel one call between two answered ones.
    std::deque<std::optional<std::vector<std::string>>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
};

}  // namespace testsupport
