// The title and copyright scanner over built images: each row is read from memory with ReadSMFTexts and
// from a file with ReadSMFTitle.

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <optional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "songtext/SMFText.h"
#include "tests/support/OddFiles.h"
#include "tests/support/SmfBuilder.h"

namespace {

using testsupport::Bytes;
using testsupport::SmfBuilder;
using testsupport::TrackBuilder;

namespace fs = std::filesystem;

// The fixed texts in Shift-JIS: "タイトルの記述なし", "タイトルの記述無し", "著作権の記述無し".
const std::string kNoTitleFile = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5";
// ReadSMFTexts has its own wording for a title it could not find: it ends in 96 b3 82 b5 where the
// text above ends in 82 c8 82 b5. The two constants are not interchangeable in the table below.
const std::string kNoTitleImage = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";
const std::string kNoCopyright = "\x92\x98\x8d\xec\x8c\xa0\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";

// "ソング" in Shift-JIS: a title whose second bytes would be misread by a text-mode reader.
const std::string kSjisSong = "\x83\x5c\x83\x93\x83\x4f";

// The image starts with 14 bytes of header chunk and 8 of track header, so the first event's delta
// time is at offset 22 and its meta body at 26 when the length takes one byte. The offsets written
// as 22 + n below count on this.
Bytes oneTrack(const std::function<void(TrackBuilder&)>& fill) { return SmfBuilder{}.format(0).track(fill).bytes(); }

// Takes the image by value, so a shared one such as kSongWithTexts stays whole. Example: 22 + 7 +
// 1 = 30 bytes keep a 7-byte tempo event and the next delta time; 22 + 3 + 1 = 26 keep only the
// first of the two length bytes 81 02 of a 130-byte title; 22 + 4 + 3 = 29 keep "Son" of "Song".
Bytes cutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The first track's chunk length field, rewritten.
Bytes withTrackLength(Bytes bytes, std::uint32_t length) {
    // Offset 18 is past the 14-byte header and the four letters MTrk. The value goes in high byte
    // first: a length of 4 becomes 00 00 00 04. The events behind it stay, so the field and the
    // data disagree.
    for (int i = 0; i < 4; ++i) bytes[18 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return bytes;
}

// Cycles through A to Z, so a lost or repeated stretch shows in the comparison, and no byte is a
// space or control that trimming could take. 130 characters are five whole alphabets, ending in Z.
std::string longText(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text.push_back(static_cast<char>('A' + i % 26));
    return text;
}

const Bytes kSongWithTexts = oneTrack([](TrackBuilder& t) {
    t.meta(0, 0x03, "Song").meta(0, 0x02, "(c) Someone").noteOn(0, 0, 60, 100).noteOff(480, 0, 60).endOfTrack();
});

// Two title expectations are kept because the two readers word a missing title differently. A name
// must be unique and made of letters, digits or underscores, as it serves as the test's parameter
// name and as part of the scratch file's name.
struct TextsCase {
    const char* name;
    Bytes image;
    std::string fileTitle;  // ReadSMFTitle
    std::string title;      // ReadSMFTexts
    std::string copyright;  // ReadSMFTexts
};

void PrintTo(const TextsCase& c, std::ostream* os) { *os << c.name; }

class SongTexts : public ::testing::TestWithParam<TextsCase> {};

TEST_P(SongTexts, FromMemoryAndFromFile) {
    const auto& c = GetParam();
    // No row expects this value, so a reader that leaves an output unwritten fails the comparison.
    std::string title = "untouched", copyright = "untouched";
    ReadSMFTexts(c.image.data(), static_cast<std::int32_t>(c.image.size()), title, copyright);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(copyright, c.copyright);

    const fs::path file = fs::temp_directory_path() / (std::string("quorvane-smftext-") + c.name + ".mid");
    {
        // The inner block closes the stream, so all bytes have left its buffer before ReadSMFTitle
        // opens the file. Binary mode keeps a 0x0A in an image from being expanded on Windows.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.image.data()), static_cast<std::streamsize>(c.image.size()));
    }
    EXPECT_EQ(ReadSMFTitle(file.string()), c.fileTitle);
    fs::remove(file);
}

std::vector<TextsCase> TextsCases() {
    return {
        TextsCase{"TitleAndCopyright", kSongWithTexts, "Song", "Song", "(c) Someone"},
        TextsCase{"ShiftJisTitlePassesUnconverted",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, kSjisSong).endOfTrack(); }), kSjisSong,
                  kSjisSong, kNoCopyright},
        TextsCase{"CopyrightBeforeTitle",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x02, "(c) First").meta(0, 0x03, "Second").endOfTrack(); }),
                  "Second", "Second", "(c) First"},
        TextsCase{"FirstOfTwoTitlesWins",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "One").meta(0, 0x03, "Two").endOfTrack(); }), "One",
                  "One", kNoCopyright},
        TextsCase{"TitleOnlyInSecondTrackIsNotFound",
                  SmfBuilder{}
                      .track([](TrackBuilder& t) { t.tempo(0, 500000).endOfTrack(); })
                      .track([](TrackBuilder& t) { t.meta(0, 0x03, "Second track").endOfTrack(); })
                      .bytes(),
                  kNoTitleFile, "  ", kNoCopyright},
        // The count reaches the track length at End of Track: the track ended without a title.
        TextsCase{"MetasOnlyTrackEndsWithoutTitle",
                  oneTrack([](TrackBuilder& t) {
                      // The events take 7 + 8 + 8 + 4 = 27 bytes, which is the value bytes()
                      // writes in the track's length field.
                      t.tempo(0, 500000).meta(0, 0x58, Bytes{4, 2, 24, 8}).meta(0, 0x01, "text").endOfTrack();
                  }),
                  kNoTitleFile, "  ", kNoCopyright},
        TextsCase{"EmptyTitle", oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "").meta(0, 0x02, "").endOfTrack(); }),
                  kNoTitleFile, "", ""},
        TextsCase{"SpacesOnlyTitle", oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "    ").endOfTrack(); }),
                  kNoTitleFile, "", kNoCopyright},
        TextsCase{"TrailingSpacesGoLeadingStay",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "  Song  ").meta(0, 0x02, "  (c)  ").endOfTrack(); }),
                  "  Song", "  Song", "  (c)"},
        TextsCase{"TrailingControlsGo",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "Song\r\n\t\x01").endOfTrack(); }), "Song", "Song",
                  kNoCopyright},
        TextsCase{"TextEndsAtNul",
                  oneTrack([](TrackBuilder& t) {
                      t.meta(0, 0x03, std::string("Ab \0cd", 6)).meta(0, 0x02, std::string("\0(c)", 4)).endOfTrack();
                  }),
                  "Ab", "Ab", ""},
        // Lengths of 128 and more take two bytes; the whole text is read and the copyright after it found.
        TextsCase{"LongTitleReadWhole",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, longText(130)).meta(0, 0x02, "(c)").endOfTrack(); }),
                  longText(130), longText(130), "(c)"},
        TextsCase{"TitleLongerThan255Bytes",
                  oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, longText(300)).endOfTrack(); }), longText(300),
                  longText(300), kNoCopyright},
        TextsCase{"LongMetaBeforeTitleSkippedWhole",
                  oneTrack([](TrackBuilder& t) {
                      // A length of 200 is written as 81 48. Skipping by the first byte alone
                      // would land inside the x's, not on the title.
                      t.meta(0, 0x01, std::string(200, 'x')).meta(0, 0x03, "Song").endOfTrack();
                  }),
                  "Song", "Song", kNoCopyright},
        // A system exclusive event is a status, one length byte and that many bytes.
        TextsCase{"SysexBeforeTitleSkipped",
                  oneTrack([](TrackBuilder& t) {
                      t.sysex(0, Bytes{0x7E, 0x7F, 0x09, 0x01, 0xF7}).meta(0, 0x03, "Song").endOfTrack();
                  }),
                  "Song", "Song", kNoCopyright},
        // The note's key (60) is taken as a length and the skip runs past the data.
        TextsCase{"NoteOnBeforeTitleHidesIt",
                  oneTrack([](TrackBuilder& t) { t.noteOn(0, 0, 60, 100).meta(0, 0x03, "Song").endOfTrack(); }),
                  kNoTitleFile, kNoTitleImage, kNoCopyright},
        // A misread length that lands on FF 03: the note's key (1) skips its velocity, onto the title.
        TextsCase{"MisreadLengthLandingOnTitle",
                  oneTrack([](TrackBuilder& t) { t.noteOn(0, 0, 1, 100).meta(0, 0x03, "Song").endOfTrack(); }),
                  "Song", "Song", kNoCopyright},
        TextsCase{"DataCutInsideFirstTrack",
                  cutTo(oneTrack([](TrackBuilder& t) { t.tempo(0, 500000).meta(0, 0x03, "Song").endOfTrack(); }),
                        22 + 7 + 1),
                  kNoTitleFile, kNoTitleImage, kNoCopyright},
        TextsCase{"DataCutInsideTitleLength",
                  cutTo(oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, longText(130)).endOfTrack(); }), 22 + 3 + 1),
                  kNoTitleFile, kNoTitleImage, kNoCopyright},
        TextsCase{"DataCutInsideTitleText",
                  cutTo(oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "Song").endOfTrack(); }), 22 + 4 + 3),
                  "Son", "Son", kNoCopyright},
        // A track length shorter than its first event ends the scan at the track end.
        TextsCase{"TrackLengthReachedBeforeTitle",
                  withTrackLength(
                      oneTrack([](TrackBuilder& t) { t.tempo(0, 500000).meta(0, 0x03, "Song").endOfTrack(); }), 4),
                  kNoTitleFile, "  ", kNoCopyright},
        TextsCase{"RiffRmi", SmfBuilder{}.track([](TrackBuilder& t) { t.meta(0, 0x03, "Song").endOfTrack(); }).rmid(),
                  "", " ", "  "},
        TextsCase{"NotMidiAtAll", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "", " ", "  "},
        TextsCase{"OtherChunkBeforeFirstTrack",
                  SmfBuilder{}
                      .chunk("Junk", Bytes{1, 2, 3})
                      .track([](TrackBuilder& t) { t.meta(0, 0x03, "Song").endOfTrack(); })
                      .bytes(),
                  "", " ", "  "},
        TextsCase{"HeaderWithoutTrack", SmfBuilder{}.bytes(), "", " ", "  "},
        TextsCase{"HeaderLengthPastTheData", cutTo(kSongWithTexts, 12), "", " ", "  "},
    };
}

