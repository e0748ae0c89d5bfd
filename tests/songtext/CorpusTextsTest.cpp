// The scanner over the corpus of real files: every file gives its line, and the texts that stand before
// the first channel message of the first track come out as the MANIFEST's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "songtext/SMFText.h"
#include "songtext/TextsLine.h"
#include "tests/support/Corpus.h"

namespace {

using testsupport::ManifestRow;

// "タイトルの記述なし" in Shift-JIS.
const std::string kNoTitleFile = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x82\xc8\x82\xb5";

// "4d 49 44 49" -> "MIDI".
std::string FromSpacedHex(const std::string& hex) {
    std::string bytes;
    std::istringstream in(hex);
    for (std::string pair; in >> pair;) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

// A text as the scanner gives it: cut at the first NUL, without trailing bytes of 0x20 or lower.
std::string AsScanned(std::string text) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
    return text;
}

// Whether the first event of kind `mark` ("T" or "C") stands before the first channel message.
bool BeforeFirstChannelMessage(const std::string& order, const std::string& mark) {
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= order.size();) {
        const auto end = order.find('>', start);
        items.push_back(order.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const auto& item : items) {
        if (item == mark) return true;
        if (item == "ch") return false;
    }
    return false;
}

struct Scanned {
    std::string fileTitle, title, copyright;
};

Scanned ScanCorpusFile(const ManifestRow& row) {
    const auto path = testsupport::CorpusFilePath(row.at("path"));
    const auto bytes = testsupport::ReadFileBytes(path);
    Scanned s;
    s.fileTitle = ReadSMFTitle(testsupport::Utf8FromPath(path));
    ReadSMFTexts(bytes.data(), static_cast<std::int32_t>(bytes.size()), s.title, s.copyright);
    return s;
}

class CorpusTexts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::CorpusAvailable()) GTEST_SKIP() << "no corpus at " << testsupport::CorpusDir();
        rows = testsupport::ReadManifest();
        ASSERT_FALSE(rows.empty());
    }
    std::vector<ManifestRow> rows;
};

TEST_F(CorpusTexts, EveryFileGivesItsLine) {
    for (const auto& row : rows) {
        const auto path = testsupport::Utf8FromPath(testsupport::CorpusFilePath(row.at("path")));
        SCOPED_TRACE(path);
        const TextsLine line = MakeTextsLine(path);
        EXPECT_EQ(line.error, "");
        ASSERT_EQ(line.text.rfind(path + '\t', 0), 0u);
        const std::string fields = line.text.substr(path.size() + 1);
        EXPECT_EQ(std::count(fields.begin(), fields.end(), '\t'), 2);
        EXPECT_EQ(fields.find_first_not_of("0123456789abcdef\t-"), std::string::npos) << fields;
    }
}

// Titles and copyrights that the scan can reach: in a plain SMF, before the first channel message.
TEST_F(CorpusTexts, ReachableTextsMatchTheManifest) {
    // A file whose title the MANIFEST reports but the scan rightly does not see:
    // Files whose first track the MANIFEST describes but the scan rightly does not reach:
    const std::set<std::string> unreachable = {
        // A "Junk" chunk stands between the header and the first track; only a track right after the
        // header is read, so this file counts as not a Standard MIDI File (title " ", copyright "  ").
        "github/jazz-soft-test-midi-files/test-non-midi-track.mid",
    };
    int titles = 0, copyrights = 0;
    for (const auto& row : rows) {
        if (row.at("container") != "SMF") continue;
        SCOPED_TRACE(row.at("path"));
        const Scanned s = ScanCorpusFile(row);
        if (unreachable.count(row.at("path")) != 0) {
            EXPECT_EQ(s.title, " ");
            EXPECT_EQ(s.copyright, "  ");
            continue;
        }
        const std::string& order = row.at("t1_order");
        if (!row.at("title_enc").empty() && BeforeFirstChannelMessage(order, "T")) {
            const std::string want = AsScanned(FromSpacedHex(row.at("title_hex")));
            EXPECT_EQ(s.title, want);
            EXPECT_EQ(s.fileTitle, want.empty() ? kNoTitleFile : want);
            ++titles;
        }
        if (!row.at("copyright_enc").empty() && BeforeFirstChannelMessage(order, "C")) {
            EXPECT_EQ(s.copyright, AsScanned(FromSpacedHex(row.at("copyright_hex"))));
            ++copyrights;
        }
    }
    std::printf("checked %d titles and %d copyrights\n", titles, copyrights);
    EXPECT_GT(titles, 0);
    EXPECT_GT(copyrights, 0);
}

TEST_F(CorpusTexts, ShiftJisTitlesAreAmongTheChecked) {
    int sjis = 0;
    for (const auto& row : rows) {
        if (row.at("container") != "SMF" || row.at("title_enc").rfind("sjis", 0) != 0 ||
            !BeforeFirstChannelMessage(row.at("t1_order"), "T")) {
            continue;
        }
        SCOPED_TRACE(row.at("path"));
        EXPECT_EQ(ScanCorpusFile(row).title, AsScanned(FromSpacedHex(row.at("title_hex"))));
        ++sjis;
    }
    EXPECT_GT(sjis, 0);
}

// The file and the image reading agree on every file: the same title, or the matching fixed text.
TEST_F(CorpusTexts, FileAndImageReadingsAgree) {
    const std::string kNoTitleImage = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xcc\x8b\x4c\x8f\x71\x96\xb3\x82\xb5";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("path"));
        const Scanned s = ScanCorpusFile(row);
        if (s.title == " " && s.copyright == "  ") {
            EXPECT_EQ(s.fileTitle, "");  // not a Standard MIDI File
        } else if (s.title.empty() || s.title == "  " || s.title == kNoTitleImage) {
            EXPECT_EQ(s.fileTitle, kNoTitleFile);
        } else {
            EXPECT_EQ(s.fileTitle, s.title);
        }
    }
}

}  // namespace
