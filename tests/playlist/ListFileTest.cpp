// The list file's own rules: line splitting, the bytes written, file names, title matching, and the
// replacing write that never destroys the old file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include "tests/support/AsUnprivileged.h"
#endif

#include "platform/vcl/Exceptions.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistEntry.h"
#include "tests/playlist/FailingFileSystem.h"
#include "tests/playlist/PlaylistTestSupport.h"

namespace {

namespace fs = std::filesystem;
using playlisttest::ReadBytes;
using playlisttest::WriteBytes;
using namespace std::string_literals;

// One input and the lines expected from it. The name becomes the last part of the test's name, so
// it must be unique within the suite and hold only letters, digits and underscores.
struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    // GoogleTest finds this function through the type's namespace and prints the name instead of
    // dumping the bytes of the struct.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, GivesTheLines) { EXPECT_EQ(listfile::SplitLines(GetParam().bytes), GetParam().lines); }

// CR LF counts as one line end, while a lone CR or LF is one of its own. In "a\r\r\nb" the first
// CR ends "a" and the following CR LF ends an empty line, giving "a", "", "b". A NUL ends the
// text: "a\r\nb\0c\r\nd" gives "a" and "b". The cases with a NUL need the s suffix, since a plain
// literal would be cut at the NUL when converted to std::string and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    ListFile, SplitLines,
    ::testing::Values(
        SplitCase{"EmptyFileHasNoLines", "", {}},
        SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"LfOnly", "a\nb\n", {"a", "b"}},
        SplitCase{"CrOnly", "a\rb\r", {"a", "b"}},
        SplitCase{"MixedLineEnds", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        SplitCase{"LastLineWithoutLineEndCounts", "a\r\nb", {"a", "b"}},
        SplitCase{"LineEndAtTheEndStartsNoLine", "a\r\n", {"a"}},
        SplitCase{"LoneLineEndIsOneEmptyLine", "\r\n", {""}},
        SplitCase{"EmptyLinesCount", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        SplitCase{"CrBeforeCrLfIsAnEmptyLine", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
        SplitCase{"NulEndsTheText", "a\r\nb\0c\r\nd"s, {"a", "b"}},
        SplitCase{"NulAfterALineEnd", "a\r\n\0b\r\n"s, {"a"}},
        SplitCase{"NulFirstGivesNoLines", "\0a\r\n"s, {}},
        SplitCase{"ShiftJisBytesUnchanged", "\x83\x41\x83\x43\r\n\x8b\x4c", {"\x83\x41\x83\x43", "\x8b\x4c"}}),
    [](const auto& p) { return std::string{p.param.name}; });

struct BytesCase {
    const char* name;
    std::vector<listfile::ListEntry> entries;
    std::string bytes;
    friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class ListFileBytes : public ::testing::TestWithParam<BytesCase> {};

// Each entry takes exactly two lines, path first, and an empty title still takes its line. A
// reader that pairs lines by position depends on this.
TEST_P(ListFileBytes, WritesPathThenTitleWithCrLf) {
    EXPECT_EQ(listfile::ListFileBytes(GetParam().entries), GetParam().bytes);
}

// A line end inside a path or title would add a line and shift every later pair, so each CR or LF
// is written as a space. This goes byte by byte: "x\r\ny" becomes "x", two spaces, "y". The title
// "\n---STOP---" keeps its leading space and so never stands as a bare marker line. Other bytes,
// such as those of a Shift-JIS title, pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    ListFile, ListFileBytes,
    ::testing::Values(
        BytesCase{"NoEntriesNoBytes", {}, ""},
        BytesCase{"TwoEntriesFourLines", {{"/s/a.mid", "A"}, {"/s/b.mid", "B"}}, "/s/a.mid\r\nA\r\n/s/b.mid\r\nB\r\n"},
        BytesCase{"EmptyTitleIsAnEmptyLine", {{"/s/a.mid", ""}}, "/s/a.mid\r\n\r\n"},
        BytesCase{"ShiftJisTitleUnchanged", {{"/s/a.mid", "\x83\x41\x83\x43"}}, "/s/a.mid\r\n\x83\x41\x83\x43\r\n"},
        BytesCase{"LfInTitleBecomesSpace", {{"/a", "\n---STOP---"}}, "/a\r\n ---STOP---\r\n"},
        BytesCase{"CrInTitleBecomesSpace", {{"/a", "x\ry"}}, "/a\r\nx y\r\n"},
        BytesCase{"CrLfInTitleBecomesTwoSpaces", {{"/a", "x\r\ny"}}, "/a\r\nx  y\r\n"},
        BytesCase{"LfInPathBecomesSpace", {{"/a\nb.mid", "T"}}, "/a b.mid\r\nT\r\n"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ListFile, PairingReportsSkippedPairsAndStopsWhenAsked) {
    const std::vector<std::string> lines{"yes1", "T1", "no", "Tno", "yes2", "T2", "yes3", "T3"};
    // Calling rfind with position 0 can match only at the start, so this accepts paths beginning
    // with "yes" and no disk is needed.
    const auto exists = [](const std::string& p) { return p.rfind("yes", 0) == 0; };
    std::vector<std::string> seen;
    // The callback gets a null pointer for a pair whose path does not exist, so it must check
    // before reading the entry. Its result says whether to go on.
    listfile::PairLines(lines, exists, [&](const listfile::ListEntry* e) {
        seen.push_back(e != nullptr ? e->path + "=" + e->title : "skipped");
        // The sizes after the three calls are 1, 2 and 3, so the third call returns false and the
        // pair "yes3" is never reported. The skipped pair counts as a call too.
        return seen.size() < 3;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"yes1=T1", "skipped", "yes2=T2"}));
}

struct ExtensionCase {
    const char* name;
    std::string path;
    std::string extension;
    bool listFile;
    friend void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }
};

class FileExtension : public ::testing::TestWithParam<ExtensionCase> {};

// The extension comes back with its dot and in its original case, whereas the check for a list
// file ignores case: "/d/LIST.TXT" gives ".TXT" and still counts.
TEST_P(FileExtension, IsTakenAfterTheLastDot) {
    EXPECT_EQ(listfile::FileExtension(GetParam().path), GetParam().extension);
    EXPECT_EQ(listfile::HasListFileExtension(GetParam().path), GetParam().listFile);
}

// Only a dot in the last part of the path counts, and a backslash separates folders as a slash
// does, on every platform. A name such as ".txt" is wholly extension, unlike in std::filesystem,
// where path::extension gives an empty result for it.
INSTANTIATE_TEST_SUITE_P(
    ListFile, FileExtension,
    ::testing::Values(ExtensionCase{"Lower", "/d/list.txt", ".txt", true},
                      ExtensionCase{"Capitals", "/d/LIST.TXT", ".TXT", true},
                      ExtensionCase{"Mixed", "/d/list.tXt", ".tXt", true},
                      ExtensionCase{"DotFileIsItsOwnExtension", "/d/.txt", ".txt", true},
                      ExtensionCase{"OnlyTheLastDotCounts", "/d/list.txt.bak", ".bak", false},
                      ExtensionCase{"DotInFolderIsNoExtension", "/d.txt/list", "", false},
                      ExtensionCase{"BackslashFolder", "C:\\d.txt\\list", "", false},
                      ExtensionCase{"NoDot", "list", "", false},
                      ExtensionCase{"LongerExtension", "/d/list.text", ".text", false},
                      ExtensionCase{"Midi", "/d/song.mid", ".mid", false}),
    [](const auto& p) { return std::string{p.param.name}; });

struct TitleCase {
    const char* name;
    std::string a;
    std::string b;
    bool same;
    friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
};

class SameTitle : public ::testing::TestWithParam<TitleCase> {};

// Both orders are compared, so a result that depends on which title comes first, as a prefix match
// would, is caught.
TEST_P(SameTitle, ComparesWholeTextIgnoringAsciiCase) {
    EXPECT_EQ(SameTitleIgnoringCase(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(SameTitleIgnoringCase(GetParam().b, GetParam().a), GetParam().same);
}

// '[' and '{', like '@' and '`', differ by 0x20 just as 'A' and 'a' do, so folding by that bit
// alone would wrongly match them. In the kana case the bytes E3 81 82 are followed by a letter;
// read as Shift-JIS pairs, 82 would swallow that letter and its case would count. The literal is
// split there because the hex escape would otherwise take in the "A" or "a" as another digit.
INSTANTIATE_TEST_SUITE_P(
    ListFile, SameTitle,
    ::testing::Values(TitleCase{"Equal", "Song", "Song", true},
                      TitleCase{"LetterCase", "NOTITLE", "notitle", true},
                      TitleCase{"PrefixIsNotWhole", "Song", "Song 2", false},
                      TitleCase{"BothEmpty", "", "", true},
                      TitleCase{"BracketIsNoLetter", "[a]", "{a}", false},
                      TitleCase{"AtSignIsNoLetter", "@", "`", false},
                      // 0x83 0x41 is one character; its second byte is no letter A.
                      TitleCase{"ShiftJisSecondByteNotFolded", "\x83\x41", "\x83\x61", false},
                      TitleCase{"ShiftJisEqual", "\x83\x41x", "\x83\x41X", true},
                      TitleCase{"Utf8LetterAfterKana", "\xe3\x81\x82" "A", "\xe3\x81\x82" "a", true},
                      TitleCase{"Utf8DifferentKana", "\xe3\x81\x82", "\xe3\x81\x84", false}),
    [](const auto& p) { return std::string{p.param.name}; });

// A private folder for the file tests.
class ListFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers go into the name so that tests running at the same time do not share
        // a folder.
        dir_ = fs::temp_directory_path() / ("quorvane-listfile-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code the removal does not throw on failure, so a leftover folder cannot
        // fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The names in the folder, to see that no temporary file was left behind.
    [[nodiscard]] std::vector<std::string> Names(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // The order of a directory iterator is unspecified; sorting makes the result comparable
        // with a fixed list. Subfolders are listed as well as files.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

TEST_F(ListFileOnDisk, ReplacingWriteLeavesOnlyTheNewContent) {
    const fs::path target = dir_ / "list.txt";
    // The old content is far longer than the new, so a write over the old bytes without cutting
    // the file would leave a visible tail of x.
    WriteBytes(target, std::string(1000, 'x'));
    listfile::WriteFileReplacing(target.string(), "short\r\n");
    EXPECT_EQ(ReadBytes(target), "short\r\n");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});

    // The target need not exist beforehand, and empty content still creates a file, with size
    // zero.
    listfile::WriteFileReplacing((dir_ / "new.txt").string(), "");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "new.txt"));
    EXPECT_EQ(fs::file_size(dir_ / "new.txt"), 0u);
}

TEST_F(ListFileOnDisk, ReplacingWriteKeepsLinksAndPermissions) {
    fs::create_directories(dir_ / "real");
    const fs::path real = dir_ / "real" / "list.txt";
    WriteBytes(real, "old\r\n");
    // The mode is set exactly, to read and write for the owner and read for the group, so that the
    // later check can tell a mode carried over from one given to a newly created file.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const fs::path link = dir_ / "link.txt";
    fs::create_symlink(real, link);

    // Saving through the link must replace the file it points to. A rename onto the link's own
    // path would turn the link into a plain file and leave the real list old.
    listfile::WriteFileReplacing(link.string(), "new\r\n");

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadBytes(real), "new\r\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The folder of the real file is the one checked for leftovers.
    EXPECT_EQ(Names(dir_ / "real"), std::vector<std::string>{"list.txt"});
}

TEST_F(ListFileOnDisk, TargetWithTheLongestNameCanBeSaved) {
    // 251 + 4 = 255 bytes leaves no room for a suffix, so a temporary name made by lengthening the
    // target's name would be refused. The second save covers the same limit when the file already
    // exists.
    const fs::path target = dir_ / (std::string(251, 'n') + ".txt");  // 255 bytes, the usual limit
    listfile::WriteFileReplacing(target.string(), "one\r\n");
    listfile::WriteFileReplacing(target.string(), "two\r\n");
    EXPECT_EQ(ReadBytes(target), "two\r\n");
    EXPECT_EQ(Names(dir_).size(), 1u);
}

TEST_F(ListFileOnDisk, FolderThatCannotExistIsACreateError) {
    // A plain file stands where the path needs a folder, so nothing can be created below it,
    // whatever the user's rights are.
    WriteBytes(dir_ / "plain", "not a folder");
    const std::string target = (dir_ / "plain" / "list.txt").string();
    try {
        listfile::WriteFileReplacing(target, "x\r\n");
        FAIL() << "no error";
    } catch (const vcl::EFCreateError& e) {
        // The error must name the file the caller asked for, not the temporary file whose creation
        // failed.
        EXPECT_EQ(e.path(), target);
        EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + target + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(dir_ / "plain"), "not a folder");
}

// A folder in the target's place must be neither replaced nor removed, and no temporary file may
// stay beside it.
TEST_F(ListFileOnDisk, TargetThatIsAFolderIsACreateError) {
    fs::create_directories(dir_ / "list.txt");
    EXPECT_THROW(listfile::WriteFileReplacing((dir_ / "list.txt").string(), "x\r\n"), vcl::EFCreateError);
    EXPECT_TRUE(fs::is_directory(dir_ / "list.txt"));
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});
}

