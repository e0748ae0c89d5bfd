// Song texts shown to a person: UTF-8 when the bytes are UTF-8, Shift-JIS (CP932) when they read as
// Japanese, else Windows-1252; paths in the system's encoding, both ways.

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>
#include <string_view>

#include "platform/vcl/SystemText.h"
#include "platform/vcl/TextCodec.h"
#include "tests/vcl/PrintQt.h"
#include "tests/vcl/SongTitleTable.h"

namespace {

const char* NameOf(vcl::SongTextEncoding encoding) {
    switch (encoding) {
    case vcl::SongTextEncoding::Utf8: return "UTF-8";
    case vcl::SongTextEncoding::ShiftJis: return "Shift-JIS";
    case vcl::SongTextEncoding::Windows1252: return "Windows-1252";
    }
    return "?";
}

class SongTitles : public ::testing::TestWithParam<SongTitleRow> {};

TEST_P(SongTitles, AreReadInTheirOwnEncoding) {
    const SongTitleRow& row = GetParam();
    EXPECT_STREQ(NameOf(vcl::SongTextEncodingOf(row.bytes)), NameOf(row.encoding));
    const QString got = vcl::DecodeSongText(row.bytes);
    const QString want = QString::fromUtf16(row.text.data(), static_cast<qsizetype>(row.text.size()));
    EXPECT_EQ(got, want) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(TextCodec, SongTitles, ::testing::ValuesIn(SongTitleTable()),
                         [](const auto& test) { return std::string{test.param.name}; });

TEST(TextCodec, PathsRoundTripInTheSystemEncoding) {
    for (const std::string& path : {std::string("/home/user/music/song.mid"),
                                   std::string("/home/user/\xE6\x9B\xB2/\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88.txt"),
                                   std::string("relative dir/a b.mid"), std::string()}) {
        const QString text = vcl::DecodePath(path);
        EXPECT_EQ(vcl::EncodePath(text), path);
    }
    EXPECT_EQ(vcl::DecodePath("/home/user/\xE6\x9B\xB2.mid"), QStringLiteral("/home/user/曲.mid"));
}

TEST(TextCodec, WideSystemTextBecomesTheSystemsBytesWhole) {
    // A port's description: fixed-size UTF-16, the length found before the call, non-ASCII kept.
    EXPECT_EQ(vcl::SystemTextFromUtf16(u"Synth \u00FC \u66F2"), "Synth \xC3\xBC \xE6\x9B\xB2");
    EXPECT_EQ(vcl::SystemTextFromUtf16(std::u16string_view(u"Port 1 and more", 6)), "Port 1");
    EXPECT_EQ(vcl::SystemTextFromUtf16({}), "");
}

}  // namespace
