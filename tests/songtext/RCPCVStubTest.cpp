// The binding against a complete converter library beside the test program.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

#include "songtext/RCPCV.h"
#include "songtext/SMFText.h"
#include "tests/songtext/StubLog.h"

using songtexttest::Hex;
using songtexttest::IsMapped;
using songtexttest::StubBesideProgram;
using songtexttest::StubLog;
using Lines = std::vector<std::string>;

namespace {

// Tests start and end with the library unloaded. The use count and handle are the binding's own
// account; IsMapped checks it against what is really in the process.
class RCPCVWithStub : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(StubBesideProgram())) << StubBesideProgram();
        ASSERT_EQ(RCPCV::LibraryUseCount, 0);
        ASSERT_EQ(RCPCV::LibraryHandle, nullptr);
        ASSERT_FALSE(IsMapped(StubBesideProgram()));
    }
    // Runs after the test body has returned, so RCPCV objects local to the body are already
    // destroyed and must have given back their uses.
    void TearDown() override {
        EXPECT_EQ(RCPCV::LibraryUseCount, 0);
        EXPECT_EQ(RCPCV::LibraryHandle, nullptr);
        EXPECT_FALSE(IsMapped(StubBesideProgram()));
    }
    // The record the stub writes for a conversion: the four reserved arguments as 0, then the
    // handle in hex, which is 0 for a failed conversion.
    [[nodiscard]] std::string convertLine(const std::string& path, std::intptr_t handle) const {
        return "ConvertFile " + path + " 0 0 0 0 -> " + Hex(handle);
    }
    StubLog log;
};

// The inner block ends the object's life before the record is compared, so DeleteObject and unload
// are part of what is checked.
TEST_F(RCPCVWithStub, ObjectKeepsTheLibraryLoadedForItsLifetimeOnly) {
    const std::string path = songtexttest::SomeSongFile(log).string();
    std::string title, copyright;
    std::intptr_t handle = 0;
    {
        RCPCV song(path);
        handle = song.ConverterHandle;
        ASSERT_NE(handle, 0);
        EXPECT_TRUE(IsMapped(StubBesideProgram()));
        EXPECT_EQ(RCPCV::LibraryUseCount, 1);

        // The player's order: length, image, texts. The calls take and give back a use of their own.
        const std::int32_t length = song.GetSMFLength();
        const std::uint8_t* image = song.GetSMF();
        EXPECT_EQ(RCPCV::LibraryUseCount, 1);
        ASSERT_NE(image, nullptr);
        // The stub's image: 14 header bytes, 8 of chunk header and 38 of track make 60.
        EXPECT_EQ(length, 60);
        ReadSMFTexts(image, length, title, copyright);
        // The image stays valid and unchanged while the object lives.
        EXPECT_EQ(song.GetSMF(), image);
        EXPECT_EQ(song.GetOriginalFileType(), 1);
    }
    // Compared after the library is gone: the texts are strings of the test's own and do not point
    // into the image.
    EXPECT_EQ(title, "Stub Song");
    EXPECT_EQ(copyright, "(C) Stub");
    const std::string h = Hex(handle);
    // GetSMF stands twice because the binding asks the library again at the second call instead of
    // keeping the first answer. The single load and unload show that the calls in between only
    // raised and lowered the count.
    EXPECT_EQ(log.lines(), (Lines{"load", convertLine(path, handle), "GetSMFLength " + h, "GetSMF " + h,
                                  "GetSMF " + h, "GetOriginalFileType " + h, "DeleteObject " + h, "unload"}));
}

TEST_F(RCPCVWithStub, HandlesKeepTheirFullWidth) {
    const std::string path = songtexttest::SomeSongFile(log).string();
    RCPCV song(path);
    // The stub's handles fill the upper half of a pointer-sized value; a handle cut to 32 bits on its way
    // back would be unknown to the library and show as "unknown" in its record.
    if constexpr (sizeof(std::intptr_t) > 4) {
        // On a 64-bit build the stub's first handle is 7E5700000001. Its low 32 bits alone are 1,
        // which gives a negative slot in the stub's find() and so no object.
        EXPECT_GT(static_cast<std::uintptr_t>(song.ConverterHandle), std::uintptr_t{0xFFFFFFFFu});
    }
    EXPECT_EQ(song.GetSMFLength(), 60);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
}

