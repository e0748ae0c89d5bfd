#pragma once
// Things a song path may name that are not songs, made in a test's folder: a FIFO, a socket, a sparse
// file of any size, an unreadable file; and a scope in which this thread opens files as an unprivileged
// user, so that an unreadable file is unreadable also when the tests run as root. Windows has only the
// sparse file (and its own peak memory): the FIFO, socket and permission cases are POSIX's.

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// A file of size bytes that takes no room on disk where the file system allows: the given first bytes,
// then zeros (a hole).
inline void MakeSparseFile(const std::string& path, std::uint64_t size, const std::string& start = {}) {
    { std::ofstream out(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), std::ios::binary); out << start; }
    std::error_code ec;
    std::filesystem::resize_file(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), size, ec);
    if (ec) throw std::runtime_error("resize " + path + ": " + ec.message());
}

#if defined(_WIN32)

// The process's peak working set so far, in bytes.
inline std::uint64_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

#else

inline void MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
}

// A listening Unix socket at the path; closed (the path stays) when the object goes.
class SocketFile {
public:
    explicit SocketFile(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 1) != 0) {
            throw std::runtime_error("socket " + path + ": " + std::strerror(errno));
        }
    }
    ~SocketFile() { ::close(fd_); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    int fd_ = -1;
};

// A file nobody but root may read.
inline void MakeUnreadableFile(const std::string& path, const std::string& bytes) {
    { std::ofstream out(path, std::ios::binary); out << bytes; }
    ::chmod(path.c_str(), 0);
}

inline constexpr unsigned kNobody = 65534;

// While it lives, files opened by this thread are opened as the user nobody (the file-system user id is
// the thread's own, and root's right to read anything goes with it). Nothing changes for a test that does
// not run as root.
class OpenFilesAsNobody {
public:
    OpenFilesAsNobody() {
        if (::geteuid() == 0) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
            active_ = true;
        }
    }
    ~OpenFilesAsNobody() {
        if (active_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    OpenFilesAsNobody(const OpenFilesAsNobody&) = delete;
    OpenFilesAsNobody& operator=(const OpenFilesAsNobody&) = delete;

private:
    bool active_ = false;
};

// Opens the FIFO's writing end after a while and closes it again, so that a reader that waits on the FIFO
// is set free and the test fails instead of hanging.
class FifoReleaser {
public:
    explicit FifoReleaser(std::string path, std::chrono::milliseconds after = std::chrono::milliseconds(3000))
        : thread_([path = std::move(path), after, this] {
              const auto until = std::chrono::steady_clock::now() + after;
              while (!done_.load() && std::chrono::steady_clock::now() < until) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (done_.load()) return;
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoReleaser() {
        done_ = true;
        thread_.join();
    }
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The process's peak resident memory so far, in bytes (VmHWM).
inline std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

#endif

}  // namespace testsupport
