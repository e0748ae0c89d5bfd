/*
 * Carries out the Win32-named services on each platform: time, thread scheduling, page advice,
 * debug output, shared libraries and file checks. A bare library name given to LoadLibraryA is
 * tried in the folders from trustedFolders, which starts from ProgramDirectory, and openLibraryAt
 * does the loading. Debug text goes to the newest DebugOutputCapture and, if the environment asks
 * for it, to standard error. One mutex guards which capture is current; each capture's own mutex
 * guards its list.
 */
#include "Win32.h"

#include "platform/win32/Utf8Path.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace win32 {

DWORD GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so readings wrap to 0. An unsigned difference survives this:
    // a start at 4294967290 and an end at 5 give 11 ms.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

unsigned UsableProcessorCount() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's mask. The call fails with EINVAL when the kernel's mask
    // is larger than the fixed cpu_set_t; the count then comes from hardware_concurrency, whose 0
    // for "unknown" is raised to 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

bool SetCurrentThreadRealTime() {
#if defined(_WIN32)
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
#else
    // JACK's server runs at 10 and its clients' threads at 5 by default, FluidSynth's audio thread at
    // 60: at 4 this thread comes after every one of them (sound never waits for it) and before every
    // ordinary thread.
    constexpr int kPriority = 4;
    sched_param priority{};
    priority.sched_priority = std::min(kPriority, sched_get_priority_max(SCHED_FIFO));
    // The result is the error number itself, not -1 with errno; 0 is success.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
#endif
}

void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    // The start is rounded up and the end down to 2 MB, so the advice covers only whole large
    // pages inside the block and never a neighbour's memory. 5 MB at address 3 MB gives 4 MB to 8
    // MB, two pages; 1 MB there gives an empty range and no call.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

namespace {

std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
// Returns the pointer by reference so that callers can also replace it; hold captureMutex for both
// reading and writing.
DebugOutputCapture*& currentCapture() {
    static DebugOutputCapture* capture = nullptr;
    return capture;
}
bool debugToStderr() {
    // Read once, on the first debug write; a later change of the variable has no effect in this
    // process.
    static const bool enabled = [] {
        const char* v = std::getenv("QUORVANE_DEBUG");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    {
        // Held through the append, so a capture destroyed on another thread cannot go away in the
        // middle of a write. The order is this lock, then the capture's own; taking them the other
        // way round could deadlock.
        std::lock_guard lock(captureMutex());
        if (auto* capture = currentCapture()) capture->append(text);
    }
    if (debugToStderr()) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
    }
}

// Captures nest as a stack: while an inner one lives, the outer one receives nothing. Destroy them
// in reverse order of creation, since the destructor puts back the pointer saved here.
DebugOutputCapture::DebugOutputCapture() {
    std::lock_guard lock(captureMutex());
    previous_ = currentCapture();
    currentCapture() = this;
}

DebugOutputCapture::~DebugOutputCapture() {
    std::lock_guard lock(captureMutex());
    currentCapture() = previous_;
}

std::vector<std::string> DebugOutputCapture::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void DebugOutputCapture::clear() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

void DebugOutputCapture::append(const char* text) {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(text);
}

std::string ProgramDirectory() {
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and reported as the full buffer size, so only a smaller
        // n means the whole path. The buffer doubles from 260 characters up to 33280, the last
        // size tried.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= 32768) return {};  // the longest path Windows has
        buffer.resize(buffer.size() * 2);
    }
    return Utf8FromPath(std::filesystem::path(buffer).parent_path());
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) return {};
    std::error_code ec;
    return std::filesystem::weakly_canonical(buffer, ec).parent_path().string();
#else
    std::error_code ec;
    // The kernel keeps this link to the running executable, so the answer does not depend on argv
    // or the current directory; without /proc it is empty.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
#endif
}

std::string PlatformLibraryName(const std::string& windowsName) {
#if defined(_WIN32)
    return windowsName;
#else
    std::string stem = windowsName;
    // Only the last extension is cut: "RCPCV.DLL" becomes "rcpcv", and "A.B.DLL" becomes "a.b".
    if (const auto dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    for (auto& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#if defined(__APPLE__)
    return "lib" + stem + ".dylib";
#else
    return "lib" + stem + ".so";
#endif
#endif
}

namespace {

HMODULE openLibraryAt(const std::string& path) {
#if defined(_WIN32)
    // The library's own dependencies are looked for beside it, beside the program and in the system
    // folder, never in the current directory or along PATH; that search needs the full path.
    std::error_code ec;
    const auto full = std::filesystem::absolute(PathFromUtf8(path), ec);
    if (ec) return nullptr;
    return ::LoadLibraryExW(full.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
#else
    // RTLD_NOW makes a missing symbol fail the load here instead of at a later call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded afterwards.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

std::vector<std::string> trustedFolders() {
    std::vector<std::string> folders;
    // The order of this list is the search order, the program's own folders first. An unknown
    // program folder is skipped, as an empty one would turn "/../lib" into a path from the root.
    if (const auto program = ProgramDirectory(); !program.empty()) {
        folders.push_back(program);
        folders.push_back(program + "/../lib");
        folders.push_back(program + "/../lib/quorvane");
    }
#if defined(_WIN32)
    std::wstring system(MAX_PATH, L'\0');
    const UINT n = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (n > 0 && n < system.size()) {
        system.resize(n);
        folders.push_back(Utf8FromWide(system));
    }
#else
    for (const char* system : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                               "/usr/lib64", "/usr/lib", "/lib"}) {
        folders.emplace_back(system);
    }
#endif
    return folders;
}

}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return nullptr;
    const std::string name(fileName);
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return openLibraryAt(name);
    for (const auto& folder : trustedFolders()) {
        const auto candidate = folder + "/" + name;
        if (!FileExists(candidate)) continue;
        // A file that exists but does not load, such as one for another architecture, does not end
        // the search; the next folder is tried.
        if (HMODULE module = openLibraryAt(candidate)) return module;
    }
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), name));
#else
    return ::dlsym(module, name);
#endif
}

bool FreeLibrary(HMODULE module) {
    if (module == nullptr) return false;
#if defined(_WIN32)
    return ::FreeLibrary(static_cast<::HMODULE>(module)) != 0;
#else
    return ::dlclose(module) == 0;
#endif
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error_code overload does not throw on a file system error: a missing or unreachable path
    // is simply false. Links are followed, so a link to a regular file counts.
    return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec);
    return !ec && same;
}

bool IsTerminal(StandardStream stream) {
#if defined(_WIN32)
    return _isatty(stream == StandardStream::Output ? 1 : 2) != 0;
#else
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
#endif
}

}  // namespace win32
