// The table of song kinds: the kind a name chooses and the kind a header carries; and the desktop's MIME
// types, which must say what the table says.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "songtext/SongKinds.h"

namespace {

// Checks the table returned by SongKinds() in two ways. The parameterised cases hand a path and a
// header string separately to SongKindOfName and SongKindOfHeader, so each answer is judged alone
// and no song file is created. The plain tests walk the table itself, first for its own
// consistency, then against two files in the source tree's desktop folder, which ReadText loads
// and regular expressions reduce to comparable strings. The tests share only constants, so their
// order does not matter.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kRcp = "RCM-PC98V2.0(C)COME ON MUSIC\0\0\0\0";
const std::string kG36 = "COME ON MUSIC RECOMPOSER RCP3.0\0";
// The explicit length, 14 here, keeps the embedded NULs; built from the bare literal, the string
// would stop after "MThd".
const std::string kSmf = std::string("MThd\0\0\0\x06\0\x01\0\x02\x01\xE0", 14);
const std::string kRmi = std::string("RIFF\x10\0\0\0RMIDdata", 16);

struct KindCase {
    // Also becomes part of the GoogleTest test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* path;
    std::string header;
    SongKindId byName;
    // Empty when the header belongs to no kind, which the test gets as a null pointer.
    std::optional<SongKindId> byHeader;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class SongKindChoice : public ::testing::TestWithParam<KindCase> {};

TEST_P(SongKindChoice, ByNameAndByHeader) {
    const KindCase& c = GetParam();
    const auto header = Bytes(c.header);
    EXPECT_EQ(SongKindOfName(c.path).id, c.byName);
    const SongKind* byHeader = SongKindOfHeader(header);
    EXPECT_EQ(byHeader ? std::optional(byHeader->id) : std::nullopt, c.byHeader);
}

// The two kinds can differ even where name and header agree: a.rmi is Smf by its name, and only
// the RIFF header makes it Rmi.
INSTANTIATE_TEST_SUITE_P(
    Songs, SongKindChoice,
    ::testing::Values(
        // Name and header agree.
        KindCase{"Mid", "/s/a.mid", kSmf, SongKindId::Smf, SongKindId::Smf},
        KindCase{"Rmi", "/s/a.rmi", kRmi, SongKindId::Smf, SongKindId::Rmi},
        KindCase{"Rcp", "/s/a.rcp", kRcp, SongKindId::Rcp, SongKindId::Rcp},
        KindCase{"R36", "/s/a.R36", kRcp, SongKindId::Rcp, SongKindId::Rcp},
        KindCase{"G36", "/s/a.G36", kG36, SongKindId::G36, SongKindId::G36},
        KindCase{"G18", "/s/a.g18", kG36, SongKindId::G36, SongKindId::G36},
        KindCase{"G18InCapitals", "/s/A.G18", kG36, SongKindId::G36, SongKindId::G36},
        // Every other name is a Standard MIDI File by its name.
        KindCase{"NoExtension", "/s/song", kSmf, SongKindId::Smf, SongKindId::Smf},
        KindCase{"RcpOnlyInTheFolder", "/s.rcp/song", kSmf, SongKindId::Smf, SongKindId::Smf},
        KindCase{"RcpBeforeTheLastDot", "/s/a.rcp.mid", kSmf, SongKindId::Smf, SongKindId::Smf},
        KindCase{"TextName", "/s/a.txt", kSmf, SongKindId::Smf, SongKindId::Smf},
        // They disagree.
        KindCase{"RcpBytesNamedMid", "/s/a.mid", kRcp, SongKindId::Smf, SongKindId::Rcp},
        KindCase{"G36BytesNamedRcp", "/s/a.rcp", kG36, SongKindId::Rcp, SongKindId::G36},
        KindCase{"SmfNamedG18", "/s/a.g18", kSmf, SongKindId::G36, SongKindId::Smf},
        KindCase{"RmiNamedRcp", "/s/a.rcp", kRmi, SongKindId::Rcp, SongKindId::Rmi},
        // No kind's header.
        KindCase{"TextNamedRcp", "/s/a.rcp", "hello", SongKindId::Rcp, std::nullopt},
        KindCase{"EmptyNamedMid", "/s/a.mid", "", SongKindId::Smf, std::nullopt},
        KindCase{"CutSignature", "/s/a.mid", "RCM-PC98V2.0(C)COME ON", SongKindId::Smf, std::nullopt},
        KindCase{"RiffWithoutRmid", "/s/a.rmi", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), SongKindId::Smf,
                 std::nullopt},
        KindCase{"SignatureNotAtTheStart", "/s/a.mid", " MThd", SongKindId::Smf, std::nullopt}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(SongKinds, EverySignatureFitsTheHeaderThatIsReadAndTheRcpFamilyIsMadeByTheConverter) {
    std::set<std::string_view> extensions;
    for (const SongKind& kind : SongKinds()) {
        // A part reaching past the bytes read could never match: 4 bytes at offset 8 need a header
        // of at least 12.
        for (const SongSignaturePart& part : kind.signature) EXPECT_LE(part.offset + part.bytes.size(), kSongHeaderBytes);
        // The set spans all kinds, so an extension listed under two kinds fails here as well as
        // one repeated within a kind.
        for (const std::string_view ext : kind.extensions) EXPECT_TRUE(extensions.insert(ext).second) << ext << " twice";
        const bool rcpFamily = kind.id == SongKindId::Rcp || kind.id == SongKindId::G36;
        // Comparing two booleans checks both directions: the family must use the converter, and no
        // other kind may.
        EXPECT_EQ(kind.image == SongImageSource::Converter, rcpFamily) << kind.name;
    }
    EXPECT_EQ(SongKindPatterns(SongImageSource::FileAsIs), "*.mid;*.rmi");
    EXPECT_EQ(SongKindPatterns(SongImageSource::Converter), "*.rcp;*.r36;*.g36;*.g18");
}

// ---- The desktop's MIME types

std::string ReadText(const std::string& path) {
    // A file that cannot be opened yields an empty string, so callers must check the result
    // themselves.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MimeType {
    std::set<std::string> globs;
    std::set<std::string> magic;  // "offset:value"
};

// The types the MIME file defines, read with the few rules its form needs.
std::map<std::string, MimeType> MimeTypes(const std::string& xml) {
    std::map<std::string, MimeType> types;
    // [\s\S] is used because a dot does not match line breaks, and the lazy *? stops at the first
    // closing tag, so neighbouring types stay separate.
    const std::regex block(R"re(<mime-type\s+type="([^"]+)">([\s\S]*?)</mime-type>)re");
    const std::regex glob(R"re(<glob\s+pattern="([^"]+)"\s*/>)re");
    // Attributes are matched in this order only: type, offset, value. An element written otherwise
    // is not collected.
    const std::regex match(R"re(<match\s+type="string"\s+offset="(\d+)"\s+value="([^"]+)"\s*/>)re");
    for (auto b = std::sregex_iterator(xml.begin(), xml.end(), block); b != std::sregex_iterator(); ++b) {
        MimeType& type = types[(*b)[1]];
        // A named copy is needed, since the iterators below point into the string while they run.
        const std::string body = (*b)[2];
        for (auto g = std::sregex_iterator(body.begin(), body.end(), glob); g != std::sregex_iterator(); ++g) {
            type.globs.insert((*g)[1]);
        }
        for (auto m = std::sregex_iterator(body.begin(), body.end(), match); m != std::sregex_iterator(); ++m) {
            // An element with offset 0 and value MThd is stored as "0:MThd", the form the table's
            // signatures are turned into later.
            type.magic.insert(std::string((*m)[1]) + ":" + std::string((*m)[2]));
        }
    }
    return types;
}

TEST(SongKinds, TheMimeFileDefinesTheRcpFamilyAsTheTableDoes) {
    const std::string xml = ReadText(QUORVANE_SOURCE_DIR "/desktop/quorvane-mime.xml");
    ASSERT_FALSE(xml.empty());
    const auto types = MimeTypes(xml);
    std::set<std::string> converted;
    for (const SongKind& kind : SongKinds()) {
        if (kind.image != SongImageSource::Converter) continue;  // the system's own types name the others
        converted.insert(std::string(kind.mimeType));
        const auto type = types.find(std::string(kind.mimeType));
        // Must be an ASSERT: it leaves the test before the end iterator is dereferenced below.
        ASSERT_NE(type, types.end()) << kind.mimeType << " is not defined";
        std::set<std::string> globs;
        for (const std::string_view ext : kind.extensions) globs.insert("*" + std::string(ext));
        EXPECT_EQ(type->second.globs, globs) << kind.mimeType;
        std::set<std::string> magic;
        for (const SongSignaturePart& part : kind.signature) {
            magic.insert(std::to_string(part.offset) + ":" + std::string(part.bytes));
        }
        // Set equality reports missing and extra entries alike, and values are compared as spelled
        // in the XML, with no entity or escape decoding.
        EXPECT_EQ(type->second.magic, magic) << kind.mimeType;
    }
    // The loop above only proves that table types are in the file; this comparison covers the
    // other direction.
    std::set<std::string> defined;
    for (const auto& [name, type] : types) defined.insert(name);
    EXPECT_EQ(defined, converted) << "the MIME file defines a type the table does not have";
}

TEST(SongKinds, TheDesktopEntryOpensEveryKind) {
    const std::string entry = ReadText(QUORVANE_SOURCE_DIR "/desktop/quorvane.desktop");
    std::smatch line;
    // The leading \n ties the key to the start of a line, so it cannot match inside a longer key.
    ASSERT_TRUE(std::regex_search(entry, line, std::regex(R"re(\nMimeType=([^\n]*))re")));
    // With a semicolon in front, "a/x;b/y;" becomes ";a/x;b/y;", so the search for ";a/x;" finds
    // the first entry too and never matches part of a longer type name.
    const std::string types = ";" + std::string(line[1]);
    for (const SongKind& kind : SongKinds()) {
        EXPECT_NE(types.find(";" + std::string(kind.mimeType) + ";"), std::string::npos) << kind.mimeType;
    }
}

}  // namespace
