/*
 * Checks the three keyword tables and the name searches built on them. Each table is a list of
 * groups, each with a compared length and its keywords; a name matches when some window of that
 * many bytes within its first 99 bytes equals the first bytes of a keyword. The tests pin each
 * table's shape, the exact Shift-JIS bytes of the double-byte group, hand-picked names at keyword
 * edges and at the 99-byte limit, and finally compare each search with a plain reference search
 * over 60000 generated names.
 */
#include "classify/KeywordTables.h"
#include "classify/Keywords.h"
#include "platform/TextEncoding.h"
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using vx::KeywordGroup;

// Code page 932 bytes, written out so the expectations do not lean on the converter.
const std::string kMushusei = "\x96\xb3\x8f\x43\x90\xb3";      // 無修正
// kMushu and kTori are four bytes, short of the six compared bytes, so they must not match on
// their own; kAdaru and kToripu are six bytes and fill a whole window.
const std::string kMushu = "\x96\xb3\x8f\x43";                 // 無修
const std::string kAdaru = "\x83\x41\x83\x5f\x83\x8b";         // アダル
const std::string kTori = "\x83\x67\x83\x8a";                  // トリ
const std::string kToripu = "\x83\x67\x83\x8a\x83\x76";        // トリプ
const std::string kJoshiko = "\x8f\x97\x8e\x71\x8d\x82";       // 女子高
const std::string kRori = "\x83\x8d\x83\x8a\x81\x5b";          // ロリー
// Because windows ignore character boundaries, the trail byte 'e' of kTe can begin a single-byte
// keyword together with the ASCII bytes after it.
const std::string kTe = "\x83\x65";                            // テ, whose trail byte is 'e'

// Expected shape of a table: the total keyword count, then for each group its compared length and
// keyword count at the same index.
struct Shape {
    std::size_t keywords;
    std::vector<std::size_t> lengths, counts;
};

void ExpectShape(std::span<const KeywordGroup> table, const Shape& shape, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(table.size(), shape.lengths.size());
    std::size_t total = 0;
    for (std::size_t g = 0; g < table.size(); ++g) {
        EXPECT_EQ(table[g].comparedLength, shape.lengths[g]) << "group " << g + 1;
        EXPECT_EQ(table[g].keywords.size(), shape.counts[g]) << "group " << g + 1;
        // Single-byte keywords are stored at exactly their compared length; only double-byte
        // keywords in a six-byte group may be longer, since just their first six bytes are
        // compared.
        for (std::string_view word : table[g].keywords) {
            // Only the double-byte group stores keywords longer than it compares.
            if (table[g].comparedLength == 6 && static_cast<unsigned char>(word[0]) >= 0x80)
                EXPECT_GE(word.size(), 6u) << word;
            else
                EXPECT_EQ(word.size(), table[g].comparedLength) << word;
        }
        total += table[g].keywords.size();
    }
    EXPECT_EQ(total, shape.keywords);
}

// Worked total for the adult table: 6+9+11+11+6+3+4+5 = 55 keywords in eight groups, the last
// group repeating length 6 for the double-byte keywords after single-byte groups of 3 to 10.
TEST(KeywordTables, GroupsLengthsAndCounts)
{
    ExpectShape(vx::AdultSiteKeywords(),
                {55, {3, 4, 5, 6, 7, 9, 10, 6}, {6, 9, 11, 11, 6, 3, 4, 5}}, "adult");
    ExpectShape(vx::DatingSiteKeywords(),
                {48, {3, 4, 5, 6, 7, 8, 9, 10}, {1, 7, 7, 11, 2, 8, 7, 5}}, "dating");
    ExpectShape(vx::KnownSiteKeywords(),
                {78, {4, 5, 6, 7, 8, 9, 10, 11}, {11, 10, 15, 21, 6, 9, 2, 4}}, "known");
}

// The eighth adult group is checked both against bytes written out by hand and against ToShiftJis
// of the UTF-8 text, so the table and the converter must each agree with the written bytes.
TEST(KeywordTables, DoubleByteKeywordsAreCodePage932)
{
    const auto group = vx::AdultSiteKeywords()[7];
    const char* texts[] = {"トリプルエックス", "無修正", "アダルト", "ロリータ", "女子高生"};
    ASSERT_EQ(group.keywords.size(), std::size(texts));
    const std::string written[] = {
        "\x83\x67\x83\x8a\x83\x76\x83\x8b\x83\x47\x83\x62\x83\x4e\x83\x58", kMushusei,
        "\x83\x41\x83\x5f\x83\x8b\x83\x67", "\x83\x8d\x83\x8a\x81\x5b\x83\x5e",
        "\x8f\x97\x8e\x71\x8d\x82\x90\xb6"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(group.keywords[i], written[i]) << texts[i];
        EXPECT_EQ(group.keywords[i], vx::ToShiftJis(texts[i])) << texts[i];
    }
}

