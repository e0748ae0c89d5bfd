// The program itself (build/bin/quorvane) started as a user starts it, in a child process: what it does
// with the names on its command line, and how it ends when no display can be opened.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SmfBuilder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Declared first in each test, so it is destroyed last: the children writing into the folder are
// already killed when it is removed.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the name it picked over the six X's, so it needs a writable string, not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "quorvane-program.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A file that can't be opened reads as empty, so a recording not yet created counts as one without
// sound.
std::string ReadAll(const fs::path& file) {
    std::string bytes;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, got);
        std::fclose(in);
    }
    return bytes;
}

// A child with the environment given (variables named without a value are removed) and its output in
// a file.
class Child {
public:
    // Only the parent returns from here; the child ends in execvp or _Exit. A failed fork leaves
    // pid_ at -1, which Wait and Kill take as no child.
    Child(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const fs::path& output) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        for (const std::string& entry : environment) {
            // Entries apply in order, so a later one wins: "LC_ALL" followed by "LC_ALL=C.UTF-8"
            // ends up set. Only the first '=' splits, so a value may contain more of them.
            const std::size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                ::unsetenv(entry.c_str());
            } else {
                ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails. _Exit skips the exit handlers and static destructors
        // that the child copied from the test process; 127 is the shell's status for a command not
        // found.
        std::_Exit(127);
    }
    ~Child() { Kill(); }
    // Two copies would both kill and reap the same process.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status, or nothing when it has not ended within the time given.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child runs, so the time limit below gets
            // its turn.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the number may be given to another process, so Kill must not signal
                // it any more.
                pid_ = -1;
                // A death by signal is told apart the way shells do it: SIGABRT, 6, gives 134.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    // Does nothing for a child already reaped, so the destructor may follow an explicit call. The
    // blocking waitpid means the child has ended by the return.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The loudest 16-bit sample of a raw little-endian recording.
int Peak(const std::string& raw) {
    int peak = 0;
    // The file may be read while it is being written; an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        // The bytes go through uint8_t because a signed char would smear its sign over the high
        // byte. Bytes 18 FC make 0xFC18, which as int16_t is -1000, a peak of 1000.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) |
                                                      (static_cast<std::uint8_t>(raw[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// Six seconds of loud piano chords, so that playing cannot go unheard.
std::string LoudSong() {
    const testsupport::Bytes smf = testsupport::SmfBuilder{}.format(0).division(480).track([](testsupport::TrackBuilder& t) {
        t.program(0, 0, 0).control(0, 0, 7, 127);
        for (int bar = 0; bar < 6; ++bar) {
            // With 480 ticks to the quarter and no tempo set, the default of 120 beats a minute
            // holds, so the 960 ticks before the first note-off last one second.
            t.noteOn(0, 0, 60, 127).noteOn(0, 0, 64, 127).noteOn(0, 0, 67, 127);
            t.noteOff(960, 0, 60).noteOff(0, 0, 64).noteOff(0, 0, 67);
        }
        t.endOfTrack();
    }).bytes();
    return {smf.begin(), smf.end()};
}

struct LocaleCase {
    const char* name;
    std::vector<std::string> environment;
};

class CommandLineName : public ::testing::TestWithParam<LocaleCase> {};

// A name that is no UTF-8 (as a Shift-JIS or Latin-1 system leaves them) on the command line plays.
TEST_P(CommandLineName, ThatIsNoUtf8Plays) {
    const char* pulse = std::getenv("QUORVANE_TEST_PULSE_SERVER");
    if (pulse == nullptr) GTEST_SKIP() << "no test PulseAudio server (scripts/test starts one)";
    TempFolder work;
    fs::create_directories(work.path / "config");
    fs::create_directories(work.path / "runtime");
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
    fs::permissions(work.path / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The bytes FF and FE occur nowhere in valid UTF-8.
    const std::string name = "\xff\xfe song.mid";
    {
        // The inner scope closes the stream, so the whole song is on disk before the player
        // starts.
        std::ofstream song(work.path / name, std::ios::binary);
        song << LoudSong();
    }

    std::vector<std::string> environment = {
        std::string("PULSE_SERVER=") + pulse, "QT_QPA_PLATFORM=offscreen", "JACK_NO_START_SERVER=1",
        "XDG_CONFIG_HOME=" + (work.path / "config").string(), "XDG_RUNTIME_DIR=" + (work.path / "runtime").string(),
        "LC_ALL", "LANG", "LC_CTYPE"};
    // The case's locale comes after the bare names that clear the inherited one; a leftover LC_ALL
    // would override LANG=C.
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());

    const fs::path recording = work.path / "sound.raw";
    Child recorder({"parec", "-d", "nullsink.monitor", "--latency-msec=20", "--raw", "--format=s16le",
                    "--channels=2", "--rate=44100", "--file-format=raw", recording.string()},
                   {std::string("PULSE_SERVER=") + pulse}, work.path / "parec.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // What was recorded before the player starts is cut off below, so earlier sound on the sink
    // can't pass the test.
    const std::size_t silentUpTo = fs::exists(recording) ? fs::file_size(recording) : 0;

    // The relative name, from the song's folder: the program makes it absolute without decoding it.
    const fs::path previous = fs::current_path();
    // The child inherits the working directory at the fork, so it can be set back as soon as the
    // constructor returns.
    fs::current_path(work.path);
    Child player({QUORVANE_PROGRAM, name}, environment, work.path / "quorvane.log");
    fs::current_path(previous);

    int peak = 0;
    const auto until = Clock::now() + std::chrono::seconds(20);
    // Wait is also the pause between two looks at the recording, and ends the loop early if the
    // program exits.
    while (peak <= 1000 && Clock::now() < until && !player.Wait(std::chrono::milliseconds(250))) {
        const std::string raw = ReadAll(recording);
        if (raw.size() > silentUpTo) peak = Peak(raw.substr(silentUpTo));
    }
    player.Kill();
    recorder.Kill();
    EXPECT_GT(peak, 1000) << "no sound while the song should play; the program said:\n"
                          << ReadAll(work.path / "quorvane.log") << "parec said:\n" << ReadAll(work.path / "parec.log");
}

INSTANTIATE_TEST_SUITE_P(Program, CommandLineName,
                         ::testing::Values(LocaleCase{"UnderUtf8Locale", {"LC_ALL=C.UTF-8"}},
                                           LocaleCase{"UnderCLocale", {"LANG=C"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A display number no server listens on.
std::string FreeDisplay() {
    for (int n = 150; n < 250; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (!fs::exists(socket) && !fs::exists(lock)) return ":" + std::to_string(n);
    }
    return ":249";
}

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> environment;
    std::string reason;
};

// Without these, GoogleTest would print a parameter as a dump of its bytes.
void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoAndExitsWithStatusOne) {
    TempFolder work;
    // Bare names clear the tester's own display settings; a case that needs DISPLAY sets it
    // afterwards.
    std::vector<std::string> environment = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY",
                                            "XDG_CONFIG_HOME=" + work.path.string(), "XDG_SESSION_TYPE"};
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
    Child player({QUORVANE_PROGRAM}, environment, work.path / "out.log");
    const std::optional<int> status = player.Wait(std::chrono::seconds(10));
    const std::string said = ReadAll(work.path / "out.log");
    ASSERT_TRUE(status.has_value()) << "still running after 10 s:\n" << said;
    EXPECT_EQ(*status, 1) << said;
    // A search rather than a comparison, since the log holds both output streams and may have
    // other lines.
    EXPECT_NE(said.find("quorvane: no display could be opened (" + GetParam().reason + ")\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(work.path / "Veltmarhaus")) << "nothing is written before a window can open";
}

// FreeDisplay runs twice in the second case, and both calls must give the same number for the
// expected reason to match the DISPLAY passed on.
INSTANTIATE_TEST_SUITE_P(
    Program, NoDisplay,
    ::testing::Values(NoDisplayCase{"DisplayUnset", {}, "DISPLAY is not set"},
                      NoDisplayCase{"NoServerOnTheDisplay", {"DISPLAY=" + FreeDisplay()},
                                    "the X display " + FreeDisplay() + " could not be reached"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
