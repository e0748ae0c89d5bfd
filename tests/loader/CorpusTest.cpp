// Every file of the corpus of real songs: Standard MIDI Files and RMID files load, and their duration
// through the tempo map is the one the corpus manifest gives; files that are not MIDI fail cleanly.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "platform/dmusic/loader/SmfReader.h"
#include "tests/loader/SongInvariants.h"
#include "tests/support/Corpus.h"

namespace dmusic::engine {
namespace {

struct CorpusFile {
    testsupport::ManifestRow row;
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.row.at("path"); }

std::vector<CorpusFile> CorpusFiles() {
    std::vector<CorpusFile> files;
    if (testsupport::CorpusAvailable())
        for (auto& row : testsupport::ReadManifest()) files.push_back({std::move(row)});
    return files;
}

class LoaderCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST(LoaderCorpusPresent, ManifestIsReadable) {
    if (!testsupport::CorpusAvailable()) GTEST_SKIP() << "no corpus at " << testsupport::CorpusDir();
    EXPECT_GT(testsupport::ReadManifest().size(), 100u);
}

TEST_P(LoaderCorpus, LoadsWithTheManifestDuration) {
    const auto& row = GetParam().row;
    const auto bytes = testsupport::ReadFileBytes(testsupport::CorpusFilePath(row.at("path")));
    ASSERT_EQ(std::to_string(bytes.size()), row.at("bytes"));
    const std::string& container = row.at("container");

    SongDataPtr song;
    const HRESULT hr = ReadSmf(bytes.data(), bytes.size(), &song);
    if (container != "SMF" && container != "RMID") {
        // Not MIDI: RCP-family files reach the loader only after their conversion to MIDI.
        EXPECT_TRUE(failed(hr)) << container;
        EXPECT_EQ(song, nullptr);
        return;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(loadertest::SongProblem(*song), "");
    EXPECT_EQ(std::to_string(song->format), row.at("format"));
    EXPECT_EQ(std::to_string(song->trackCount), row.at("ntrks"));
    const std::string& expected = row.at("duration_s");
    if (expected.empty()) {
        EXPECT_EQ(song->length, 0);  // a header without tracks
        return;
    }
    EXPECT_NEAR(SongSeconds(*song, song->length), std::stod(expected), 0.001);
    EXPECT_EQ(std::to_string(song->tempoChanges), row.at("tempo_changes"));
    const std::string& sysex = row.at("sysex");  // F0 events, "+n F7" when there are F7 ones too
    if (sysex.find('+') == std::string::npos) {
        EXPECT_EQ(std::to_string(song->sysex.size()), sysex);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, LoaderCorpus, ::testing::ValuesIn(CorpusFiles()), [](const auto& param) {
    std::string name = std::to_string(param.index) + "_";
    for (const char c : param.param.row.at("path")) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LoaderCorpus);

}  // namespace
}  // namespace dmusic::engine
