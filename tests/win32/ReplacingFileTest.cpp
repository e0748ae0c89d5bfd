// Files written beside their target and moved into its place whole, and file identity by device and inode.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <vector>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "platform/win32/ReplacingFile.h"
#include "platform/win32/Win32.h"

namespace fs = std::filesystem;
using win32::ReplacingFile;

namespace {

// Gives a test an empty folder of its own, named after the run's seed and the test, and removes it
// afterwards. The helpers take and return UTF-8 strings because that is what ReplacingFile and
// SameFile are called with. The two suites below that need nothing more are aliases of this class.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorvane-replacing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything a run that broke off left under the same name would show up in names(), so it
        // is cleared first.
        fs::remove_all(dir_);
        // The plural form is needed: a parameterised test's name holds a slash, as in
        // "WithAReasonAndNothingWritten/AFolder", which makes one folder inside another.
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Names and paths are UTF-8, as the program holds them.
    static fs::path fromUtf8(const std::string& utf8) { return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size())); }
    static std::string utf8(const fs::path& p) {
        const std::u8string text = p.u8string();
        return std::string(text.begin(), text.end());
    }
    [[nodiscard]] std::string path(const char* name) const { return utf8(dir_ / fromUtf8(name)); }
    static void writeText(const std::string& path, const std::string& text) { std::ofstream(fromUtf8(path), std::ios::binary) << text; }
    static std::string readText(const std::string& path) {
        std::ifstream in(fromUtf8(path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every name in the folder: a temporary left behind shows here.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(utf8(entry.path().filename()));
        // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
        std::sort(out.begin(), out.end());
        return out;
    }
    // True only when stdio took all of the text. The bytes may still sit in the stream's buffer,
    // so this says nothing about the disk before commit().
    static bool write(ReplacingFile& file, const std::string& text) {
        return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
    }

    fs::path dir_;
};

using ReplacingFileTest = TempFolder;

// A name in Japanese: the temporary beside it and the rename keep it.
TEST_F(ReplacingFileTest, CommitPutsTheWholeFileInPlaceAndLeavesNoTemporary) {
    const char* const name = "演奏リスト.mid";
    // The old text is longer than the new, so a file overwritten in place without truncation would
    // show a leftover tail.
    writeText(path(name), "old contents that are longer");
    ReplacingFile file;
    std::string why;
    ASSERT_TRUE(file.open(path(name), why)) << why;
    ASSERT_TRUE(write(file, "new"));
    // Until the commit the target is as it was.
    EXPECT_EQ(readText(path(name)), "old contents that are longer");
    ASSERT_TRUE(file.commit(why)) << why;
    EXPECT_EQ(readText(path(name)), "new");
    EXPECT_EQ(names(), std::vector<std::string>{name});
}

// The checks stand after the inner scopes because it is the destructor that drops the temporary.
// The first case has a target to keep; in the second there is none, and open() alone must not
// bring new.mid into being.
TEST_F(ReplacingFileTest, WithoutACommitTheTargetStaysAndTheTemporaryGoes) {
    writeText(path("out.mid"), "keep me");
    {
        ReplacingFile file;
        std::string why;
        ASSERT_TRUE(file.open(path("out.mid"), why)) << why;
        ASSERT_TRUE(write(file, "half"));
    }
    EXPECT_EQ(readText(path("out.mid")), "keep me");
    EXPECT_EQ(names(), std::vector<std::string>{"out.mid"});
    {
        ReplacingFile file;
        std::string why;
        ASSERT_TRUE(file.open(path("new.mid"), why)) << why;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.mid"});
}

#if !defined(_WIN32)
TEST_F(ReplacingFileTest, TheReplacedFileKeepsItsPermissions) {
    writeText(path("out.mid"), "old");
    // Owner read and write only is narrower than what a new file gets under a usual umask, so a
    // replacement made with default permissions would fail the last check.
    fs::permissions(path("out.mid"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ReplacingFile file;
    std::string why;
    ASSERT_TRUE(file.open(path("out.mid"), why)) << why;
    ASSERT_TRUE(write(file, "new"));
    ASSERT_TRUE(file.commit(why)) << why;
    EXPECT_EQ(fs::status(path("out.mid")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Renaming a temporary onto the link's own path would put a plain file where the link was, so the
// target has to be resolved before it is replaced.
TEST_F(ReplacingFileTest, ALinkStaysALinkAndWhatItPointsAtIsReplaced) {
    fs::create_directories(dir_ / "real");
    writeText(path("real/song.mid"), "old");
    fs::create_symlink(dir_ / "real" / "song.mid", dir_ / "link.mid");
    ReplacingFile file;
    std::string why;
    ASSERT_TRUE(file.open(path("link.mid"), why)) << why;
    ASSERT_TRUE(write(file, "new"));
    ASSERT_TRUE(file.commit(why)) << why;
    // symlink_status looks at the link itself; status would follow it and describe song.mid.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link.mid")));
    EXPECT_EQ(readText(path("real/song.mid")), "new");
}
#endif

struct RefusalCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* target;  // in the test's folder, which holds a folder "sub" and, off Windows, a FIFO "pipe"
    // The exact text that open() must leave in its second argument.
    const char* why;
};

class ReplacingFileRefuses : public TempFolder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ReplacingFileRefuses, WithAReasonAndNothingWritten) {
    fs::create_directories(dir_ / "sub");
#if defined(_WIN32)
    if (std::string(GetParam().target) == "pipe") GTEST_SKIP() << "no FIFOs here";
#else
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so its kind
    // must be found out before it is opened or the test would hang.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
#endif
    // Taken after "sub" and "pipe" are made, so any difference later is something open() left
    // behind.
    const auto before = names();
    ReplacingFile file;
    std::string why;
    EXPECT_FALSE(file.open(path(GetParam().target), why));
    EXPECT_EQ(why, GetParam().why);
    EXPECT_EQ(file.stream(), nullptr);
    EXPECT_EQ(names(), before);
}

INSTANTIATE_TEST_SUITE_P(Win32, ReplacingFileRefuses,
                         ::testing::Values(RefusalCase{"AFolder", "sub", "it is a folder"},
                                           RefusalCase{"AFifo", "pipe", "it is not a regular file"},
                                           RefusalCase{"AMissingFolder", "none/out.mid", "its folder does not exist"}),
                         [](const auto& p) { return std::string{p.param.name}; });

using SameFileTest = TempFolder;

// Two existing files match by identity, whatever their names or contents. A missing file has no
// identity, so it matches nothing, not even its own path; the convert command relies on this when
// its output does not exist yet.
TEST_F(SameFileTest, IsTheFileNotTheName) {
    writeText(path("a.mid"), "song");
    writeText(path("copy.mid"), "song");
    EXPECT_TRUE(win32::SameFile(path("a.mid"), path("a.mid")));
    EXPECT_TRUE(win32::SameFile(path("a.mid"), (dir_ / "." / "a.mid").string()));
    EXPECT_FALSE(win32::SameFile(path("a.mid"), path("copy.mid"))) << "same bytes, another file";
    EXPECT_FALSE(win32::SameFile(path("a.mid"), path("missing.mid")));
    EXPECT_FALSE(win32::SameFile(path("missing.mid"), path("missing.mid")));
#if !defined(_WIN32)
    // A hard link is a second name for the same inode, while a symbolic link has an inode of its
    // own and matches only when it is followed.
    fs::create_hard_link(path("a.mid"), path("hard.mid"));
    fs::create_symlink(path("a.mid"), path("soft.mid"));
    EXPECT_TRUE(win32::SameFile(path("a.mid"), path("hard.mid")));
    EXPECT_TRUE(win32::SameFile(path("soft.mid"), path("a.mid")));
#endif
}

}  // namespace
