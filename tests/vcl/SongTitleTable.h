#pragma once
// Real short song titles in the encodings song files carry them in, with how each must be read. The
// decoder's test and the charset detector's measurement (bench/) both go through it.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/TextCodec.h"

struct SongTitleRow {
    const char* name;
    std::string bytes;
    vcl::SongTextEncoding encoding;
    std::u16string_view text;  // what a person must see
};

inline void PrintTo(const SongTitleRow& row, std::ostream* os) { *os << row.name; }

inline const std::vector<SongTitleRow>& SongTitleTable() {
    static const std::vector<SongTitleRow> rows{
        {"ShiftJisKatakana", std::string("\x83^\x83" "C\x83g\x83\x8B", 8), vcl::SongTextEncoding::ShiftJis, u"タイトル"},
        {"ShiftJisKanjiAndKana", std::string("\x8Dr\x8F\xE9\x82\xCC\x8C\x8E", 8), vcl::SongTextEncoding::ShiftJis, u"荒城の月"},
        {"ShiftJisKanjiOnly", std::string("\x8C\xF0\x8B\xBF\x8B\xC8\x91\xE6\x8B\xE3\x94\xD4", 12), vcl::SongTextEncoding::ShiftJis, u"交響曲第九番"},
        {"ShiftJisKanjiWithDigit", std::string("\x91\xE6" "1\x8Ay\x8F\xCD", 7), vcl::SongTextEncoding::ShiftJis, u"第1楽章"},
        {"ShiftJisHalfWidthKana", std::string("\xCA\xDE\xB0\xBC\xDE\xAE\xDD", 7), vcl::SongTextEncoding::ShiftJis, u"ﾊﾞｰｼﾞｮﾝ"},
        {"ShiftJisHalfWidthKanaWithAscii", std::string("\xC4\xDE\xD7\xBA\xDE\xDD\xB8\xB4\xBD\xC4" "3 (C)1988", 19), vcl::SongTextEncoding::ShiftJis, u"ﾄﾞﾗｺﾞﾝｸｴｽﾄ3 (C)1988"},
        {"ShiftJisMixedWithAscii", std::string("FF4 \x88\xA4\x82\xCC\x83" "e\x81[\x83}", 14), vcl::SongTextEncoding::ShiftJis, u"FF4 愛のテーマ"},
        {"ShiftJisSingleKanaAfterAscii", std::string("Song \x82\xA0", 7), vcl::SongTextEncoding::ShiftJis, u"Song あ"},
        {"ShiftJisCopyright", std::string("(C)1994 \x8D\xEC\x8B\xC8:\x82\xB7\x82\xAC\x82\xE2\x82\xDC\x82\xB1\x82\xA4\x82\xA2\x82\xBF", 29), vcl::SongTextEncoding::ShiftJis, u"(C)1994 作曲:すぎやまこういち"},
        {"ShiftJisEllipsisAndFullWidth", std::string("\x82\xBB\x82\xB5\x82\xC4\x93`\x90\xE0\x82\xD6\x81" "c\x81@\x82u\x82" "d\x82q\x82Q", 24), vcl::SongTextEncoding::ShiftJis, u"そして伝説へ…　ＶＥＲ２"},
        {"ShiftJisNecExtension", std::string("\x87@\x87" "A", 4), vcl::SongTextEncoding::ShiftJis, u"①②"},
        // 0x5C as a trail byte belongs to the character, and alone it is a backslash, not a yen sign.
        {"TrailByte5CStaysInTheCharacter", std::string("\x95\\\x8E\xA6\\", 5), vcl::SongTextEncoding::ShiftJis, u"表示\\"},
        // A text cut inside a double-byte character shows that something is missing.
        {"ShiftJisCutInsideItsLastCharacter", std::string("\x83^\x83" "C\x83", 5), vcl::SongTextEncoding::ShiftJis, u"タイ\uFFFD"},
        {"Utf8Japanese", std::string("\xE6\x98\xA5\xE3\x81\xAE\xE6\xB5\xB7", 9), vcl::SongTextEncoding::Utf8, u"春の海"},
        {"Utf8Katakana", std::string("\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB", 12), vcl::SongTextEncoding::Utf8, u"タイトル"},
        {"Utf8AccentedLatin", std::string("F\xC3\xBCr Elise", 10), vcl::SongTextEncoding::Utf8, u"Für Elise"},
        {"Utf8Symbol", std::string("\xC2\xA9 2001 Caf\xC3\xA9 del Mar", 21), vcl::SongTextEncoding::Utf8, u"© 2001 Café del Mar"},
        {"Latin1Umlaut", std::string("F\xFCr Elise", 9), vcl::SongTextEncoding::Windows1252, u"Für Elise"},
        {"Latin1Copyright", std::string("\xA9 1998 Ludwig Music", 19), vcl::SongTextEncoding::Windows1252, u"© 1998 Ludwig Music"},
        {"Latin1AccentAtTheEnd", std::string("Beyonc\xE9", 7), vcl::SongTextEncoding::Windows1252, u"Beyoncé"},
        {"Latin1AccentInsideAWord", std::string("Gymnop\xE9" "die No.1", 15), vcl::SongTextEncoding::Windows1252, u"Gymnopédie No.1"},
        {"Latin1Umlauts", std::string("Tr\xE4umerei", 9), vcl::SongTextEncoding::Windows1252, u"Träumerei"},
        {"Latin1CapitalAccent", std::string("\xC9tude Op.10 No.3", 16), vcl::SongTextEncoding::Windows1252, u"Étude Op.10 No.3"},
        {"Latin1CapitalAtTheStart", std::string("\xC0 la claire fontaine", 20), vcl::SongTextEncoding::Windows1252, u"À la claire fontaine"},
        {"Latin1Spanish", std::string("Espa\xF1" "a ca\xF1\xED", 11), vcl::SongTextEncoding::Windows1252, u"España cañí"},
        {"Latin1SharpS", std::string("An der sch\xF6nen blauen Donau, Stra\xDF" "e", 35), vcl::SongTextEncoding::Windows1252, u"An der schönen blauen Donau, Straße"},
        {"Latin1Registered", std::string("Ave Maria \xAE", 11), vcl::SongTextEncoding::Windows1252, u"Ave Maria ®"},
        {"Latin1Degree", std::string("Symphony 5\xB0 Allegro", 19), vcl::SongTextEncoding::Windows1252, u"Symphony 5° Allegro"},
        {"Windows1252Apostrophe", std::string("Don\x92t Stop Me Now", 17), vcl::SongTextEncoding::Windows1252, u"Don’t Stop Me Now"},
        {"Windows1252Quotes", std::string("\x93Ode to Joy\x94", 12), vcl::SongTextEncoding::Windows1252, u"“Ode to Joy”"},
        {"Windows1252Dash", std::string("Symphony No.9 \x96 Choral", 22), vcl::SongTextEncoding::Windows1252, u"Symphony No.9 – Choral"},
        {"Windows1252TradeMark", std::string("Tetris\x99 Theme A", 15), vcl::SongTextEncoding::Windows1252, u"Tetris™ Theme A"},
        {"Ascii", std::string("Greensleeves", 12), vcl::SongTextEncoding::Utf8, u"Greensleeves"},
        {"AsciiCopyright", std::string("My Song (c) 1998", 16), vcl::SongTextEncoding::Utf8, u"My Song (c) 1998"},
        {"Empty", std::string("", 0), vcl::SongTextEncoding::Utf8, u""},
        // Overlong UTF-8 and UTF-8 surrogates are no UTF-8: never read as "/" or U+D800.
        {"OverlongUtf8IsNotUtf8", std::string("\xC0\xAF", 2), vcl::SongTextEncoding::ShiftJis, u"\uFF80\uFF6F"},
        {"Utf8SurrogateIsNotUtf8", std::string("\xED\xA0\x80", 3), vcl::SongTextEncoding::Windows1252, u"\u00ED\u00A0\u20AC"},
        {"UnassignedWindows1252Byte", std::string("A\x81", 2), vcl::SongTextEncoding::Windows1252, u"A\uFFFD"},
    };
    return rows;
}
