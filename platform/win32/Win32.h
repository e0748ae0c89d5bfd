#pragma once
// The operating-system services the program was written against, with their Win32 names, made portable.
// Thread tags: [any] callable from every thread without blocking unless stated.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// <windows.h> defines some of the names below as macros: they are put aside here and given back at the
// end, so this header may come after it (the program's own code uses the names of this namespace).
#pragma push_macro("TRUE")
#pragma push_macro("FALSE")
#pragma push_macro("INFINITE")
#pragma push_macro("WAIT_OBJECT_0")
#pragma push_macro("WAIT_TIMEOUT")
#pragma push_macro("WAIT_FAILED")
#pragma push_macro("CreateEvent")
#pragma push_macro("InterlockedIncrement")
#pragma push_macro("InterlockedDecrement")
#undef TRUE
#undef FALSE
#undef INFINITE
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED
#undef CreateEvent
#undef InterlockedIncrement
#undef InterlockedDecrement

namespace win32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Events. A handle stays a valid value after CloseHandle: every later use fails, and a wait already
// in progress on it ends with WAIT_FAILED instead of hanging.
[[nodiscard]] HANDLE CreateEvent(bool manualReset, bool initialState);  // [any] nullptr on failure
bool SetEvent(HANDLE event);                                              // [any]
bool ResetEvent(HANDLE event);                                            // [any]
[[nodiscard]] DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);  // [any] blocks up to the timeout
bool CloseHandle(HANDLE event);                                           // [any]

// A critical section: a recursive lock, as Win32's is. Where the system offers it (POSIX threads with
// PTHREAD_PRIO_INHERIT, as on Linux) it is also priority-inheriting: while a real-time thread waits for
// it, its holder runs at the waiter's priority, so ordinary threads that preempt an ordinary holder
// cannot keep the real-time thread waiting.
class CRITICAL_SECTION {
public:
    CRITICAL_SECTION();
    ~CRITICAL_SECTION();
    CRITICAL_SECTION(const CRITICAL_SECTION&) = delete;
    CRITICAL_SECTION& operator=(const CRITICAL_SECTION&) = delete;
    void enter();
    void leave();
private:
    // The system's lock, kept here so that this header includes no system header.
    alignas(16) unsigned char native_[64];
};
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->enter(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->leave(); }

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& cs) : cs_(cs) { cs_.enter(); }
    ~CriticalSectionLock() { cs_.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
private:
    CRITICAL_SECTION& cs_;
};

inline LONG InterlockedIncrement(std::atomic<LONG>* value) { return value->fetch_add(1) + 1; }
inline LONG InterlockedDecrement(std::atomic<LONG>* value) { return value->fetch_sub(1) - 1; }

// Milliseconds since an arbitrary start, unsigned 32-bit, wrapping after about 49.7 days.
// Compare two readings only by their unsigned difference.
[[nodiscard]] DWORD GetTickCount();  // [any]

// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);  // [any]

// Threads and memory.
// The processors this process may run on (an affinity mask or a container's cpuset can leave fewer than
// the machine has); at least 1.
[[nodiscard]] unsigned UsableProcessorCount();  // [any]
// Moves the calling thread to real-time scheduling at a low real-time priority: ahead of every ordinary
// thread, behind a sound server's. False where the system refuses it (no right to it): nothing changes.
bool SetCurrentThreadRealTime();  // [any]
// Advice that a large block about to be filled be backed by large pages (a page fault and a TLB entry
// per 2 MB instead of per 4 KB). Nothing happens where the system has no such pages.
void AdviseLargePages(void* data, std::size_t bytes);  // [any]

// The debug output: one sink for the whole program. Silent unless QUORVANE_DEBUG=1, when each write goes
// to standard error. Never call it from the engine's real-time threads.
void OutputDebugStringA(const char* text);  // [any]

// Collects every debug-output write while it lives, one string per write (for tests).
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    [[nodiscard]] std::vector<std::string> writes() const;
    void clear();
    void append(const char* text);
private:
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    DebugOutputCapture* previous_ = nullptr;
};

// Shared libraries. LoadLibraryA with a bare file name searches only the program's own library folders
// (the executable's folder, ../lib and ../lib/quorvane beside it) and then the system's library folders
// (System32 on Windows), never the current directory, so a library planted beside a song cannot be
// loaded. A name with a folder part is loaded from exactly there. Names are UTF-8.
[[nodiscard]] HMODULE LoadLibraryA(const char* fileName);  // [any]
[[nodiscard]] FARPROC GetProcAddress(HMODULE module, const char* name);  // [any]
bool FreeLibrary(HMODULE module);  // [any]

// The folder of the running executable, without a trailing separator; empty when unknown.
[[nodiscard]] std::string ProgramDirectory();

// The platform's file name of a library named like "RCPCV.DLL" on Windows: librcpcv.so, librcpcv.dylib.
[[nodiscard]] std::string PlatformLibraryName(const std::string& windowsName);

// True only for an existing regular file (a folder does not count). Relative paths resolve against the
// current directory.
[[nodiscard]] bool FileExists(const std::string& path);  // [any]

// True when both paths name one file (the same device and inode, links followed), whatever the names;
// false when either does not exist.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);  // [any]

// Whether a standard stream of the process is a terminal (not a pipe or a file).
enum class StandardStream { Output, Error };
[[nodiscard]] bool IsTerminal(StandardStream stream);  // [any]

}  // namespace win32

#pragma pop_macro("InterlockedDecrement")
#pragma pop_macro("InterlockedIncrement")
#pragma pop_macro("CreateEvent")
#pragma pop_macro("WAIT_FAILED")
#pragma pop_macro("WAIT_TIMEOUT")
#pragma pop_macro("WAIT_OBJECT_0")
#pragma pop_macro("INFINITE")
#pragma pop_macro("FALSE")
#pragma pop_macro("TRUE")