#if defined(__linux__)
TEST_F(ListFileOnDisk, WriteCutOffPartwayKeepsTheOldFile) {
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "/old/song.mid\r\nOld\r\n");
    const std::string big(256 * 1024, 'n');
    {
        // The content is 256 KiB and the limit 4096 bytes, so a real write fails partway. The
        // inner block destroys the limit before the results are checked.
        playlisttest::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(listfile::WriteFileReplacing(target.string(), big), vcl::EFCreateError);
    }
    EXPECT_EQ(ReadBytes(target), "/old/song.mid\r\nOld\r\n");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});
}

// Answers whether the save threw EFCreateError; as nobody when the tests run as root.
bool SaveThrowsCreateError(const fs::path& target, const std::string& bytes) {
    // Root passes over permission bits, so run as root the save would succeed and the read-only
    // test would prove nothing. Just EFCreateError is turned into an answer here; another
    // exception is not taken for a refusal.
    return testsupport::AsUnprivileged([&] {
        try {
            listfile::WriteFileReplacing(target.string(), bytes);
            return false;
        } catch (const vcl::EFCreateError&) {
            return true;
        }
    });
}

TEST_F(ListFileOnDisk, ReadOnlyFileIsNotReplaced) {
    // Anyone may create files in the folder: only the file's own permission can stop the save.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "old\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    // A rename needs write permission on the folder, not on the file it replaces. The save
    // therefore has to test the file's own permission, or a read-only list would be overwritten
    // without complaint.
    EXPECT_TRUE(SaveThrowsCreateError(target, "new\r\n"));
    EXPECT_EQ(ReadBytes(target), "old\r\n");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});

    // The same save where the file may be written goes through, so what stopped it was the permission.
    fs::permissions(target, fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(SaveThrowsCreateError(target, "new\r\n"));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
}