struct NameCase {
    std::string name;
    bool expected;
};

// Each failure reports the name with its byte length, since double-byte names print unreadably.
void ExpectAll(bool (*test)(std::string_view), const std::vector<NameCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(test(c.name), c.expected) << '"' << c.name << "\" (" << c.name.size() << " bytes)";
}

// Cases sit one byte either side of a keyword and show matching is case-sensitive: "adult" matches
// where "ADULT" does not.
TEST(IsAdultSiteName, Cases)
{
    ExpectAll(vx::IsAdultSiteName, {
        {"tokyohentai[1].txt", true},
        {"ADULT[1].txt", false},
        {"owner@adult[1].txt", true},
        {"sexy.txt", true},
        {"xsex", true},
        {"hero[1].txt", true},
        {"owner@www.google[1].txt", false},
        {"owner@ad.yieldmanager[2].txt", false},
        {"dm", false},
        {"owner@dmm[1].txt", true},
        {"owner@lol[1].txt", false},
        {"owner@loli[1].txt", true},
        {"owner@joyu[1].txt", false},
        {"owner@joyuu[1].txt", true},
        {"owner@1pond[1].txt", false},
        {"owner@1pondo[1].txt", true},
        {"owner@55ange[1].txt", false},
        {"owner@55angel[1].txt", true},
        {"owner@caribbea[1].txt", false},
        {"owner@caribbean[1].txt", true},
        {"sukiyakia.txt", false},
        {"sukiyakiav.txt", true},
        {"akibahonpo", true},
        {"kibahonpo", false},
        // The double-byte group is decided by 6 bytes, whatever follows them.
        {"owner@" + kAdaru + "[1].txt", true},
        {kAdaru, true},
        {"owner@" + kMushu + "[1].txt", false},
        {"owner@" + kMushusei + "[1].txt", true},
        {kToripu + "x.txt", true},
        {kTori + ".txt", false},
        {kJoshiko, true},
        {kRori, true},
        // No regard to character boundaries: a window may start on a trail byte.
        {"\x96" + kMushusei, true},
        {kTe + "ro.txt", true},
        {kMushusei.substr(1), false},
        // Japanese names arrive as UTF-8 and are searched in Shift-JIS.
        {vx::ToShiftJis("owner@無修正動画[1].txt"), true},
        {vx::ToShiftJis("アダルトサイト.txt"), true},
        {vx::ToShiftJis("トリプル.txt"), true},
        {vx::ToShiftJis("ロリ.txt"), false},
        {"無修正[1].txt", false},  // still UTF-8: no keyword bytes
        // Names as the file system gives them, made ready the way the report does: a UTF-8
        // name is converted, a name written by an older system keeps its Shift-JIS bytes.
        {vx::PathTextToShiftJis("アダルトサイト.txt"), true},
        {vx::PathTextToShiftJis(kAdaru + "sj.txt"), true},
        {vx::PathTextToShiftJis(kMushusei + "\xff.txt"), true},   // not CP932 either
        {vx::PathTextToShiftJis(kMushu + "\n.txt"), false},
        {"", false},
        {"ab", false},
    });
}

// A window must lie wholly in the first 99 bytes: after 96 filler bytes "sex" covers bytes 97 to
// 99 and matches, after 97 it would need byte 100. A six-byte keyword after 93 filler bytes ends
// exactly on byte 99; after 94 it misses whatever follows.
TEST(IsAdultSiteName, SearchesTheFirst99BytesOfAName)
{
    const std::string pad(200, 'q');
    ExpectAll(vx::IsAdultSiteName, {
        {pad.substr(0, 96) + "sex", true},             // ends on byte 99
        {pad.substr(0, 97) + "sex", false},            // would end on byte 100
        {pad.substr(0, 98) + "sex" + pad, false},
        {"sex" + pad, true},
        {pad.substr(0, 93) + kMushusei, true},
        {pad.substr(0, 94) + kMushusei + pad, false},
        {pad, false},
    });
}

// Each keyword is paired with a name one byte short of it, and upper-case "YYC" shows the
// comparison keeps case.
TEST(IsDatingSiteName, Cases)
{
    ExpectAll(vx::IsDatingSiteName, {
        {"lovely[1].txt", true},
        {"hizamakur.txt", false},
        {"hizamakura[1].txt", true},
        {"a15151b.txt", true},
        {"owner@yyc[1].txt", true},
        {"owner@YYC[1].txt", false},
        {"owner@yy[1].txt", false},
        {"owner@pcmax[1].txt", true},
        {"owner@pcma[1].txt", false},
        {"owner@tapple[1].txt", true},
        {"owner@tappl[1].txt", false},
        {"owner@ikukuru[1].txt", true},
        {"owner@ikukur[1].txt", false},
        {"owner@194964[1].txt", true},
        {"owner@jp.match[1].txt", true},
        {"owner@jp.matc[1].txt", false},
        {"owner@happymail.co[1].txt", true},
        {"owner@friends.ex[1].txt", true},
        {"owner@friends[1].txt", false},
        {"owner@www.google[1].txt", false},
        {"", false},
        {"ab", false},
    });
}

