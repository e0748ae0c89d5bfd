// Song texts shown to a person: UTF-8 when the bytes are UTF-8, else Shift-JIS (CP932); paths in the
// system's encoding, both ways.

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>
#include <string_view>

#include "platform/vcl/SystemText.h"
#include "platform/vcl/TextCodec.h"
#include "tests/vcl/PrintQt.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    QString want;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeSongText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSongText, ShowsTheText) {
    const QString got = vcl::DecodeSongText(GetParam().bytes);
    EXPECT_EQ(got, GetParam().want) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    TextCodec, DecodeSongText,
    ::testing::Values(
        DecodeCase{"Empty", "", QString()},
        DecodeCase{"Ascii", "My Song (c) 1998", QStringLiteral("My Song (c) 1998")},
        DecodeCase{"Utf8Japanese", "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB", QStringLiteral("タイトル")},
        DecodeCase{"ShiftJisKatakana", "\x83\x5E\x83\x43\x83\x67\x83\x8B", QStringLiteral("タイトル")},
        DecodeCase{"ShiftJisHalfWidthKana", "\xCA\xDE\xB0\xBC\xDE\xAE\xDD", QStringLiteral("ﾊﾞｰｼﾞｮﾝ")},
        // 0x5C as a trail byte belongs to the character, and alone it is a backslash, not a yen sign.
        DecodeCase{"TrailByte5CStaysInTheCharacter", "\x95\x5C\x8E\xA6\\", QStringLiteral("表示\\")},
        DecodeCase{"NecExtension", "\x87\x40", QStringLiteral("①")},
        DecodeCase{"MixedAsciiAndShiftJis", "Song \x82\xA0", QStringLiteral("Song あ")},
        // A text cut inside a double-byte character shows that something is missing.
        DecodeCase{"CutAfterALeadByte", "\x83\x5E\x83\x43\x83", QStringLiteral("タイ\uFFFD")},
        DecodeCase{"InvalidByteIsReplaced", "A\xFF" "B", QStringLiteral("A\uFFFD" "B")},
        // Overlong UTF-8 and UTF-8 surrogates are no UTF-8: read as Shift-JIS, never as "/" or U+D800.
        DecodeCase{"OverlongUtf8IsNotUtf8", "\xC0\xAF", QStringLiteral("\uFF80\uFF6F")},
        DecodeCase{"Utf8SurrogateIsNotUtf8", "\xED\xA0\x80", QStringLiteral("\u605D\uFFFD")}),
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