std::string CaseName(const ::testing::TestParamInfo<TextsCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Smf, SongTexts, ::testing::ValuesIn(TextsCases()), CaseName);

// Plain TEST, so it is registered as SongTexts, apart from the table's Smf/SongTexts. On these
// inputs ReadSMFTexts returns without touching its outputs, so a caller keeps the texts it had.
TEST(SongTexts, NothingWrittenForEmptyOrMissingImage) {
    struct Case {
        const char* name;
        // The null row gives a positive length, so the pointer alone has to stop the call.
        const std::uint8_t* bytes;
        std::int32_t length;
    };
    const Case cases[] = {
        {"LengthZero", kSongWithTexts.data(), 0},
        {"NegativeLength", kSongWithTexts.data(), -1},
        {"NullBytes", nullptr, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title = "previous title", copyright = "previous copyright";
        ReadSMFTexts(c.bytes, c.length, title, copyright);
        EXPECT_EQ(title, "previous title");
        EXPECT_EQ(copyright, "previous copyright");
    }
}

// Only the given length is read, however long the buffer behind it.
TEST(SongTexts, LengthBoundsTheScan) {
    std::string title, copyright;
    ReadSMFTexts(kSongWithTexts.data(), 22 + 4 + 2, title, copyright);
    EXPECT_EQ(title, "So");
    EXPECT_EQ(copyright, kNoCopyright);
}

TEST(SongTitleFromFile, UnreadablePathsGiveTheEmptyText) {
    const fs::path dir = fs::temp_directory_path() / "quorvane-smftitle-paths";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "empty.mid").close();
    struct Case {
        const char* name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"EmptyPath", ""},
        {"MissingFile", (dir / "missing.mid").string()},
        {"Folder", dir.string()},
        {"EmptyFile", (dir / "empty.mid").string()},
    };
