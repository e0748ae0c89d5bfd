#include "engine/DMThread.h"

#include <thread>

#include "engine/DMPlayer.h"

namespace {

constexpr win32::DWORD kWaitStepMs = 50;
// Between two tries of a message the window did not take, so a window that never answers again does
// not keep a processor busy.
constexpr win32::DWORD kResendPauseMs = 10;

std::atomic<int> runningWatchers{0};

}  // namespace

std::weak_ptr<DMThread> DMThread::Create(bool createSuspended, DMPlayer* player, win32::HANDLE notifyEvent,
                                         vcl::HWND playerWindow) {
    std::shared_ptr<DMThread> thread(new DMThread(createSuspended, player, notifyEvent, playerWindow));
    std::weak_ptr<DMThread> handle = thread;
    thread->FreeOnTerminate = true;
    // Below normal where the platform offers it; the platform layer has no thread priorities, so on
    // the systems we build for the watcher runs at the normal priority, which costs nothing while it waits.
    thread->Priority = THREAD_PRIORITY_BELOW_NORMAL;
    thread->Start(std::move(thread));
    return handle;
}

DMThread::DMThread(bool createSuspended, DMPlayer* player, win32::HANDLE notifyEvent, vcl::HWND playerWindow)
    : PlayerWindow(playerWindow), Player(player), NotifyEvent(notifyEvent), Suspended(createSuspended) {}

DMThread::~DMThread() = default;

void DMThread::Start(std::shared_ptr<DMThread> self) {
    Suspended = false;
    runningWatchers.fetch_add(1);
    // The running thread owns its object; it lets go when the body has ended, which frees it.
    std::thread([self = std::move(self)]() mutable {
        self->Execute();
        self->DoTerminate();
        if (self->FreeOnTerminate) self.reset();
        runningWatchers.fetch_sub(1);
    }).detach();
}

void DMThread::Terminate() { TerminateRequested.store(true); }

bool DMThread::Terminated() const { return TerminateRequested.load(); }

int DMThread::Running() { return runningWatchers.load(); }

void DMThread::Execute() {
    for (;;) {
        if (Terminated()) {
            win32::OutputDebugStringA("DMThread Killed");
            return;
        }
        const win32::DWORD result = win32::WaitForSingleObject(NotifyEvent, kWaitStepMs);
        if (result == win32::WAIT_TIMEOUT) {
            if (vcl::Application::Terminated()) return;
            // A wait that timed out saw no signal; resetting the event now could only erase a signal
            // that arrived after the timeout, and with it the end of a song. So it is left as it is.
            continue;
        }
        if (result != win32::WAIT_OBJECT_0) {
            win32::OutputDebugStringA("DMThread:: Killed\nReason is Unknown");
            return;
        }
        if (Terminated()) {
            win32::OutputDebugStringA("DMThread Killed");
            return;
        }
        // One message per signal. The event is reset before the message goes, not after its answer:
        // a signal that arrives while the player handles the message (the next song's end, or what the
        // handler's own stop and restart queue) then brings one more message instead of being erased.
        win32::ResetEvent(NotifyEvent);
        NotifyPlayer();
        if (Terminated()) {
            win32::OutputDebugStringA("DMThread Killed");
            return;
        }
    }
}

void DMThread::NotifyPlayer() {
    // Gives up waiting for the answer as soon as the thread is asked to end or the application
    // terminates, so neither the player's destruction nor the shutdown can hang on the main thread.
    const auto giveUp = [this] { return Terminated() || vcl::Application::Terminated(); };
    for (;;) {
        if (Player == nullptr || vcl::Application::Terminated()) {
            Terminate();
            win32::OutputDebugStringA("DMThread::\nPlayer is broken\n");
            return;
        }
        const auto answer =
            vcl::SendMessageFromThread(PlayerWindow, WM_SEGMENT_NOTIFICATION, 0, 0, giveUp);
        if (answer && *answer == SegmentMessageHandled) return;
        if (!answer && Terminated()) return;
        // Not handled: this thread has no messages of its own to process; try again shortly.
        win32::Sleep(kResendPauseMs);
    }
}

void DMThread::DoTerminate() { win32::OutputDebugStringA("DMThread Killed HERE"); }