TEST_F(ListFileOnDisk, PipeIsNoListFileAndIsNotWaitedFor) {
    const fs::path pipe = dir_ / "pipe.txt";
    // Opening a pipe normally blocks until the other end is opened, and nobody opens it here. A
    // read or save that did not turn the pipe away would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW((void)listfile::ReadFileBytes(pipe.string()), vcl::EFOpenError);
    EXPECT_THROW(listfile::WriteFileReplacing(pipe.string(), "x"), vcl::EFCreateError);
}
#endif

TEST_F(ListFileOnDisk, ReadErrorsNameTheFile) {
    const std::string missing = (dir_ / "missing.txt").string();
    try {
        (void)listfile::ReadFileBytes(missing);
        FAIL() << "no error";
    } catch (const vcl::EFOpenError& e) {
        EXPECT_EQ(e.path(), missing);
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + missing + "\""), std::string::npos) << e.what();
    }
    // On Linux a folder can be opened for reading and fails only at the read, yet the caller must
    // still get the open error.
    EXPECT_THROW((void)listfile::ReadFileBytes(dir_.string()), vcl::EFOpenError);
}

TEST_F(ListFileOnDisk, ReadGivesEveryByte) {
    std::string bytes;
    // 7 shares no factor with 256, so every run of 256 bytes holds each byte value once, including
    // NUL, CR and LF. Reading in text mode or stopping at a NUL would therefore show, and the
    // length makes a short read likely to show too.
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
    WriteBytes(dir_ / "bin", bytes);
    EXPECT_EQ(listfile::ReadFileBytes((dir_ / "bin").string()), bytes);
}