// Held by unique_ptr so that the test decides when each object dies and can look at the state
// between the two deletions.
TEST_F(RCPCVWithStub, TwoObjectsShareOneLoadUntilBothAreGone) {
    const std::string path = songtexttest::SomeSongFile(log).string();
    auto first = std::make_unique<RCPCV>(path);
    auto second = std::make_unique<RCPCV>(path);
    EXPECT_EQ(RCPCV::LibraryUseCount, 2);
    ASSERT_NE(first->ConverterHandle, 0);
    ASSERT_NE(second->ConverterHandle, 0);
    EXPECT_NE(first->ConverterHandle, second->ConverterHandle);
    const std::uint8_t* firstImage = first->GetSMF();
    const std::uint8_t* secondImage = second->GetSMF();
    // The stub allocates a fresh copy of the image for each converter, so equal addresses would
    // mean that both objects reached the same one.
    EXPECT_NE(firstImage, secondImage);
    // Copied now, since the expected record needs both handles after the objects are gone.
    const std::intptr_t id1 = first->ConverterHandle, id2 = second->ConverterHandle;
    const std::string h1 = Hex(id1), h2 = Hex(id2);

    first.reset();
    EXPECT_EQ(RCPCV::LibraryUseCount, 1);
    EXPECT_TRUE(IsMapped(StubBesideProgram()));
    EXPECT_EQ(second->GetSMFLength(), 60);  // the second object's converter is untouched
    second.reset();

    EXPECT_EQ(log.lines(), (Lines{"load", convertLine(path, id1), convertLine(path, id2), "GetSMF " + h1,
                                  "GetSMF " + h2, "DeleteObject " + h1, "GetSMFLength " + h2, "DeleteObject " + h2,
                                  "unload"}));
}

// A failed conversion keeps the library for the object's lifetime but calls nothing on a converter.
TEST_F(RCPCVWithStub, FailedConversionGivesNeutralResultsAndDeletesNothing) {
    // Nothing creates this file, so the stub cannot open it and answers handle 0.
    const std::string missing = (log.dir() / "no-such-song.rcp").string();
    {
        RCPCV song(missing);
        EXPECT_EQ(song.ConverterHandle, 0);
        EXPECT_EQ(RCPCV::LibraryUseCount, 1);
        EXPECT_EQ(song.GetSMF(), nullptr);
        EXPECT_EQ(song.GetSMFLength(), 0);
        EXPECT_EQ(song.GetOriginalFileType(), 0);
        EXPECT_EQ(song.SaveSMF(0), 0);
    }
    // The four calls above left no line: with handle 0 the binding answers them without reaching
    // the library.
    EXPECT_EQ(log.lines(), (Lines{"load", convertLine(missing, 0), "unload"}));
}

// The stub converts any buffer with a nonzero address and a length above 0 without reading it, so
// this test is about the arguments arriving whole, not about the content.
TEST_F(RCPCVWithStub, BufferConstructorPassesPointerSizedValues) {
    const std::string bytes = "RCM-PC98V2.0(C)COME ON MUSIC";
    const char* hint = "song.rcp";
    const auto data = reinterpret_cast<std::intptr_t>(bytes.data());
    const auto length = static_cast<std::intptr_t>(bytes.size());
    const auto name = reinterpret_cast<std::intptr_t>(hint);
    std::intptr_t handle = 0;
    {
        RCPCV song(data, length, name);
        handle = song.ConverterHandle;
        EXPECT_NE(handle, 0);
        EXPECT_EQ(song.GetSMFLength(), 60);
    }
    // The two addresses are recorded in hex but the length in decimal, here 28, hence to_string
    // for that one.
    EXPECT_EQ(log.lines(), (Lines{"load",
                                  "ConvertFileFromBuffer " + Hex(data) + " " + std::to_string(length) + " " +
                                      Hex(name) + " 0 0 0 0 -> " + Hex(handle),
                                  "GetSMFLength " + Hex(handle), "DeleteObject " + Hex(handle), "unload"}));
}

