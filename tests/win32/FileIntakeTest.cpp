// The file intake: what a path names and whether it is opened, without ever waiting; the rest of a file
// read with no more memory than its size, and refused unread above a limit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "platform/win32/FileIntake.h"
#include "tests/support/OddFiles.h"

namespace {

using win32::FileNature;

class Folder {
public:
    Folder() {
        std::random_device random;
        // Short: a socket's path has a small limit.
        path_ = std::filesystem::temp_directory_path() / ("qfi-" + std::to_string(random() % 1000000));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct OpenCase {
    const char* name;
    std::function<std::string(const Folder&)> make;  // the path, made
    bool opens;
    FileNature nature;
    const char* why;  // what the reason says
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FileIntakeOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FileIntakeOpen, TellsWhatThePathNamesWithoutWaiting) {
    const OpenCase& c = GetParam();
    Folder folder;
    const std::string path = c.make(folder);
#if !defined(_WIN32)
    const testsupport::FifoReleaser release(path);  // a FIFO opened for reading would wait for a writer
#endif
    const auto start = std::chrono::steady_clock::now();
    win32::InputFile file;
    std::string why;
    bool opened = false;
    {
#if !defined(_WIN32)
        const testsupport::OpenFilesAsNobody asNobody;
#endif
        opened = file.Open(path, why);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
    EXPECT_EQ(opened, c.opens) << why;
    EXPECT_EQ(file.nature(), c.nature);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(file.stream() != nullptr, c.opens);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileIntakeOpen,
    ::testing::Values(
        OpenCase{"RegularFile",
                 [](const Folder& f) { testsupport::MakeSparseFile(f.Path("a.mid"), 10, "MThd"); return f.Path("a.mid"); },
                 true, FileNature::Regular, ""},
        OpenCase{"EmptyFile", [](const Folder& f) { testsupport::MakeSparseFile(f.Path("e.mid"), 0); return f.Path("e.mid"); },
                 true, FileNature::Regular, ""},
        OpenCase{"Missing", [](const Folder& f) { return f.Path("none.mid"); }, false, FileNature::Missing, "no such file"},
        OpenCase{"MissingFolderOnTheWay", [](const Folder& f) { return f.Path("none/a.mid"); }, false,
                 FileNature::Missing, "no such file"},
        OpenCase{"EmptyPath", [](const Folder&) { return std::string(); }, false, FileNature::Missing, "no such file"},
        OpenCase{"Directory", [](const Folder& f) { std::filesystem::create_directory(f.Path("d.mid")); return f.Path("d.mid"); },
                 false, FileNature::Folder, "it is a directory, not a regular file"}),
    [](const auto& row) { return std::string{row.param.name}; });

#if !defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(
    PosixPaths, FileIntakeOpen,
    ::testing::Values(
        OpenCase{"Fifo", [](const Folder& f) { testsupport::MakeFifo(f.Path("p.mid")); return f.Path("p.mid"); }, false,
                 FileNature::Fifo, "it is a FIFO (named pipe), not a regular file"},
        OpenCase{"CharacterDevice", [](const Folder&) { return std::string("/dev/zero"); }, false,
                 FileNature::CharacterDevice, "it is a device, not a regular file"},
        OpenCase{"LinkToADevice",
                 [](const Folder& f) { std::filesystem::create_symlink("/dev/zero", f.Path("z.mid")); return f.Path("z.mid"); },
                 false, FileNature::CharacterDevice, "it is a device"},
        OpenCase{"Unreadable",
                 [](const Folder& f) { testsupport::MakeUnreadableFile(f.Path("u.mid"), "MThd"); return f.Path("u.mid"); },
                 false, FileNature::Regular, "Permission denied"}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(FileIntake, ASocketIsRefusedByName) {
    Folder folder;
    const std::string path = folder.Path("s.mid");
    const testsupport::SocketFile socket(path);
    win32::InputFile file;
    std::string why;
    EXPECT_FALSE(file.Open(path, why));
    EXPECT_EQ(file.nature(), FileNature::Socket);
    EXPECT_EQ(why, "it is a socket, not a regular file");
}
#endif

TEST(FileIntake, ReadsTheHeaderThenTheRestToTheEnd) {
    Folder folder;
    const std::string path = folder.Path("song.mid");
    std::string content;
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
    { std::ofstream(path, std::ios::binary) << content; }
    win32::InputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, why)) << why;
    EXPECT_EQ(file.size(), content.size());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(file.Read(4, bytes, why));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcd");
    bool tooLarge = true;
    ASSERT_TRUE(file.ReadRest(content.size(), bytes, why, tooLarge)) << why;
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    EXPECT_LE(bytes.capacity(), content.size() + (std::size_t{1} << 16)) << "the bytes were moved while growing";
}

TEST(FileIntake, AFileThatGrewSinceItWasOpenedIsReadToItsNewEnd) {
    Folder folder;
    const std::string path = folder.Path("growing.mid");
    { std::ofstream(path, std::ios::binary) << "MThd"; }
    win32::InputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, why));
    { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    ASSERT_TRUE(file.ReadRest(100, bytes, why, tooLarge));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "MThdmore");
}

TEST(FileIntake, AFileAboveTheLimitIsRefusedUnreadAndAtTheLimitRead) {
    Folder folder;
    const std::string path = folder.Path("big.mid");
    testsupport::MakeSparseFile(path, std::uint64_t{3} << 30, "MThd");  // 3 GB, nearly all of it a hole
    win32::InputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, why));
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    EXPECT_FALSE(file.ReadRest(std::uint64_t{2} << 30, bytes, why, tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_EQ(why, "it is larger than the 2147483648 bytes a song can have");
    EXPECT_LT(bytes.capacity(), std::size_t{1} << 20) << "nothing was read";

    const std::string small = folder.Path("small.mid");
    { std::ofstream(small, std::ios::binary) << "0123456789"; }
    win32::InputFile exact;
    ASSERT_TRUE(exact.Open(small, why));
    bytes.clear();
    EXPECT_TRUE(exact.ReadRest(10, bytes, why, tooLarge)) << why;
    EXPECT_EQ(bytes.size(), 10u);
    win32::InputFile over;
    ASSERT_TRUE(over.Open(small, why));
    bytes.clear();
    EXPECT_FALSE(over.ReadRest(9, bytes, why, tooLarge));
    EXPECT_TRUE(tooLarge);
}

}  // namespace
