#include "platform/vcl/Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Exceptions.h"

namespace vcl {
namespace {

std::atomic<bool> terminated{false};
// Kept as the standard library's id: asking Qt for another thread's QThread makes Qt adopt that thread,
// and an adopted thread's Qt data is freed only as the thread exits, which for the player's detached
// watcher may be while the program exits.
std::atomic<bool> initialized{false};
std::atomic<std::thread::id> mainThread{};
std::string title;

// Live windows by handle. Looked up on the main thread only, so a window that is destroyed while a
// message to it waits in the queue is simply not found.
std::mutex windowsMutex;
std::unordered_map<HWND, MessageWindow*> windows;
HWND lastHandle = 0x10000;

// The lock covers the lookup only. Dispatch runs after it is released, so a handler can create or
// destroy windows, which take the same non-recursive mutex.
MessageWindow* findWindow(HWND handle) {
    std::lock_guard lock(windowsMutex);
    const auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second;
}

}  // namespace

void Application::Initialize() {
    mainThread = std::this_thread::get_id();
    initialized = true;
    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { terminated = true; });
    }
}

void Application::SetTitle(const std::string& utf8Title) {
    title = utf8Title;
    QCoreApplication::setApplicationName(QString::fromStdString(utf8Title));
}

std::string Application::Title() { return title; }

void Application::ProcessMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Application::Terminated() { return terminated.load(); }

void Application::Terminate() {
    terminated = true;
    if (auto* app = QCoreApplication::instance()) {
        // Queued, so that quit runs from the application's own event loop even when another thread
        // asks for it.
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

bool Application::IsMainThread() {
    if (initialized.load()) return mainThread.load() == std::this_thread::get_id();
    QThread* main = QCoreApplication::instance() != nullptr ? QCoreApplication::instance()->thread() : nullptr;
    return main == nullptr || main == QThread::currentThread();
}

void Application::ShowException(const std::exception& error) { GetDialogs().ShowError(error.what()); }

void Application::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void Application::ResetForTests() { terminated = false; }

MessageWindow::MessageWindow() {
    std::lock_guard lock(windowsMutex);
    // Counts up and does not reuse numbers, so a stale handle does not come to name a newer
    // window.
    handle_ = ++lastHandle;
    windows.emplace(handle_, this);
}

MessageWindow::~MessageWindow() {
    std::lock_guard lock(windowsMutex);
    windows.erase(handle_);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Application::IsMainThread()) {
        MessageWindow* target = findWindow(window);
        return target ? target->Dispatch(message, wParam, lParam) : 0;
    }
    return SendMessageFromThread(window, message, wParam, lParam, [] { return false; }).value_or(0);
}

std::optional<LRESULT> SendMessageFromThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             const std::function<bool()>& giveUp) {
    if (Application::IsMainThread()) return SendMessageA(window, message, wParam, lParam);
    auto* app = QCoreApplication::instance();
    if (app == nullptr || Application::Terminated()) return std::nullopt;

    // The reply is shared with the posted call, which may run after the sender has given up.
    struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<LRESULT> answer;
    };
    auto reply = std::make_shared<Reply>();
    QMetaObject::invokeMethod(
        app,
        [reply, window, message, wParam, lParam] {
            MessageWindow* target = findWindow(window);
            const LRESULT answer = target ? target->Dispatch(message, wParam, lParam) : 0;
            // Locked only after Dispatch returns, so a slow handler does not keep the sender from
            // waking to ask giveUp.
            std::lock_guard lock(reply->mutex);
            reply->answer = answer;
            reply->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(reply->mutex);
    // The answer is tested first, so one that has arrived wins over a give-up, and a spurious
    // wake-up just loops.
    while (!reply->answer) {
        if (giveUp() || Application::Terminated()) return std::nullopt;
        reply->done.wait_for(lock, std::chrono::milliseconds(5));
    }
    return reply->answer;
}

}  // namespace vcl