using playlisttest::FailingFileSystem;
using playlisttest::FileStep;

// The step to fail, with the name shown for its test.
struct FailingStepCase {
    const char* name;
    FileStep step;
    friend void PrintTo(const FailingStepCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailingSaveStep : public ListFileOnDisk, public ::testing::WithParamInterface<FailingStepCase> {};

// Whichever step of the save fails, the old list stays as it was, nothing is left beside it, and the
// failure reaches the caller (the window shows it) naming the file and the reason.
TEST_P(FailingSaveStep, KeepsTheOldListRemovesTheTemporaryFileAndReports) {
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "/old/song.mid\r\nOld\r\n");
    // This error differs from the helper's default io_error, so finding its message in the
    // exception proves that the reason was passed on and not made up.
    FailingFileSystem files(GetParam().step, std::errc::no_space_on_device);
    try {
        // When the write step fails, half of these bytes, 50000, have already reached the
        // temporary file, so the cleanup has a partly written file to remove.
        listfile::WriteFileReplacing(target.string(), std::string(100000, 'n'), files);
        FAIL() << "no error";
    } catch (const vcl::EFCreateError& e) {
        EXPECT_EQ(e.path(), target.string());
        EXPECT_NE(std::string(e.what()).find(std::make_error_code(std::errc::no_space_on_device).message()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadBytes(target), "/old/song.mid\r\nOld\r\n");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});
}

// These are the steps up to and including the rename, where the old list can still be kept. A
// failing folder flush comes after the new list is in place, so its outcome differs and it has a
// test of its own.
INSTANTIATE_TEST_SUITE_P(ListFile, FailingSaveStep,
                         ::testing::Values(FailingStepCase{"Create", FileStep::CreateNew},
                                           FailingStepCase{"Write", FileStep::Write},
                                           FailingStepCase{"FlushToDisk", FileStep::Flush},
                                           FailingStepCase{"Close", FileStep::Close},
                                           FailingStepCase{"Rename", FileStep::Rename}),
                         [](const auto& p) { return std::string{p.param.name}; });

// The new content is on the disk before it takes the old file's place, and the rename is on the disk
// before the save reports success: a crash at any moment leaves one whole list or the other.
TEST_F(ListFileOnDisk, SaveFlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "old\r\n");
    // None matches no operation, so each one runs for real and is merely recorded.
    FailingFileSystem files(FileStep::None);
    listfile::WriteFileReplacing(target.string(), "new\r\n", files);
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    // The sequence holds no Remove, because the rename has already taken the temporary name away.
    // The assertion also guards the indexes used below.
    ASSERT_EQ(files.steps(), (std::vector<FileStep>{FileStep::CreateNew, FileStep::Write, FileStep::Flush,
                                                    FileStep::Close, FileStep::Rename, FileStep::FlushFolder}));
    // Call 2 is the flush and call 0 the creation, which records the handle it was given.
    EXPECT_EQ(files.calls[2].file, files.calls[0].file) << "the file written is the one flushed";
    EXPECT_EQ(fs::path(files.calls[5].path), dir_);
}

