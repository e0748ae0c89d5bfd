// The binding against a converter library that lacks rcpcvGetSMFLength.

#include <gtest/gtest.h>

#include "songtext/RCPCV.h"
#include "songtext/SMFText.h"
#include "tests/songtext/StubLog.h"

using songtexttest::Hex;
using songtexttest::StubLog;
using Lines = std::vector<std::string>;

namespace {

TEST(RCPCVWithoutLengthEntryPoint, ImageWithLengthZeroWhichTheReaderIgnores) {
    ASSERT_TRUE(std::filesystem::exists(songtexttest::StubBesideProgram()));
    StubLog log;
    const std::string path = songtexttest::SomeSongFile(log).string();
    std::intptr_t handle = 0;
    {
        RCPCV song(path);
        handle = song.ConverterHandle;
        ASSERT_NE(handle, 0);
        // The library has no such entry point, so the binding answers 0 by itself although the
        // converter exists.
        EXPECT_EQ(song.GetSMFLength(), 0);
        const std::uint8_t* image = song.GetSMF();
        EXPECT_NE(image, nullptr);
        // Marker texts: the reader must leave both strings as they were, not clear them, when the
        // image is present but its length is 0.
        std::string title = "previous title", copyright = "previous copyright";
        ReadSMFTexts(image, song.GetSMFLength(), title, copyright);
        EXPECT_EQ(title, "previous title");
        EXPECT_EQ(copyright, "previous copyright");
        // The other entry points still answer.
        EXPECT_EQ(song.GetOriginalFileType(), 1);
        EXPECT_EQ(RCPCV::LibraryUseCount, 1);
    }
    const std::string h = Hex(handle);
    // GetSMFLength was called twice above, yet no line of it appears. The missing entry point also
    // does not stop the load, the conversion or the final DeleteObject.
    EXPECT_EQ(log.lines(), (Lines{"load", "ConvertFile " + path + " 0 0 0 0 -> " + h, "GetSMF " + h,
                                  "GetOriginalFileType " + h, "DeleteObject " + h, "unload"}));
    EXPECT_EQ(RCPCV::LibraryUseCount, 0);
    EXPECT_EQ(RCPCV::LibraryHandle, nullptr);
}

}  // namespace
