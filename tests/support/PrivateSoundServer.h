#pragma once
// A sound server of a test's own (PulseAudio with a null sink, or a JACK dummy server), which the test
// may stop and start again under the same socket or name. The shared servers of scripts/test must not be
// stopped: other tests use them at the same time. Stopped again, by pid, when the object goes.

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class PrivateSoundServer {
public:
    enum class Kind { Pulse, Jack };

    // Pulse: a socket in a folder of its own; Jack: a server name of its own, a dummy driver at 48 kHz
    // with periods of jackPeriod frames.
    explicit PrivateSoundServer(Kind kind, unsigned jackPeriod = 256) : kind_(kind), jackPeriod_(jackPeriod) {
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter()++);
        if (kind_ == Kind::Pulse) {
            dir_ = std::filesystem::temp_directory_path() / ("quorvane-private-pulse-" + tag);
            std::filesystem::create_directories(dir_);
        } else {
            name_ = "quorvane-private-" + tag;
        }
    }
    ~PrivateSoundServer() {
        stop();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    [[nodiscard]] static bool Available(Kind kind) {
        return std::system(kind == Kind::Pulse ? "command -v pulseaudio >/dev/null 2>&1" : "command -v jackd >/dev/null 2>&1") == 0;
    }

    // PULSE_SERVER's value, or JACK_DEFAULT_SERVER's.
    [[nodiscard]] std::string address() const { return kind_ == Kind::Pulse ? "unix:" + socket() : name_; }

    // Starts the server and waits until it answers; false when it did not within 10 s.
    bool start() {
        stop();
        std::vector<std::string> args;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        if (kind_ == Kind::Pulse) {
            args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                    "--load=module-null-sink sink_name=nullsink rate=44100",
                    "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()};
            env.push_back("HOME=" + dir_.string());
            env.push_back("XDG_RUNTIME_DIR=" + dir_.string());
        } else {
            args = {"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", "48000", "-p", std::to_string(jackPeriod_)};
            env.emplace_back("JACK_NO_START_SERVER=1");
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = 0;
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (answers()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Ends the server as a restart of the service does (SIGTERM), and waits for it to be gone.
    void stop() {
        if (pid_ <= 0) return;
        signalled_ = std::chrono::steady_clock::now();
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    // When the last stop was asked for.
    [[nodiscard]] std::chrono::steady_clock::time_point stopAsked() const { return signalled_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    [[nodiscard]] std::string socket() const { return (dir_ / "native").string(); }
    [[nodiscard]] bool answers() const {
        if (kind_ == Kind::Pulse) {
            struct stat st {};
            return ::stat(socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        }
        jack_status_t status{};
        jack_client_t* client = jack_client_open("quorvane-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                 &status, name_.c_str());
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    }

    Kind kind_;
    unsigned jackPeriod_;
    std::filesystem::path dir_;
    std::string name_;
    pid_t pid_ = 0;
    std::chrono::steady_clock::time_point signalled_{};
};

}  // namespace testsupport