#if !defined(_WIN32)
    // Opening a pipe for reading would wait for a writer that never comes.
    ASSERT_EQ(mkfifo((dir / "pipe.mid").c_str(), 0600), 0);
    cases.push_back({"Pipe", (dir / "pipe.mid").string()});
    cases.push_back({"Device", "/dev/zero"});
#endif
    // Two gigabytes that are no song: refused by their first bytes.
    testsupport::MakeSparseFile((dir / "zeros.mid").string(), std::uint64_t{2} << 30);
    cases.push_back({"TwoGigabytesOfZeros", (dir / "zeros.mid").string()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#if !defined(_WIN32)
        const testsupport::FifoReleaser release(c.path);  // a wait on the pipe fails the test instead of hanging it
#endif
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadSMFTitle(c.path), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
    }
    fs::remove_all(dir);
}

// The title comes from a Standard MIDI File whatever its name, and from nothing else whatever its name.
TEST(SongTitleFromFile, TheHeaderDecidesNotTheName) {
    const fs::path dir = fs::temp_directory_path() / "quorvane-smftitle-kinds";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    const Bytes smf = SmfBuilder{}.track([](TrackBuilder& t) { t.meta(0, 0x03, "Named").endOfTrack(); }).bytes();
    EXPECT_EQ(ReadSMFTitle(write("song.g18", smf)), "Named");
    Bytes rmi{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    rmi.insert(rmi.end(), smf.begin(), smf.end());
    EXPECT_EQ(ReadSMFTitle(write("song.rmi", rmi)), "") << "a RIFF MIDI file is not a Standard MIDI File";
    const std::string rcp = "COME ON MUSIC RECOMPOSER RCP3.0";
    EXPECT_EQ(ReadSMFTitle(write("song.mid", Bytes(rcp.begin(), rcp.end()))), "");
    fs::remove_all(dir);
}

// File names are UTF-8 inside the program: a name in Japanese, in a folder named in Japanese, is found
// and read (on Windows a narrow call would read the bytes in the ANSI code page and find nothing).
TEST(SongTitleFromFile, AJapaneseFileNameIsRead) {
    const fs::path dir = fs::temp_directory_path() / u8"quorvane-smftitle-曲集";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / u8"夜明けの歌.mid";
    const Bytes smf = SmfBuilder{}.track([](TrackBuilder& t) { t.meta(0, 0x03, kSjisSong).endOfTrack(); }).bytes();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), static_cast<std::streamsize>(smf.size()));
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::u8string name = file.u8string();
    EXPECT_EQ(ReadSMFTitle(std::string(name.begin(), name.end())), kSjisSong);
    fs::remove_all(dir);
}

// The header body is skipped whatever its length: a long one is passed by seeking, not read.
TEST(SongTitleFromFile, LongHeaderBodyIsSkipped) {
    // The length is stored high byte first, and the next line supplies exactly that many bytes,
    // with a filler that cannot pass for a chunk name.
    Bytes image{'M', 'T', 'h', 'd', 0x00, 0x01, 0x00, 0x00};  // 65536 bytes of header body
    image.resize(image.size() + 65536, 0x03);
    const Bytes track = oneTrack([](TrackBuilder& t) { t.meta(0, 0x03, "Song").endOfTrack(); });
    // Drops the built image's own 14-byte header chunk and keeps everything from MTrk on, which
    // puts the track at 8 + 65536 = 65544.
    image.insert(image.end(), track.begin() + 14, track.end());
    const fs::path file = fs::temp_directory_path() / "quorvane-smftitle-longheader.mid";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    EXPECT_EQ(ReadSMFTitle(file.string()), "Song");
    std::string title, copyright;
    ReadSMFTexts(image.data(), static_cast<std::int32_t>(image.size()), title, copyright);
    EXPECT_EQ(title, "Song");
    fs::remove(file);
}

}  // namespace
