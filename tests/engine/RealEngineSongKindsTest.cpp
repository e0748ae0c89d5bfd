// The player's OpenFile on the real engine and the real converter library: the kind a file is loaded as
// (its name first, its header when the name's loader refuses it), and what it says of paths that are no
// song file at all, each within a bound on time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/vcl/Exceptions.h"
#include "tests/engine/RealEngineFixture.h"
#include "tests/rcpcv/RcpBuilder.h"
#include "tests/support/OddFiles.h"

namespace {

using enginetest::RealPlayerTest;

// What the bytes of a test file really are, chosen apart from the file's name so that a case can
// let the two disagree.
enum class Content { Smf, Rcp, G36, Text };

// Both song kinds carry the title "Kinds song", which the test reads back from the player as proof
// that the content was parsed. Rcp and G36 share one builder and differ only in the layout passed
// to it. Text leaves the switch and gets a plain sentence instead of a song.
testsupport::Bytes Song(Content content) {
    switch (content) {
    case Content::Smf: return enginetest::TitledSong("Kinds song");
    case Content::Rcp:
    case Content::G36:
        return rcptest::RcpBuilder(content == Content::Rcp ? rcptest::Layout::Rcp : rcptest::Layout::G36)
            .title("Kinds song")
            .track([](auto& t) { t.note(60, 48, 24, 100); })
            .bytes();
    case Content::Text: break;
    }
    const std::string text = "no song at all\n";
    return {text.begin(), text.end()};
}

// One row of the name-and-content table. The name becomes the suffix of the test's name, so it
// must be unique within the table and hold only letters, digits and underscores.
struct KindCase {
    const char* name;
    const char* file;
    Content content;
    bool loads;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class PlayerSongKinds : public RealPlayerTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PlayerSongKinds, LoadByNameThenByHeader) {
    const KindCase& c = GetParam();
    // The player is made here and not by StartWith, which writes every song as song.mid and
    // expects it to load.
    player = std::make_unique<DMPlayer>();
    ASSERT_TRUE(player->Initialized);
    EXPECT_EQ(player->OpenFile(folder.Write(c.file, Song(c.content)), false), c.loads);
    EXPECT_EQ(player->SongLoaded, c.loads);
    if (c.loads) {
        EXPECT_EQ(player->Title, "Kinds song");
        EXPECT_GT(player->SegmentLength, 1);
    }
}

// In SmfNamedRcp, for example, the name song.rcp points to one loader while the bytes are a
// Standard MIDI File, so loading relies on the header. The two Text rows fit neither way and must
// leave SongLoaded false.
INSTANTIATE_TEST_SUITE_P(
    Player, PlayerSongKinds,
    ::testing::Values(KindCase{"Mid", "song.mid", Content::Smf, true},
                      KindCase{"Rcp", "song.rcp", Content::Rcp, true},
                      KindCase{"G36", "song.g36", Content::G36, true},
                      KindCase{"G18", "song.g18", Content::G36, true},
                      KindCase{"G18InCapitals", "SONG.G18", Content::G36, true},
                      KindCase{"RcpBytesNamedMid", "song.mid", Content::Rcp, true},
                      KindCase{"G36BytesWithoutExtension", "song", Content::G36, true},
                      KindCase{"SmfNamedRcp", "song.rcp", Content::Smf, true},
                      KindCase{"SmfNamedG18", "song.g18", Content::Smf, true},
                      KindCase{"TextNamedMid", "song.mid", Content::Text, false},
                      KindCase{"TextNamedRcp", "song.rcp", Content::Text, false}),
    [](const auto& row) { return std::string{row.param.name}; });

// Paths that are no song file: an open error that names what the path is, or the plain refusal that the
// window turns into its load-failed box, at once either way.
struct IntakeCase {
    const char* name;
    // Creates the path and returns it. It runs inside the test body because the temporary folder
    // belongs to the fixture and does not exist yet when the table is built.
    std::function<std::string(const enginetest::TempFolder&)> make;
    const char* openError;  // in the file-open error's text; null: OpenFile answers false
};

void PrintTo(const IntakeCase& c, std::ostream* os) { *os << c.name; }

class PlayerIntake : public RealPlayerTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(PlayerIntake, RefusesAtOnceAndSaysWhatThePathIs) {
    const IntakeCase& c = GetParam();
    player = std::make_unique<DMPlayer>();
    ASSERT_TRUE(player->Initialized);
    const std::string path = c.make(folder);
    const testsupport::FifoReleaser release(path);
    // Taken before the call so that only growth during it counts, not what the process had used
    // earlier.
    const std::uint64_t peakBefore = testsupport::PeakResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    // Keeps three outcomes apart: empty when OpenFile threw, otherwise the true or false it
    // returned.
    std::optional<bool> loaded;
    std::string error;
    try {
        // Lives only for the try block: the path was made before it, and it is destroyed before
        // the handler runs. Root would pass the permission check that the Unreadable case counts
        // on.
        const testsupport::OpenFilesAsNobody asNobody;
        loaded = player->OpenFile(path, false);
    } catch (const vcl::EFOpenError& e) {
        error = e.what();
    }
    // A blocking open of a FIFO for reading waits until a writer comes, and /dev/zero has no end
    // to read up to; either would overrun this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
    if (c.openError != nullptr) {
        EXPECT_FALSE(loaded.has_value()) << "no open error";
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind("Cannot open file \"" + path + "\". ", 0), 0u) << error;
        EXPECT_NE(error.find(c.openError), std::string::npos) << error;
    } else {
        // An empty optional differs from one holding false, so an unexpected open error fails here
        // too, with its text shown.
        EXPECT_EQ(loaded, std::optional<bool>(false)) << error;
    }
    // The allowance is 50 MiB, far below the two gigabytes that reading zeros.mid whole would
    // take.
    EXPECT_LT(testsupport::PeakResidentBytes(), peakBefore + (std::uint64_t{50} << 20)) << "it read what it need not";
    EXPECT_FALSE(player->SongLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    Player, PlayerIntake,
    ::testing::Values(
        IntakeCase{"Fifo", [](const auto& f) { testsupport::MakeFifo(f.PathOf("pipe.mid")); return f.PathOf("pipe.mid"); },
                   "It is a FIFO (named pipe), not a regular file."},
        IntakeCase{"FifoNamedRcp",
                   [](const auto& f) { testsupport::MakeFifo(f.PathOf("pipe.rcp")); return f.PathOf("pipe.rcp"); },
                   "It is a FIFO (named pipe), not a regular file."},
        IntakeCase{"Directory", [](const auto& f) { (void)f.Write("dir.mid/x", {0}); return f.PathOf("dir.mid"); },
                   "It is a directory, not a regular file."},
        IntakeCase{"DirectoryNamedG18", [](const auto& f) { (void)f.Write("dir.g18/x", {0}); return f.PathOf("dir.g18"); },
                   "It is a directory, not a regular file."},
        IntakeCase{"Device", [](const auto&) { return std::string("/dev/zero"); }, "It is a device, not a regular file."},
        IntakeCase{"Missing", [](const auto& f) { return f.PathOf("missing.mid"); }, "No such file."},
        IntakeCase{"Unreadable",
                   [](const auto& f) { testsupport::MakeUnreadableFile(f.PathOf("locked.mid"), "MThd"); return f.PathOf("locked.mid"); },
                   "Permission denied."},
        IntakeCase{"TooLargeForTheLoader",
                   [](const auto& f) {
                       // This makes 2147483649 bytes, two more than the limit named in the
                       // expected text.
                       testsupport::MakeSparseFile(f.PathOf("huge.mid"), (std::uint64_t{1} << 31) + 1, "MThd");
                       return f.PathOf("huge.mid");
                   },
                   "It is larger than the 2147483647 bytes a song can have."},
        IntakeCase{"EmptyFile", [](const auto& f) { return f.Write("empty.mid", {}); }, nullptr},
        IntakeCase{"TwoGigabytesOfZeros",
                   [](const auto& f) {
                       // Within what the loader could hold, so only its first bytes keep it from being read.
                       testsupport::MakeSparseFile(f.PathOf("zeros.mid"), (std::uint64_t{2} << 30) - 1);
                       // The size comes to 2147483647 bytes, exactly the limit, so the size check
                       // lets it through and the answer is a plain false.
                       return f.PathOf("zeros.mid");
                   },
                   nullptr}),
    [](const auto& row) { return std::string{row.param.name}; });

// The same player object is used for both calls, so the thrown error must leave it able to load a
// song.
TEST_F(RealPlayerTest, ASongStillLoadsAfterAPathThatWasRefused) {
    player = std::make_unique<DMPlayer>();
    EXPECT_THROW((void)player->OpenFile("/dev/zero", false), vcl::EFOpenError);
    EXPECT_TRUE(player->OpenFile(folder.Write("song.mid", Song(Content::Smf)), false));
    EXPECT_EQ(player->Title, "Kinds song");
}

}  // namespace
