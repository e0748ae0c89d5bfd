// The corpus' RCP-family files convert through the library and their images parse as Standard MIDI Files
// that carry the file's title, timebase and tempo.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rcpcv/rcpcv.h"
#include "tests/rcpcv/SmfRead.h"
#include "tests/support/Corpus.h"

namespace {

// Splits the header at whitespace and returns what follows "key=" in the first item that starts
// with it: "tracks=18 tempo=120" gives "18" for "tracks". A missing key and an empty value both
// give an empty string.
std::string Field(const std::string& header, const std::string& key) {
    std::istringstream in(header);
    std::string item;
    while (in >> item) {
        if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
    }
    return {};
}

// Bytes must be separated by whitespace: "4d 49" gives 0x4D, 0x49, while an item that does not
// start with a hex number makes std::stoi throw.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoi(byte, nullptr, 16)));
    return out;
}

TEST(Corpus, RcpFamilyFilesConvertToParsableImages) {
    if (!testsupport::CorpusAvailable()) GTEST_SKIP() << "no corpus at " << testsupport::CorpusDir();
    int files = 0;
    for (const auto& row : testsupport::ReadManifest()) {
        const std::string container = row.at("container");
        if (container != "RCP" && container != "G36") continue;
        ++files;
        const std::string path = row.at("path");
        const auto bytes = testsupport::ReadFileBytes(testsupport::CorpusFilePath(path));
        const rcpcv_handle h = rcpcvConvertFileFromBuffer(reinterpret_cast<intptr_t>(bytes.data()),
                                                          static_cast<intptr_t>(bytes.size()),
                                                          reinterpret_cast<intptr_t>(path.c_str()), 0, 0, 0, 0);
        ASSERT_NE(h, 0) << path;
        const auto* image = reinterpret_cast<const std::uint8_t*>(rcpcvGetSMF(h));
        std::string why;
        const auto smf = rcptest::ReadSmfImage({image, static_cast<std::size_t>(rcpcvGetSMFLength(h))}, &why);
        ASSERT_TRUE(smf.has_value()) << path << ": " << why;

        const std::string header = row.at("rcp_header");
        // Every RCP-family row needs a track count, since std::stoi throws on an empty string;
        // timebase and tempo may be absent and are then not compared.
        const int tracks = std::stoi(Field(header, "tracks"));
        const int type = rcpcvGetOriginalFileType(h);
        if (container == "RCP") {
            EXPECT_EQ(type, tracks == 36 ? RCPCV_TYPE_R36 : RCPCV_TYPE_RCP) << path;
        } else {
            // The container column does not tell G18 from G36, so the track count decides: 18
            // means G18, any other count G36.
            EXPECT_EQ(type, tracks == 18 ? RCPCV_TYPE_G18 : RCPCV_TYPE_G36) << path;
        }
        EXPECT_EQ(smf->format, 1) << path;
        if (const auto timebase = Field(header, "timebase"); !timebase.empty()) {
            EXPECT_EQ(smf->division, std::stoi(timebase)) << path;
        }
        ASSERT_FALSE(smf->tracks.empty());
        const auto& first = smf->tracks[0].front();
        EXPECT_EQ(first.metaType, 0x03) << path;
        EXPECT_EQ(first.data, FromHex(row.at("title_hex"))) << path;
        if (const auto tempo = Field(header, "tempo"); !tempo.empty()) {
            // The tempo has to be the event right after the title, not just somewhere in the
            // track.
            const auto& t = smf->tracks[0][1];
            ASSERT_EQ(t.metaType, 0x51) << path;
            // Three big-endian bytes hold microseconds per quarter note, and the division
            // truncates: 120 gives 500000 (07 A1 20), 140 gives 428571.
            EXPECT_EQ((t.data[0] << 16) | (t.data[1] << 8) | t.data[2], 60'000'000 / std::stoi(tempo)) << path;
        }
        std::size_t notes = 0;
        for (const auto& track : smf->tracks) {
            // The mask drops the channel, so 0x93 counts as 0x90; a note-on with velocity 0 is a
            // note-off and is left out.
            for (const auto& e : track) notes += ((e.status & 0xF0) == 0x90 && e.data[1] != 0) ? 1 : 0;
        }
        EXPECT_GT(notes, 0U) << path;
        EXPECT_EQ(rcpcvDeleteObject(h), 1);
    }
    // Without this, a manifest with no matching row would pass with nothing converted.
    EXPECT_GT(files, 0) << "the manifest lists no RCP-family file";
}

}  // namespace
