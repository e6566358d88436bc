#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string utf8;
    std::string sjis;
};

TEST(ToShiftJis, ConvertsOrMarksEveryCharacter)
{
    const Case cases[] = {
        {"ascii", "abc 123.txt", "abc 123.txt"},
        {"empty", "", ""},
        {"kanji", "日本語", "\x93\xfa\x96\x7b\x8c\xea"},
        {"kana", "ひらがなカタカナ", "\x82\xd0\x82\xe7\x82\xaa\x82\xc8\x83\x4a\x83\x5e\x83\x4a\x83\x69"},
        {"halfwidth kana", "ｱｲ", "\xb1\xb2"},
        {"backslash and tilde", "\\~", "\\~"},
        {"wave dash", "〜", "\x81\x60"},
        {"no Shift-JIS form", "é", "?"},
        {"emoji is one char", "a😀b", "a?b"},
        {"invalid bytes", "\xff\xfe", "??"},
        {"truncated at end", "x\xe6\x97", "x??"},
        {"overlong", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"mixed", "写真\xff_é_日.jpg", "\x8e\xca\x90\x5e?_?_\x93\xfa.jpg"},
        {"lead byte then ascii", "\xe6" "abc", "?abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::ToShiftJis(c.utf8), c.sjis) << c.what;
}

TEST(ToShiftJis, LongRunsConvertWhole)
{
    std::string utf8, sjis;
    for (int i = 0; i < 3000; ++i) {
        utf8 += "日";
        sjis += "\x93\xfa";
        if (i % 1000 == 999) {
            utf8 += "é";
            sjis += "?";
        }
    }
    EXPECT_EQ(vx::ToShiftJis(utf8), sjis);
}

TEST(FromShiftJis, DecodesAndReplacesInvalidBytes)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ascii", "plain.txt", "plain.txt"},
        {"kanji", "日本語", "\x93\xfa\x96\x7b\x8c\xea"},
        {"halfwidth kana", "ｱ", "\xb1"},
        {"trail byte in ascii range", "ソ", "\x83\x5c"},
        {"invalid single byte", "a" + fffd + "b", "a\xa0" "b"},
        {"lone lead at end", "x" + fffd, "x\x93"},
        {"lead then blank", fffd + " ", "\x81 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::FromShiftJis(c.sjis), c.utf8) << c.what;
}

TEST(ShiftJis, RoundTripsJapaneseText)
{
    const std::string text = "検出結果を保存 ファイルが存在しません。 ｶﾀｶﾅ ① Ⅰ 髙";
    EXPECT_EQ(vx::FromShiftJis(vx::ToShiftJis(text)), text);
}

} // namespace
