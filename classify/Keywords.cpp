/*
 * Decides whether a name contains any keyword of one of three tables: adult, dating or well-known
 * sites. Each table is a list of groups, and each group holds keywords compared over a fixed
 * number of leading bytes. Each IsXxxSiteName builds a KeywordIndex from its table once, on its
 * first call, and searches the name by position. The span accessors hand out the raw tables in
 * their declared order, untouched by the index.
 */
#include "classify/Keywords.h"
#include "classify/KeywordTables.h"
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx {

namespace {

using namespace std::string_view_literals;

// ---- adult sites -------------------------------------------------------------------------

constexpr std::string_view kAdult3[] = {"ero", "sex", "xxx", "dmm", "cpz", "dvd"};
// In every Latin group each keyword is exactly its group's compared length, so the index keeps it
// whole; only the double-byte group below is cut.
constexpr std::string_view kAdult4[] = {"mesu", "porn", "nude", "avdb", "pink",
                                        "moro", "hame", "rori", "loli"};
constexpr std::string_view kAdult5[] = {"adult", "douga", "gazou", "movie", "atura", "av100",
                                        "dvget", "yaroo", "mania", "osxzc", "joyuu"};
constexpr std::string_view kAdult6[] = {"doujin", "douhou", "1pondo", "886644",
                                        "zippal", "musume", "freeav", "onacle",
                                        "doufla", "woopie", "hentai"};
constexpr std::string_view kAdult7[] = {"gallery", "55angel", "actress", "2candys",
                                        "sixnice", "freeone"};
constexpr std::string_view kAdult9[] = {"caribbean", "maskmelon", "musyuusei"};
constexpr std::string_view kAdult10[] = {"sukiyakiav", "yourfileho", "neo-miracl",
                                         "akibahonpo"};
// Code page 932 bytes of トリプルエックス, 無修正, アダルト, ロリータ, 女子高生. Only the
// first 6 bytes of each are compared: 無修正 whole, the others by their first three
// characters.
constexpr std::string_view kAdultDoubleByte[] = {
    "\x83\x67\x83\x8a\x83\x76\x83\x8b\x83\x47\x83\x62\x83\x4e\x83\x58"sv,
    "\x96\xb3\x8f\x43\x90\xb3"sv,
    "\x83\x41\x83\x5f\x83\x8b\x83\x67"sv,
    "\x83\x8d\x83\x8a\x81\x5b\x83\x5e"sv,
    "\x8f\x97\x8e\x71\x8d\x82\x90\xb6"sv,
};

// The double-byte group comes last with length 6, so only the first 6 bytes of each of its
// keywords reach the index.
constexpr KeywordGroup kAdultTable[] = {
    {3, kAdult3}, {4, kAdult4}, {5, kAdult5}, {6, kAdult6},
    {7, kAdult7}, {9, kAdult9}, {10, kAdult10}, {6, kAdultDoubleByte},
};

// ---- dating sites ------------------------------------------------------------------------

constexpr std::string_view kDating3[] = {"yyc"};
constexpr std::string_view kDating4[] = {"deai", "aeru", "noel", "mf55", "bb-s", "httn", "love"};
constexpr std::string_view kDating5[] = {"15151", "51051", "ado55", "melad",
                                         "loves", "pcmax", "m-mob"};
// "tapple": the matching service タップル (tapple.me).
constexpr std::string_view kDating6[] = {"xslink", "sakura", "meat-k", "sentar",
                                         "087455", "550909", "i-qpit", "194964",
                                         "moba-i", "tapple", "pure-i"};
// "ikukuru": イククル (ikukuru.jp), the same service as "194964" above.
constexpr std::string_view kDating7[] = {"booiboo", "ikukuru"};
constexpr std::string_view kDating8[] = {"everdock", "mailgogo", "digicafe", "jp.match",
                                         "meets.ne", "lovecity", "ap-phone", "maillove"};
constexpr std::string_view kDating9[] = {"find-love", "mail-cafe", "nichiyobi", "happymail",
                                         "meru-para", "g-station", "pure-love"};
constexpr std::string_view kDating10[] = {"hizamakura", "love-tanpo", "love-diary",
                                          "joy-friend", "friends.ex"};

// Every dating group's compared length matches its keywords, so each whole keyword is compared.
constexpr KeywordGroup kDatingTable[] = {
    {3, kDating3}, {4, kDating4}, {5, kDating5}, {6, kDating6},
    {7, kDating7}, {8, kDating8}, {9, kDating9}, {10, kDating10},
};

// ---- well-known sites --------------------------------------------------------------------

constexpr std::string_view kKnown4[] = {"goo.", "msn.", "zaq.", "yado", "ocn.", "gyao",
                                        "ucc.", "jal.", "ana.", "news", "jfa."};
// "go.jp": the government sites of Japan.
constexpr std::string_view kKnown5[] = {"go.jp", "adobe", "yahoo", "sony.", "sega.",
                                        "music", "sharp", "nifty", "books", "plala"};
constexpr std::string_view kKnown6[] = {"asahi.", "kotsu.", "dempa.", "fujitv", "hicbc.",
                                        "wowow.", "sofmap", "oricon", "bandai", "soccer",
                                        "sports", "cinema", "ameblo", "exblog", "yaplog"};
constexpr std::string_view kKnown7[] = {"google.", "excite.", "vector.", "kin-ei.", "nikkei.",
                                        "sankei.", "-np.co.", "nikkan.", "nnk.or.", "ntv.co.",
                                        "tbs.co.", "ytv.co.", "rkb.ne.", "zakzak.", "youtube",
                                        "hitachi", "fujitsu", "itmedia", "cookpad", "twitter",
                                        "biglobe"};
constexpr std::string_view kKnown8[] = {"rakuten.", "tvguide.", "yomiuri.",
                                        "373news.", "nintendo", "symantec"};
constexpr std::string_view kKnown9[] = {"livedoor.", "mainichi.", "chunichi.",
                                        "tv-tokyo.", "tv-asahi.", "yoshinoya",
                                        "sponichi.", "shueisha.", "wikipedia"};
constexpr std::string_view kKnown10[] = {"microsoft.", "yoshimoto."};
constexpr std::string_view kKnown11[] = {"skyperfectv", "trendmicro.", "warnermycal",
                                         "tohotheater"};

constexpr KeywordGroup kKnownTable[] = {
    {4, kKnown4}, {5, kKnown5}, {6, kKnown6}, {7, kKnown7},
    {8, kKnown8}, {9, kKnown9}, {10, kKnown10}, {11, kKnown11},
};

// ---- search ------------------------------------------------------------------------------

// The result is only "some keyword occurs", so the table order does not matter and the
// search can go by position instead: a bitmap of the first two bytes of every compared
// keyword rejects almost every position at once, and the keywords that share the first
// byte are compared only there.
class KeywordIndex {
public:
    // Each keyword is cut to its group's compared length; substr keeps a shorter keyword whole.
    // The cut keyword's first two bytes set one bit in pairs_, and the cut keyword joins the list
    // for its first byte. Every keyword needs at least two bytes, since compared[1] is read; every
    // group here compares at least 3.
    explicit KeywordIndex(std::span<const KeywordGroup> table)
    {
        for (const auto& group : table)
            for (std::string_view word : group.keywords) {
                // Views into the static keyword arrays, so byFirst_ never outlives what it points
                // at.
                const std::string_view compared = word.substr(0, group.comparedLength);
                const auto first = static_cast<unsigned char>(compared[0]);
                const auto second = static_cast<unsigned char>(compared[1]);
                // The first byte is the high half. For "ero" the pair is 0x6572 = 25970, which is
                // word 25970 >> 6 = 405, bit 25970 & 63 = 50.
                const unsigned pair = (first << 8) | second;
                pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
                // List order follows table order, but any hit ends the search, so order affects
                // only speed.
                byFirst_[first].push_back(compared);
            }
    }

    // Returns true at the first position where any keyword starts. A name of fewer than 3 bytes
    // returns false without comparing.
    bool Contains(std::string_view name) const
    {
        // Longer names are searched through their first 99 bytes only.
        if (name.size() > kKeywordNameLimit)
            name = name.substr(0, kKeywordNameLimit);
        // Bytes are read unsigned so double-byte lead bytes above 0x7F index pairs_ and byFirst_
        // the same way the constructor did.
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        const std::size_t length = name.size();
        // Every compared keyword is at least 3 bytes long, so the last two positions
        // cannot start a match.
        for (std::size_t i = 0; i + 2 < length; ++i) {
            // Packed as in the constructor, so a clear bit proves that no keyword starts with
            // these two bytes.
            const unsigned pair = (unsigned{bytes[i]} << 8) | bytes[i + 1];
            if (!(pairs_[pair >> 6] & (std::uint64_t{1} << (pair & 63))))
                continue;
            // Bytes remaining after i in the possibly truncated name. A keyword longer than that
            // is skipped, so memcmp never reads past byte 99 or the name's end.
            const std::size_t left = length - i;
            for (std::string_view word : byFirst_[bytes[i]])
                if (word.size() <= left && std::memcmp(bytes + i, word.data(), word.size()) == 0)
                    return true;
        }
        return false;
    }

private:
    // One bit for each of the 65536 possible two-byte pairs: 1024 words of 64 bits, zeroed before
    // the constructor sets bits.
    std::array<std::uint64_t, 65536 / 64> pairs_{};
    // Indexed by the first byte; most lists are empty, and the pair bitmap has already filtered
    // most positions.
    std::array<std::vector<std::string_view>, 256> byFirst_;
};

} // namespace

// Whole tables, double-byte group included, in their declared search order; these do not use the
// index.
std::span<const KeywordGroup> AdultSiteKeywords() { return kAdultTable; }
std::span<const KeywordGroup> DatingSiteKeywords() { return kDatingTable; }
std::span<const KeywordGroup> KnownSiteKeywords() { return kKnownTable; }

bool IsAdultSiteName(std::string_view sjisName)
{
    // Built on the first call only; a function-local static is initialised once even when several
    // threads call at the same time. Each table has its own index.
    static const KeywordIndex index(kAdultTable);
    return index.Contains(sjisName);
}

bool IsDatingSiteName(std::string_view sjisName)
{
    static const KeywordIndex index(kDatingTable);
    return index.Contains(sjisName);
}

bool IsKnownSiteName(std::string_view sjisName)
{
    static const KeywordIndex index(kKnownTable);
    return index.Contains(sjisName);
}

} // namespace vx