// A folder that cannot be flushed after the rename: the new list is in place but may not survive a
// crash, and the save says so instead of reporting success.
TEST_F(ListFileOnDisk, FolderThatCannotBeFlushedIsReported) {
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "old\r\n");
    FailingFileSystem files(FileStep::FlushFolder);
    // The exception does not mean that the old list is still there: after this failure the target
    // already holds the new content, and the rename is not undone.
    EXPECT_THROW(listfile::WriteFileReplacing(target.string(), "new\r\n", files), vcl::EFCreateError);
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"list.txt"});
}

// What an interrupted save leaves: its temporary file, under the name the save gave it.
std::string InterruptedSave(const fs::path& target) {
    // Failing at the rename leaves a completely written and closed temporary file, and the failing
    // removal keeps it in the folder.
    FailingFileSystem files(FileStep::Rename);
    files.failRemovalToo = true;
    EXPECT_THROW(listfile::WriteFileReplacing(target.string(), "half\r\n", files), vcl::EFCreateError);
    // The first recorded call is the creation of the temporary file, so its path holds the name
    // the save chose.
    return fs::path(files.calls.front().path).filename().string();
}

// Setting the time back an hour makes a leftover count as stale without the test having to wait.
void MakeOld(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST_F(ListFileOnDisk, SaveRemovesOnlyTheStaleTemporaryFilesOfOurSavesOfThatList) {
    const fs::path target = dir_ / "list.txt";
    WriteBytes(target, "old\r\n");
    // Three saves of this list cut off an hour ago, one of a save running right now, one of another
    // list, one from an earlier version of the program, and files that only look like ours.
    std::vector<std::string> stale;
    // Each of these saves meets the fresh leftovers of the ones before it and must leave them
    // alone, so three different files remain.
    for (int i = 0; i < 3; ++i) stale.push_back(InterruptedSave(target));
    const std::string running = InterruptedSave(target);
    const std::string otherList = InterruptedSave(dir_ / "other.txt");
    const std::string earlier = ".quorvane-0123abcd.tmp";
    WriteBytes(dir_ / earlier, "x");
    // Each name misses the pattern in one way: something after it, something before it, no ".tmp",
    // a "g" that is no hex digit, seven digits instead of eight, or a wholly different form.
    const std::vector<std::string> lookAlikes = {stale[0] + ".bak", "x" + stale[0], stale[0].substr(0, stale[0].size() - 4),
                                                 ".quorvane-0123abcg.tmp", ".quorvane-0123abc.tmp", "list.txt.tmp"};
    for (const std::string& name : lookAlikes) WriteBytes(dir_ / name, "mine");
    // A folder named as ours: the eight random digits and ".tmp" of a leftover's name replaced.
    const std::string folderAlike = stale[0].substr(0, stale[0].size() - 12) + "00000000.tmp";
    ASSERT_FALSE(fs::exists(dir_ / folderAlike));
    fs::create_directories(dir_ / folderAlike);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        // Everything but the running save's file is aged. That file is thus spared for its age
        // alone, and the others that stay are spared for their name or kind, not for being new.
        if (entry.path().filename() != running) MakeOld(entry.path());
    }
    // With six look-alikes this makes 14 names. If a leftover were already gone, the test could
    // pass without the save having removed anything.
    ASSERT_EQ(Names(dir_).size(), 1u + 3u + 1u + 1u + 1u + lookAlikes.size() + 1u) << "every leftover is there";

    listfile::WriteFileReplacing(target.string(), "new\r\n");

    // Four of the 14 names are absent here and must be gone: the three stale files of this list
    // and the one in the earlier naming, which names no list. Ten remain.
    std::vector<std::string> want = {"list.txt", running, otherList, folderAlike};
    want.insert(want.end(), lookAlikes.begin(), lookAlikes.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir_), want);
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    // The look-alikes must keep their content as well as their names.
    for (const std::string& name : lookAlikes) EXPECT_EQ(ReadBytes(dir_ / name), "mine") << name;
}

}  // namespace
