// The library's C entry points, called as the program's binding calls them.

#include <gtest/gtest.h>

#include <chrono>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rcpcv/rcpcv.h"
#include "tests/rcpcv/RcpBuilder.h"
#include "tests/support/OddFiles.h"
#include "tests/rcpcv/SmfRead.h"

namespace {

using rcptest::Bytes;
using rcptest::Layout;
using rcptest::RcpBuilder;

// Repeated calls build the same song, so a test can convert it by two routes and compare the
// images.
Bytes Song(Layout layout = Layout::Rcp) {
    return RcpBuilder(layout).title("Api song").track([](auto& t) { t.note(60, 48, 24, 100); }).bytes();
}

// The interface takes addresses as integers, hence the casts. A nonzero result is a live object
// that the caller has to release with rcpcvDeleteObject.
rcpcv_handle FromBuffer(const Bytes& b) {
    return rcpcvConvertFileFromBuffer(reinterpret_cast<intptr_t>(b.data()), static_cast<intptr_t>(b.size()), 0, 0, 0, 0, 0);
}

// The image is copied out, so the result stays valid after the handle is deleted. A handle that is
// not live gives address 0 and length 0, which become an empty result.
Bytes ImageOf(rcpcv_handle h) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rcpcvGetSMF(h));
    const int32_t n = rcpcvGetSMFLength(h);
    if (p == nullptr || n <= 0) return {};
    return Bytes(p, p + n);
}

// Paths reach the library as UTF-8.
std::string Utf8(const std::filesystem::path& p) {
    // In C++20 u8string() returns char8_t elements, which do not convert to std::string, so they
    // are copied one by one.
    const std::u8string utf8 = p.u8string();
    return std::string(utf8.begin(), utf8.end());
}

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder lives as long as the object. Copying is forbidden because two objects would delete
// the same folder.
class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("rcpcv-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The seed and the test name can be the same in another run, so anything left from an
        // earlier one is removed first. That keeps the counts from entries() exact.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failure instead of throwing, which matters in a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::size_t entries() const {
        // This counts direct children only, so a folder with files in it counts as one.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), std::filesystem::directory_iterator()));
    }

private:
    std::filesystem::path path_;
};

TEST(Api, ConvertsABufferToAParsableImage) {
    for (const Layout layout : {Layout::Rcp, Layout::G36}) {
        const rcpcv_handle h = FromBuffer(Song(layout));
        ASSERT_NE(h, 0);
        const Bytes image = ImageOf(h);
        std::string why;
        const auto smf = rcptest::ReadSmfImage(image, &why);
        ASSERT_TRUE(smf.has_value()) << why;
        // The song was built with one track, and its image holds two.
        EXPECT_EQ(smf->tracks.size(), 2U);
        EXPECT_EQ(rcpcvGetOriginalFileType(h), layout == Layout::Rcp ? RCPCV_TYPE_RCP : RCPCV_TYPE_G36);
        EXPECT_EQ(rcpcvDeleteObject(h), 1);
    }
}

TEST(Api, KeepsNoReferenceToTheCallersBytes) {
    Bytes file = Song();
    const rcpcv_handle h = FromBuffer(file);
    ASSERT_NE(h, 0);
    const Bytes before = ImageOf(h);
    // The bytes are overwritten before the memory is given up. A library that still pointed at
    // them would then give a changed image even if the memory stayed readable.
    std::fill(file.begin(), file.end(), 0xAA);
    file.clear();
    file.shrink_to_fit();
    EXPECT_EQ(ImageOf(h), before);
    rcpcvDeleteObject(h);
}

TEST(Api, BadInputGivesNoHandle) {
    struct Case {
        const char* name;
        intptr_t data;
        intptr_t length;
    };
    static const std::uint8_t junk[] = {'R', 'C', 'M', '-', 'P', 'C', '9', '8'};
    const Bytes song = Song();
    // The first 100 bytes come from a valid song, so this case has a correct beginning and must be
    // refused for its length. The vector has to outlive the table below, which stores its address.
    const Bytes cut(song.begin(), song.begin() + 100);
    const Case cases[] = {
        {"NullData", 0, 100},
        {"ZeroLength", reinterpret_cast<intptr_t>(junk), 0},
        {"NegativeLength", reinterpret_cast<intptr_t>(junk), -5},
        {"NotRecomposer", reinterpret_cast<intptr_t>(junk), sizeof junk},
        {"HeaderCutShort", reinterpret_cast<intptr_t>(cut.data()), static_cast<intptr_t>(cut.size())},
    };
    for (const Case& c : cases) {
        // The call also passes a file name with a known extension, and that must not make bad data
        // acceptable.
        EXPECT_EQ(rcpcvConvertFileFromBuffer(c.data, c.length, reinterpret_cast<intptr_t>("x.rcp"), 0, 0, 0, 0), 0) << c.name;
    }
}

