#pragma once
// Shared pieces of the playlist tests: a main window that records what the playlist window asks of it,
// a private folder per test (also holding the settings), and small song files.

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/vcl/Application.h"
#include "platform/vcl/Settings.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistHost.h"
#include "playlist/TForm3.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/SmfBuilder.h"

namespace playlisttest {

namespace fs = std::filesystem;

// Records PlayListItem with the entry's index at the time of the call (-1 for none).
class FakeHost final : public PlaylistHost {
public:
    struct Play {
        int index;
        int mode;
        friend bool operator==(const Play&, const Play&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Play& p) {
            return os << "{index " << p.index << ", mode " << p.mode << "}";
        }
    };

    [[nodiscard]] PlaylistModel& Playlist() override { return playlist; }
    void PlayListItem(EntryId entry, int mode) override {
        plays.push_back({playlist.IndexOf(entry).value_or(-1), mode});
    }
    void ActivateMainWindow() override { ++activations; }
    [[nodiscard]] std::string RecentListPath() const override { return recentListPath; }
    [[nodiscard]] std::string LastTitle() const override { return lastTitle; }

    PlaylistModel playlist;
    std::vector<Play> plays;
    int activations = 0;
    std::string recentListPath;
    std::string lastTitle = "NOTITLE";
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteBytes(const fs::path& path, const testsupport::Bytes& bytes) {
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A Standard MIDI File whose first track names the song.
inline testsupport::Bytes SongWithTitle(const std::string& title) {
    return testsupport::SmfBuilder{}.format(0).division(480).track([&](testsupport::TrackBuilder& t) {
        t.meta(0, 0x03, title).noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack();
    }).bytes();
}

#if defined(__linux__)
// A folder in which no file can be created or renamed for as long as this lives. Permissions do that
// for an ordinary user; root ignores them, so for root the folder is made immutable, which needs the
// right to do so and a file system that knows the flag. ok() tells whether it worked, why() why not.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            std::error_code ec;
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace, ec);
            ok_ = !ec;
            if (!ok_) why_ = "chmod: " + ec.message();
            chmodded_ = ok_;
            return;
        }
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) { why_ = "open: " + std::string(std::strerror(errno)); return; }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            why_ = "the file system keeps no file flags: " + std::string(std::strerror(errno));
        } else {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
                why_ = "the immutable flag cannot be set: " + std::string(std::strerror(errno));
            } else {
                ok_ = true;
                immutable_ = true;
            }
        }
        ::close(fd);
    }
    ~ReadOnlyFolder() {
        if (chmodded_) {
            std::error_code ec;
            fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
        }
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] const std::string& why() const { return why_; }
private:
    fs::path folder_;
    bool ok_ = false;
    bool chmodded_ = false;
    bool immutable_ = false;
    std::string why_;
};

// Files of this process cannot grow past bytes while this lives: a write beyond fails as on a full
// disk (the signal that would end the process is ignored meanwhile). Works for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
private:
    rlimit old_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};
#endif

// An entry's bytes, for comparing playlists.
struct Entry {
    std::string title;
    std::string path;
    friend bool operator==(const Entry&, const Entry&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
        return os << "{\"" << e.title << "\", \"" << e.path << "\"}";
    }
};

// Every test gets its own folder and its own settings file (the settings store looks up
// XDG_CONFIG_HOME each time it opens), a playlist window and dialogs it answers itself.
class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() /
               ("quorvane-playlist-" + std::to_string(random()) + "-" + std::to_string(random()));
        fs::create_directories(dir_ / "config");
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        vcl::Application::ResetForTests();
        form_ = std::make_unique<TForm3>(host_);
    }

    void TearDown() override {
        form_.reset();
        vcl::Application::ResetForTests();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    [[nodiscard]] std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // A song file in the test's folder; its path.
    std::string Song(const std::string& name, const std::string& title = "Song") {
        WriteBytes(dir_ / name, SongWithTitle(title));
        return Path(name);
    }

    [[nodiscard]] std::string RecentLists() {
        vcl::RegistrySettings settings;
        return settings.ReadString("RecentLists", "<none>");
    }

    using Entry = playlisttest::Entry;

    [[nodiscard]] std::vector<Entry> Entries() const {
        std::vector<Entry> out;
        for (int i = 0; i < form_->FileList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form_->FileList->topLevelItem(i);
            out.push_back({EntryTitle(item), EntryPath(item)});
        }
        return out;
    }

    // The playlist itself, for comparing with what the list view shows.
    [[nodiscard]] std::vector<Entry> ModelEntries() const {
        std::vector<Entry> out;
        for (int i = 0; i < host_.playlist.Count(); ++i) out.push_back({host_.playlist.At(i).title, host_.playlist.At(i).path});
        return out;
    }

    void Add(const std::string& title, const std::string& path) {
        ASSERT_NE(host_.Playlist().Append(title, path), NoEntry);
    }

    fs::path dir_;
    testsupport::FakeDialogs dialogs_;
    FakeHost host_;
    std::unique_ptr<TForm3> form_;
};

}  // namespace playlisttest