// The bytes after a site word decide several cases: "microsoft.txt" matches while
// "microsoft[1].txt" does not, and "go.jp" matches while "go.j" does not.
TEST(IsKnownSiteName, Cases)
{
    ExpectAll(vx::IsKnownSiteName, {
        {"google[1].txt", false},
        {"google.co[1].txt", true},
        {"owner@www.google.co[1].txt", true},
        {"microsoft.txt", true},
        {"microsoft[1].txt", false},
        {"x.txt", false},
        {"owner@ad.yieldmanager[2].txt", false},
        {"owner@www.youtube[1].txt", true},
        {"owner@news[1].txt", true},
        {"owner@go.jp[1].txt", true},
        {"owner@www.kantei.go.jp[1].txt", true},
        {"owner@go.j[1].txt", false},
        {"owner@Yahoo.co[1].txt", false},
        {"owner@yahoo.co[1].txt", true},
        {"owner@tohotheater[1].txt", true},
        {"owner@tohotheate[1].txt", false},
        {"owner@trendmicro.co[1].txt", true},
        {"owner@trendmicro[1].txt", false},
        {"", false},
        {"ab", false},
    });
}

// The search as the tables describe it: group by group, keyword by keyword, start positions
// 0..99 with the whole compared window inside the (at most 99-byte) name.
bool Reference(std::span<const KeywordGroup> table, std::string_view name)
{
    // At most 99 bytes go into a zeroed 100-byte buffer, and only starts whose whole compared
    // window fits inside that length are tried. Since every compared length is at least 3, the i
    // <= 99 bound never stops the loop before the length check does.
    char buffer[100] = {};
    const std::size_t length = std::min(name.size(), std::size_t{99});
    std::memcpy(buffer, name.data(), length);
    for (const auto& group : table)
        for (std::string_view word : group.keywords)
            for (std::size_t i = 0; i + group.comparedLength <= length && i <= 99; ++i)
                if (std::memcmp(buffer + i, word.data(), group.comparedLength) == 0)
                    return true;
    return false;
}

// Each generated name joins up to 14 parts, one in four a random byte and the rest fragments:
// fixed pieces such as "owner@" and lone lead bytes, plus every keyword's compared bytes and those
// bytes with the first or last byte dropped, so near misses are frequent.
TEST(KeywordSearch, AgreesWithThePlainSearchOnGeneratedNames)
{
    const struct {
        const char* what;
        bool (*test)(std::string_view);
        std::span<const KeywordGroup> table;
    } tests[] = {
        {"adult", vx::IsAdultSiteName, vx::AdultSiteKeywords()},
        {"dating", vx::IsDatingSiteName, vx::DatingSiteKeywords()},
        {"known", vx::IsKnownSiteName, vx::KnownSiteKeywords()},
    };
    std::vector<std::string> pieces = {"owner@", "www.", "[1]", ".txt", ".co", "\x83", "\x96",
                                       "q", "-", "."};
    for (const auto& t : tests)
        for (const auto& group : t.table)
            for (std::string_view word : group.keywords) {
                // Whole keywords and the pieces one byte short at either end.
                const std::string_view compared = word.substr(0, group.comparedLength);
                pieces.emplace_back(compared);
                pieces.emplace_back(compared.substr(1));
                pieces.emplace_back(compared.substr(0, compared.size() - 1));
            }

    // A fixed seed makes any failing name repeat on every run.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 14), byte(0, 255), coin(0, 3);
    std::size_t matched[3] = {}, total = 0;
    for (int round = 0; round < 60000; ++round) {
        std::string name;
        for (int n = count(random); n > 0; --n) {
            if (coin(random) == 0)
                name += static_cast<char>(byte(random));
            else
                name += pieces[pick(random)];
        }
        ++total;
        for (std::size_t k = 0; k < std::size(tests); ++k) {
            const bool expected = Reference(tests[k].table, name);
            matched[k] += expected;
            // ASSERT stops at the first disagreement, so a broken search does not flood the log
            // with up to 180000 failures.
            ASSERT_EQ(tests[k].test(name), expected) << tests[k].what << " \"" << name << '"';
        }
    }
    // The generated names must exercise both answers, including near the 99-byte limit.
    for (std::size_t k = 0; k < std::size(tests); ++k) {
        // Each search must match more than one name in twenty and fewer than nineteen in twenty:
        // with 60000 names, more than 3000 and fewer than 57000, so neither answer goes untested.
        EXPECT_GT(matched[k], total / 20) << tests[k].what;
        EXPECT_LT(matched[k], total - total / 20) << tests[k].what;
    }
}

} // namespace