TEST(Api, HandlesThatAreNotLiveAreAnsweredLikeZero) {
    const rcpcv_handle h = FromBuffer(Song());
    ASSERT_NE(h, 0);
    EXPECT_EQ(rcpcvDeleteObject(h), 1);
    const std::string neverWritten = (std::filesystem::temp_directory_path() / "never-written.mid").string();
    // The address of a local int is readable memory but was never returned as a handle, so being
    // nonzero and readable must not be enough to pass for one.
    int notAnObject = 0;
    // The first value was a real handle until it was deleted above, so a second delete has to
    // answer 0 and do nothing.
    for (const rcpcv_handle stale : {h, rcpcv_handle{0}, reinterpret_cast<rcpcv_handle>(&notAnObject)}) {
        EXPECT_EQ(rcpcvGetSMF(stale), 0);
        EXPECT_EQ(rcpcvGetSMFLength(stale), 0);
        EXPECT_EQ(rcpcvGetOriginalFileType(stale), RCPCV_TYPE_NONE);
        EXPECT_EQ(rcpcvSaveSMF(stale, reinterpret_cast<intptr_t>(neverWritten.c_str())), 0);
        EXPECT_EQ(rcpcvDeleteObject(stale), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(neverWritten));
}

// A name in Japanese, as the program holds it (UTF-8).
TEST(Api, ConvertsAFileByPath) {
    TempDir dir;
    const auto path = dir.path() / u8"春の歌.g36";
    {
        const Bytes file = Song(Layout::G36);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const rcpcv_handle h = rcpcvConvertFile(Utf8(path).c_str(), 0, 0, 0, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(rcpcvGetOriginalFileType(h), RCPCV_TYPE_G36);
    const rcpcv_handle fromBuffer = FromBuffer(Song(Layout::G36));
    // Both routes must give the same bytes, so reading from a path adds nothing to the image and
    // loses nothing from it.
    EXPECT_EQ(ImageOf(h), ImageOf(fromBuffer));
    rcpcvDeleteObject(h);
    rcpcvDeleteObject(fromBuffer);

    // A path that cannot be opened, an empty one, a null one and a folder all give 0, the same
    // answer as for bad data.
    EXPECT_EQ(rcpcvConvertFile((dir.path() / "missing.rcp").string().c_str(), 0, 0, 0, 0), 0);
    EXPECT_EQ(rcpcvConvertFile("", 0, 0, 0, 0), 0);
    EXPECT_EQ(rcpcvConvertFile(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(rcpcvConvertFile(dir.path().string().c_str(), 0, 0, 0, 0), 0);  // a folder
}

// The converter reads only regular files, and knows a file too large by its size before reading it.
TEST(Api, AFifoADeviceOrAFileTooLargeIsRefusedUnread) {
    TempDir dir;
    const std::string huge = (dir.path() / "huge.g36").string();
    const Bytes song = Song(Layout::G36);
    // The file begins with a valid song, so its contents give no reason to refuse it and only its
    // size does. Being sparse, it takes up little disk space.
    testsupport::MakeSparseFile(huge, std::uint64_t{1} << 30, std::string(song.begin(), song.end()));  // 1 GB
    std::vector<std::string> paths{huge};
#if !defined(_WIN32)
    // Opening a pipe without a writer can block for good, and /dev/zero never reaches an end.
    // Reading either one would show up in the time or memory limits below.
    const std::string pipe = (dir.path() / "pipe.rcp").string();
    testsupport::MakeFifo(pipe);
    paths.push_back(pipe);
    paths.emplace_back("/dev/zero");
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
#if !defined(_WIN32)
        const testsupport::FifoReleaser release(path);
#endif
        // The peak never goes down during a run, so it is taken again before each path and only
        // the growth counts. The limit of 32 << 20 bytes is 32 MB, far below the 1 GB that reading
        // the whole file would need.
        const std::uint64_t peakBefore = testsupport::PeakResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rcpcvConvertFile(path.c_str(), 0, 0, 0, 0), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
        EXPECT_LT(testsupport::PeakResidentBytes(), peakBefore + (std::uint64_t{32} << 20)) << "it read the file";
    }
}

TEST(Api, SaveWritesTheImageOverAnExistingFile) {
    TempDir dir;
    const auto target = dir.path() / u8"変換後.mid";
    std::ofstream(target) << "old contents that are longer than nothing";
    const rcpcv_handle h = FromBuffer(Song());
    ASSERT_NE(h, 0);
    const std::string name = Utf8(target);
    EXPECT_EQ(rcpcvSaveSMF(h, reinterpret_cast<intptr_t>(name.c_str())), 1);
    // The whole file is compared, so any old text left behind the new image would fail the test.
    EXPECT_EQ(ReadFile(target), ImageOf(h));
    EXPECT_EQ(dir.entries(), 1U);  // no temporary file left beside it
    rcpcvDeleteObject(h);
}

TEST(Api, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const rcpcv_handle h = FromBuffer(Song());
    ASSERT_NE(h, 0);
    // The target is a folder that holds a file: the rename over it fails.
    const auto folder = dir.path() / "taken";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "keep.txt") << "keep";
    EXPECT_EQ(rcpcvSaveSMF(h, reinterpret_cast<intptr_t>(folder.string().c_str())), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The one entry is the folder "taken" itself, so a temporary file left by the failed save
    // would make the count 2.
    EXPECT_EQ(dir.entries(), 1U);
    // A folder that does not exist.
    EXPECT_EQ(rcpcvSaveSMF(h, reinterpret_cast<intptr_t>((dir.path() / "no" / "out.mid").string().c_str())), 0);
    EXPECT_EQ(rcpcvSaveSMF(h, 0), 0);
    EXPECT_EQ(rcpcvSaveSMF(h, reinterpret_cast<intptr_t>("")), 0);
    rcpcvDeleteObject(h);
}

TEST(Api, VersionAndCopyright) {
    EXPECT_EQ(rcpcvGetVersionMajor(), 1);
    EXPECT_EQ(rcpcvGetVersionMinor(), 0);
    const auto* text = reinterpret_cast<const char*>(rcpcvGetCopyright());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Quorvane RCP converter");
    // Equal addresses from two calls show that the text is not allocated anew each time, so a
    // caller has nothing to free.
    EXPECT_EQ(rcpcvGetCopyright(), rcpcvGetCopyright());
}

}  // namespace