// With no object alive, each static query loads the library, calls once and unloads it again.
TEST_F(RCPCVWithStub, StaticQueriesLoadAndUnloadEachTime) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        std::intptr_t (*query)();
        std::optional<std::intptr_t> want;  // unset: only "not 0"
        Lines calls;
    };
    const Case cases[] = {
        {"IsAvailable", [] { return std::intptr_t{RCPCV::IsAvailable()}; }, 1, {"load", "unload"}},
        {"GetVersionMajor", [] { return std::intptr_t{RCPCV::GetVersionMajor()}; }, 2,
         {"load", "GetVersionMajor", "unload"}},
        {"GetVersionMinor", [] { return std::intptr_t{RCPCV::GetVersionMinor()}; }, 5,
         {"load", "GetVersionMinor", "unload"}},
        {"GetCopyright", [] { return RCPCV::GetCopyright(); }, std::nullopt, {"load", "GetCopyright", "unload"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the record afresh, so the lines compared below belong to this query alone.
        log.clear();
        const std::intptr_t got = c.query();
        if (c.want) {
            EXPECT_EQ(got, *c.want);
        } else {
            EXPECT_NE(got, 0);
        }
        EXPECT_EQ(log.lines(), c.calls);
        EXPECT_EQ(RCPCV::LibraryUseCount, 0);
        EXPECT_FALSE(IsMapped(StubBesideProgram()));
    }
}

// The text lies in the library's static storage. Without the holder, GetCopyright would unload the
// library on return and leave the pointer aimed at unmapped memory.
TEST_F(RCPCVWithStub, CopyrightTextIsReadableWhileAnObjectHoldsTheLibrary) {
    RCPCV holder(songtexttest::SomeSongFile(log).string());
    const auto text = reinterpret_cast<const char*>(RCPCV::GetCopyright());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Stub converter (C) Quorvane tests");
    // Only the holder's use is left; the query has given back its own.
    EXPECT_EQ(RCPCV::LibraryUseCount, 1);
}

TEST_F(RCPCVWithStub, ConvertAndSaveWritesTheImage) {
    const std::string path = songtexttest::SomeSongFile(log).string();
    const std::string output = (log.dir() / "song.mid").string();
    // The output path travels as an integer holding the address of its characters, so the string
    // must live through the call.
    EXPECT_EQ(RCPCV::ConvertAndSave(path, reinterpret_cast<std::intptr_t>(output.c_str())), 1);
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(ReadSMFTitle(output), "Stub Song");

    const auto lines = log.lines();
    // The availability check loads and unloads once; then the object's own load for the conversion.
    ASSERT_EQ(lines.size(), 7u);
    // The static call does not reveal its converter's handle, so it is taken from the conversion
    // line: what follows the last space, after "->". The size is asserted first because lines[3]
    // must exist.
    const std::string h = lines[3].substr(lines[3].rfind(' ') + 1);
    EXPECT_EQ(lines, (Lines{"load", "unload", "load", convertLine(path, std::stoll(h, nullptr, 16)),
                            "SaveSMF " + h + " " + output, "DeleteObject " + h, "unload"}));
}

// After the failed conversion SaveSMF must not be called at all: the record has no such line, and
// no output file, not even an empty one, is left behind.
TEST_F(RCPCVWithStub, ConvertAndSaveOfAnUnconvertibleFileSavesNothing) {
    const std::string missing = (log.dir() / "no-such-song.rcp").string();
    const std::string output = (log.dir() / "song.mid").string();
    EXPECT_EQ(RCPCV::ConvertAndSave(missing, reinterpret_cast<std::intptr_t>(output.c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    // Five lines instead of seven: the availability check's pair, then load, the failed conversion
    // and unload, with no SaveSMF or DeleteObject.
    EXPECT_EQ(log.lines(), (Lines{"load", "unload", "load", convertLine(missing, 0), "unload"}));
}

}  // namespace
