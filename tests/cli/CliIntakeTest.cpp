// quorvane-cli given paths that are no song file: every command that reads a song refuses each of them
// with a message that says what the path is, ends at once, and takes no memory for what it did not read.
// And songs whose name and header disagree, read as their header says. The tool runs as a child process;
// its peak memory is the child's own (getrusage of the child).

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/rcpcv/RcpBuilder.h"
#include "tests/support/OddFiles.h"
#include "tests/support/SmfBuilder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;          // exit code; -1 when it had to be killed
    std::string output;       // stdout then stderr
    std::string out;          // stdout alone
    std::uint64_t peakBytes = 0;
    std::chrono::milliseconds took{0};
};

// Runs the command, killed after the bound (a hang must fail the test, not stop the suite).
CliRun RunCli(const std::vector<std::string>& args, const fs::path& folder) {
    const fs::path outPath = folder / "cli.out", errPath = folder / "cli.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    CliRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        run.output = "cannot start " + args[0];
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
            ::kill(pid, SIGKILL);
            (void)::wait4(pid, &status, 0, &usage);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    run.status = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    run.out = read(outPath);
    run.output = run.out + read(errPath);
    return run;
}

// The peak memory of the command on a file of four bytes that is no song: what the tool takes to start
// and refuse (more in a sanitizer's build), against which the other runs are measured.
std::uint64_t BaselinePeak(const char* command, const fs::path& folder) {
    const std::string tiny = (folder / "tiny.mid").string();
    { std::ofstream(tiny, std::ios::binary) << "abcd"; }
    std::vector<std::string> args{QUORVANE_CLI, command, tiny};
    if (std::string(command) == "render") args.push_back((folder / "out.wav").string());
    const std::uint64_t peak = RunCli(args, folder).peakBytes;
    fs::remove(tiny);
    return peak;
}

constexpr std::uint64_t kMostExtra = std::uint64_t{50} << 20;

// A folder every user may look into, so that the unprivileged run meets only the file's own rights.
class OpenFolder {
public:
    OpenFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("qcli-" + std::to_string(random() % 1000000));
        fs::create_directories(path_);
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~OpenFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

enum class Command { Render, Play, Texts, Info, Events };

struct CommandRow {
    Command command;
    const char* name;
};

constexpr CommandRow kCommands[] = {{Command::Render, "render"}, {Command::Play, "play"}, {Command::Texts, "texts"},
                                    {Command::Info, "info"}, {Command::Events, "events"}};

struct IntakeCase {
    const char* name;
    std::function<std::string(const OpenFolder&)> make;
    const char* says;        // in the output of every command that refuses it
    bool textsLists = false; // texts prints its line for it and succeeds (what the player would show)
    const char* textsFields = nullptr;  // the line's fields after the path
    bool asNobody = false;
};

void PrintTo(const IntakeCase& c, std::ostream* os) { *os << c.name; }

class CliIntake : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(CliIntake, EveryCommandRefusesAtOnceSayingWhatThePathIs) {
    const IntakeCase& c = GetParam();
    OpenFolder folder;
    const std::string path = c.make(folder);
    for (const CommandRow& row : kCommands) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args;
        if (c.asNobody && ::geteuid() == 0) {
            args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            if (!fs::exists(args[0])) GTEST_SKIP() << "setpriv is not installed";
        }
        args.insert(args.end(), {QUORVANE_CLI, row.name, path});
        if (row.command == Command::Render) args.push_back(folder.Path("out.wav"));
        const testsupport::FifoReleaser release(path);
        const CliRun run = RunCli(args, folder.path());
        EXPECT_LT(run.took, std::chrono::seconds(5)) << "it waited";
        if (row.command == Command::Texts && c.textsLists) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.out, path + "\t" + c.textsFields + "\n");
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        }
        EXPECT_LT(run.peakBytes, BaselinePeak(row.name, folder.path()) + kMostExtra) << "peak memory";
        EXPECT_FALSE(fs::exists(folder.Path("out.wav"))) << "render wrote a file for what it refused";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CliIntake,
    ::testing::Values(
        IntakeCase{"Fifo", [](const OpenFolder& f) { testsupport::MakeFifo(f.Path("pipe.mid")); return f.Path("pipe.mid"); },
                   "it is a FIFO (named pipe), not a regular file"},
        IntakeCase{"FifoNamedRcp",
                   [](const OpenFolder& f) { testsupport::MakeFifo(f.Path("pipe.rcp")); return f.Path("pipe.rcp"); },
                   "it is a FIFO (named pipe), not a regular file"},
        IntakeCase{"Directory", [](const OpenFolder& f) { fs::create_directory(f.Path("dir.mid")); return f.Path("dir.mid"); },
                   "it is a directory, not a regular file"},
        IntakeCase{"Device", [](const OpenFolder&) { return std::string("/dev/zero"); }, "it is a device, not a regular file"},
        IntakeCase{"Missing", [](const OpenFolder& f) { return f.Path("none.mid"); }, "no such file"},
        IntakeCase{"EmptyFile",
                   [](const OpenFolder& f) { testsupport::MakeSparseFile(f.Path("empty.mid"), 0); return f.Path("empty.mid"); },
                   "is not a Standard MIDI File nor any other kind of song", true, "\t-\t-"},
        IntakeCase{"TwoGigabytesOfZeros",
                   [](const OpenFolder& f) {
                       testsupport::MakeSparseFile(f.Path("zeros.mid"), (std::uint64_t{2} << 30) - 1);
                       return f.Path("zeros.mid");
                   },
                   "is not a Standard MIDI File nor any other kind of song", true, "\t20\t2020"},
        IntakeCase{"Unreadable",
                   [](const OpenFolder& f) { testsupport::MakeUnreadableFile(f.Path("locked.mid"), "MThd"); return f.Path("locked.mid"); },
                   "Permission denied", false, nullptr, true}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(CliIntakeSocket, EveryCommandSaysItIsASocket) {
    OpenFolder folder;
    const std::string path = folder.Path("s.mid");
    const testsupport::SocketFile socket(path);
    for (const CommandRow& row : kCommands) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{QUORVANE_CLI, row.name, path};
        if (row.command == Command::Render) args.push_back(folder.Path("out.wav"));
        const CliRun run = RunCli(args, folder.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("it is a socket, not a regular file"), std::string::npos) << run.output;
    }
}

