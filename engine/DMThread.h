#pragma once
// DMThread: the end-of-song watcher. It waits on the player's notification event in 50 ms steps and, when
// the engine signals it, sends message 0x2214 to the player's window and waits for the answer, so the
// player takes the queued notification on the main thread.
//
// Lifetime: the thread frees itself when it ends, which can happen before the player is gone (the
// application terminating, a failed wait). The running thread holds the only owning reference to its
// object; the player keeps a std::weak_ptr. Whoever wants to reach the thread locks the weak_ptr first:
// that either fails (the thread has ended and its object is gone) or keeps the object alive for the call,
// so the player never touches a thread that has ended and freed itself.
//
// The thread reads and writes no player field: Player is only tested for presence. It shares the event
// and the window handle, both of which stay valid values after they are closed or destroyed (a wait on a
// closed event fails, a message to a destroyed window is not delivered).

#include <atomic>
#include <memory>

#include "platform/vcl/Application.h"
#include "platform/win32/Win32.h"

class DMPlayer;

class DMThread {
public:
    // The priority the watcher asks for: below normal, since it only relays a signal.
    static constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;

    // Creates the watcher for player, its notification event and its window. Created suspended, the
    // thread is configured and then started before this returns, unless createSuspended is false in which
    // case it starts at once as well. [main]
    [[nodiscard]] static std::weak_ptr<DMThread> Create(bool createSuspended, DMPlayer* player,
                                                        win32::HANDLE notifyEvent, vcl::HWND playerWindow);

    ~DMThread();
    DMThread(const DMThread&) = delete;
    DMThread& operator=(const DMThread&) = delete;

    // Asks the thread to end; it does so within one 50 ms wait, or at once while it waits for an
    // answer. [any]
    void Terminate();
    [[nodiscard]] bool Terminated() const;  // [any] the terminate flag

    // Watchers whose threads have not ended yet, in the whole program. [any]
    [[nodiscard]] static int Running();

private:
    DMThread(bool createSuspended, DMPlayer* player, win32::HANDLE notifyEvent, vcl::HWND playerWindow);

    void Start(std::shared_ptr<DMThread> self);
    void Execute();       // [watcher] the body
    void NotifyPlayer();  // [watcher]
    void DoTerminate();   // [watcher] the end-of-thread handler

    vcl::HWND PlayerWindow;
    DMPlayer* Player;  // tested for presence only, never used
    win32::HANDLE NotifyEvent;

    std::atomic<bool> TerminateRequested{false};
    bool Suspended;
    bool FreeOnTerminate = false;
    int Priority = 0;
};
