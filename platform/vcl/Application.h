#pragma once
// The application object of the class library, over Qt: the message loop's services that the program's
// logic uses without a widget in sight. Thread tags: [main] the thread that runs the message loop.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vcl {

class Application {
public:
    // The thread that calls this becomes the main thread (call it right after the Qt application exists).
    static void Initialize();                    // [main]
    static void SetTitle(const std::string& utf8Title);  // [main]
    [[nodiscard]] static std::string Title();    // [main]
    // Handles the messages waiting for the main thread, then returns.
    static void ProcessMessages();               // [main]
    // True once the message loop was asked to quit; stays true.
    [[nodiscard]] static bool Terminated();      // [any]
    static void Terminate();                     // [any]
    [[nodiscard]] static bool IsMainThread();    // [any]
    // The default exception display: a message box with the exception's text; the program goes on.
    static void ShowException(const std::exception& error);  // [main]
    // Runs an event handler; an exception that escapes it is shown with ShowException.
    static void Guard(const std::function<void()>& handler);  // [main]
    static void ResetForTests();                 // [main] clears the terminated flag
};

// A window handle: a number that names a live MessageWindow, or nothing once the window is gone.
using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A windowed control without a picture: it owns a handle that other threads can send messages to.
class MessageWindow {
public:
    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    [[nodiscard]] HWND Handle() const { return handle_; }  // [any]
protected:
    // The window's message dispatch. Returns the answer to the sender.  [main]
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) = 0;
private:
    friend LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM);
    friend std::optional<LRESULT> SendMessageFromThread(HWND, UINT, WPARAM, LPARAM, const std::function<bool()>&);
    HWND handle_;
};

// Delivers a message synchronously. On the main thread the window handles it at once. From another thread
// it is posted to the main thread and the caller waits for the answer. 0 when the window does not exist.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // [any]

// The same from another thread, with a wait that gives up (nullopt) as soon as giveUp() answers true or the
// application terminates; giveUp is asked every few milliseconds. A message already posted may still be
// handled after a give-up; its answer is then dropped.
std::optional<LRESULT> SendMessageFromThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             const std::function<bool()>& giveUp);  // [any]

}  // namespace vcl
