/*
 * Checks the conversions between UTF-8 and Shift-JIS in its CP932 form. ToShiftJis writes '?' for
 * each character without a Shift-JIS form and for each byte of broken UTF-8. FromShiftJis writes
 * U+FFFD for bytes that form no character. The path functions judge each '/'-separated component
 * on its own and turn control characters into '?'.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Used by both directions: the UTF-8 text beside its Shift-JIS bytes.
struct Case {
    const char* what;
    std::string utf8;
    std::string sjis;
};

TEST(ToShiftJis, ConvertsOrMarksEveryCharacter)
{
    // Backslash and tilde stay single ASCII bytes, and the wave dash maps to 81 60. A four-byte
    // emoji gives one '?', while a truncated, overlong or surrogate sequence gives one '?' per
    // byte.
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
    // This builds about 6000 bytes of output, with a '?' after every thousandth kanji, so the
    // whole run must come through unbroken.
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
    // A trail byte of 5C, the backslash value, still belongs to its character. A lead byte at the
    // end, or before a blank, becomes U+FFFD while the byte after it is kept.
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

TEST(PathText, EachComponentInItsOwnEncodingAndNoControlCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string adaSjis = "\x83\x41\x83\x5f\x83\x8b";   // アダル in CP932
    struct PathCase {
        const char* what;
        std::string bytes;    // as the file system gives them
        std::string sjis;     // keyword tests, results file
        std::string screen;   // UTF-8 on the screen
    };
    // A component that is neither valid UTF-8 nor CP932 passes unchanged into the Shift-JIS form.
    // The screen form decodes what it can: FF and FE each become U+FFFD, and 81 40 becomes the
    // ideographic space U+3000. A lead byte never pairs with a following '/' or control character.
    const PathCase cases[] = {
        {"UTF-8 path", "/home/ユーザ/写真.jpg", "/home/\x83\x86\x81\x5b\x83\x55/\x8e\xca\x90\x5e.jpg",
         "/home/ユーザ/写真.jpg"},
        {"Shift-JIS name in a UTF-8 folder", "/ユーザ/" + adaSjis + "sj.txt   1KB",
         "/\x83\x86\x81\x5b\x83\x55/" + adaSjis + "sj.txt   1KB", "/ユーザ/アダルsj.txt   1KB"},
        {"Shift-JIS folder over a UTF-8 name", "/" + adaSjis + "/写真.jpg",
         "/" + adaSjis + "/\x8e\xca\x90\x5e.jpg", "/アダル/写真.jpg"},
        {"neither UTF-8 nor CP932", "/d/\xff\xfe\x81\x40x", "/d/\xff\xfe\x81\x40x",
         "/d/" + fffd + fffd + "\xE3\x80\x80x"},
        {"a lead byte before the separator", "/\x83/a", "/\x83/a", "/" + fffd + "/a"},
        {"UTF-8 without a Shift-JIS form", "a\xF0\x9F\x98\x80.txt", "a?.txt", "a\xF0\x9F\x98\x80.txt"},
        {"LF, CR, TAB and DEL", "nl\n\nname\r\t\x7f.gif", "nl??name???.gif", "nl??name???.gif"},
        {"a control character in a Shift-JIS name", adaSjis + "\n.txt", adaSjis + "?.txt", "アダル?.txt"},
        {"a lead byte before a control character", "\x83\n", "\x83?", fffd + "?"},
        {"empty", "", "", ""},
        {"separators only", "//", "//", "//"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(vx::PathTextToShiftJis(c.bytes), c.sjis) << c.what;
        EXPECT_EQ(vx::PathTextForScreen(c.bytes), c.screen) << c.what;
    }
}

} // namespace
