// The binding when no converter library is in the program's folders: neutral results, and a new attempt
// to load it at every use. Runs from a folder of its own; one test places the stub in the program's
// ../lib for a while, so the tests of this program run one at a time (RESOURCE_LOCK).

#include <gtest/gtest.h>

#include <functional>

#include "songtext/RCPCV.h"
#include "tests/songtext/StubLog.h"

using songtexttest::StubLog;
using Lines = std::vector<std::string>;

namespace {

namespace fs = std::filesystem;

// The program's ../lib, one of the folders the binding searches.
fs::path LibFolderBesideProgram() { return fs::path(win32::ProgramDirectory()).parent_path() / "lib"; }

class RCPCVWithoutLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(LibFolderBesideProgram());
        ASSERT_FALSE(fs::exists(fs::path(win32::ProgramDirectory()) / RCPCV::LibraryFileName()));
        ASSERT_EQ(RCPCV::LibraryUseCount, 0);
    }
    void TearDown() override {
        fs::remove_all(LibFolderBesideProgram());
        EXPECT_EQ(RCPCV::LibraryUseCount, 0);
        EXPECT_EQ(RCPCV::LibraryHandle, nullptr);
    }
    // Puts the stub where the binding looks for it.
    static void installStub() {
        fs::create_directories(LibFolderBesideProgram());
        fs::copy_file(QUORVANE_RCPCV_STUB, LibFolderBesideProgram() / RCPCV::LibraryFileName(),
                      fs::copy_options::overwrite_existing);
    }
    StubLog log;
};

TEST_F(RCPCVWithoutLibrary, EveryOperationGivesItsNeutralResultAndHoldsNothing) {
    const std::string song = songtexttest::SomeSongFile(log).string();
    struct Case {
        const char* name;
        std::function<std::intptr_t()> run;
    };
    const Case cases[] = {
        {"IsAvailable", [] { return std::intptr_t{RCPCV::IsAvailable()}; }},
        {"GetVersionMajor", [] { return std::intptr_t{RCPCV::GetVersionMajor()}; }},
        {"GetVersionMinor", [] { return std::intptr_t{RCPCV::GetVersionMinor()}; }},
        {"GetCopyright", [] { return RCPCV::GetCopyright(); }},
        {"ConvertAndSave", [&] { return std::intptr_t{RCPCV::ConvertAndSave(song, 0)}; }},
        {"ConverterHandle", [&] { return RCPCV(song).ConverterHandle; }},
        {"BufferConverterHandle", [&] { return RCPCV(1, 2, 3).ConverterHandle; }},
        {"GetSMF", [&] { return reinterpret_cast<std::intptr_t>(RCPCV(song).GetSMF()); }},
        {"GetSMFLength", [&] { return std::intptr_t{RCPCV(song).GetSMFLength()}; }},
        {"GetOriginalFileType", [&] { return std::intptr_t{RCPCV(song).GetOriginalFileType()}; }},
        {"SaveSMF", [&] { return std::intptr_t{RCPCV(song).SaveSMF(0)}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(RCPCV::LibraryUseCount, 0);
        EXPECT_EQ(RCPCV::LibraryHandle, nullptr);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RCPCVWithoutLibrary, LoadIsTriedAgainAtEveryUse) {
    const std::string song = songtexttest::SomeSongFile(log).string();
    RCPCV early(song);  // made while the library is missing: it holds no use
    EXPECT_EQ(early.ConverterHandle, 0);
    EXPECT_EQ(RCPCV::LibraryUseCount, 0);
    EXPECT_FALSE(RCPCV::IsAvailable());

    installStub();
    // The early object's next call finds the library, but it has no converter, so nothing is called.
    EXPECT_EQ(early.GetSMFLength(), 0);
    EXPECT_EQ(log.lines(), (Lines{"load", "unload"}));
    EXPECT_TRUE(RCPCV::IsAvailable());
    {
        RCPCV later(song);
        EXPECT_NE(later.ConverterHandle, 0);
        EXPECT_EQ(later.GetSMFLength(), 60);
        EXPECT_EQ(RCPCV::LibraryUseCount, 1);
    }
    EXPECT_EQ(RCPCV::LibraryUseCount, 0);

    fs::remove(LibFolderBesideProgram() / RCPCV::LibraryFileName());
    EXPECT_FALSE(RCPCV::IsAvailable());
    EXPECT_EQ(early.GetSMF(), nullptr);
}

// A converter library beside the songs (the current directory) is never loaded.
TEST_F(RCPCVWithoutLibrary, LibraryInTheCurrentDirectoryIsNotLoaded) {
    fs::copy_file(QUORVANE_RCPCV_STUB, log.dir() / RCPCV::LibraryFileName());
    const std::string song = songtexttest::SomeSongFile(log).string();
    const fs::path previous = fs::current_path();
    fs::current_path(log.dir());
    const bool available = RCPCV::IsAvailable();
    const std::intptr_t handle = RCPCV("song.rcp").ConverterHandle;
    fs::current_path(previous);
    EXPECT_FALSE(available);
    EXPECT_EQ(handle, 0);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