// Above what the loader can hold: refused by its size, before anything past the header is read.
TEST(CliIntakeSize, ASongTooLargeForTheLoaderIsRefusedBySize) {
    OpenFolder folder;
    const std::string path = folder.Path("huge.mid");
    testsupport::MakeSparseFile(path, (std::uint64_t{1} << 31) + 1, std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14));
    for (const CommandRow& row : kCommands) {
        if (row.command == Command::Texts) continue;  // texts reads what ReadSMFTexts can take of any file
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{QUORVANE_CLI, row.name, path};
        if (row.command == Command::Render) args.push_back(folder.Path("out.wav"));
        const CliRun run = RunCli(args, folder.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("bytes a song can have"), std::string::npos) << run.output;
        EXPECT_LT(run.peakBytes, BaselinePeak(row.name, folder.path()) + kMostExtra) << "peak memory";
    }
}

}  // namespace

// ---- Song kinds: the header decides what the file is read as, whatever its name.

namespace {

enum class Content { Smf, Rcp, G36 };

struct KindCase {
    const char* name;
    const char* file;
    Content content;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> SongBytes(Content content) {
    if (content == Content::Smf) {
        return testsupport::SmfBuilder{}
            .track([](testsupport::TrackBuilder& t) { t.noteOn(0, 1, 60, 100).noteOff(480, 1, 60).endOfTrack(); })
            .bytes();
    }
    return rcptest::RcpBuilder(content == Content::Rcp ? rcptest::Layout::Rcp : rcptest::Layout::G36)
        .title("Kinds")
        .track([](auto& t) { t.note(60, 48, 24, 100); })
        .bytes();
}

class CliSongKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CliSongKinds, InfoAndRenderReadTheSongByItsHeader) {
    const KindCase& c = GetParam();
    OpenFolder folder;
    const std::string path = folder.Path(c.file);
    {
        const auto bytes = SongBytes(c.content);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const CliRun info = RunCli({QUORVANE_CLI, "info", path}, folder.path());
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.out.find("notes: 1\n"), std::string::npos) << info.output;
    if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) return;  // render needs the SoundFont
    const std::string wav = folder.Path("out.wav");
    const CliRun render = RunCli({QUORVANE_CLI, "render", path, wav, "--tail", "0", "--rate", "8000"}, folder.path());
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(fs::exists(wav));
}

INSTANTIATE_TEST_SUITE_P(Songs, CliSongKinds,
                         ::testing::Values(KindCase{"Mid", "song.mid", Content::Smf},
                                           KindCase{"G18", "song.g18", Content::G36},
                                           KindCase{"RcpBytesNamedMid", "song.mid", Content::Rcp},
                                           KindCase{"G36BytesWithoutExtension", "song", Content::G36},
                                           KindCase{"SmfNamedRcp", "song.rcp", Content::Smf},
                                           KindCase{"SmfNamedG18", "song.G18", Content::Smf}),
                         [](const auto& row) { return std::string{row.param.name}; });

}  // namespace
