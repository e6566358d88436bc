/*
 * Turns hosts and URLs into the normalized form the judging uses and decides whether a host or a
 * cookie file is a trace of a target. A host is stripped of one leading dot, lower-cased and
 * Punycode-decoded. The keyword tables are then tested on its Shift-JIS form in overlapping
 * windows, so a long host is judged whole. JudgeCookieFile combines the name verdict with these
 * host tests, target by target.
 */
#include "webtrace/Hosts.h"
#include "classify/KeywordTables.h"
#include "classify/Keywords.h"
#include "platform/TextEncoding.h"
#include "scan/ScanState.h"
#include "webtrace/Punycode.h"

#include <algorithm>

namespace vx {

namespace {

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only text is lower-cased, so prefix must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != prefix[i])
            return false;
    return true;
}

// The keyword tests take Shift-JIS bytes; an ASCII host is its own Shift-JIS form.
std::string KeywordForm(std::string_view host)
{
    const bool ascii =
        std::all_of(host.begin(), host.end(), [](char c) { return (unsigned char)c < 0x80; });
    return ascii ? std::string(host) : ToShiftJis(host);
}

std::size_t LongestComparedKeyword()
{
    std::size_t longest = 0;
    for (const auto table : {AdultSiteKeywords(), DatingSiteKeywords(), KnownSiteKeywords()})
        for (const KeywordGroup& group : table)
            longest = std::max(longest, group.comparedLength);
    return longest;
}

// The keyword tests look at a name's first 99 bytes, as a file name's buffer holds them;
// a host is judged whole, through windows that overlap by more than any keyword.
bool AnyWindow(std::string_view sjis, bool (*test)(std::string_view))
{
    // Computed once, on first use. Windows step by window minus overlap, so every keyword lies
    // whole in at least one window; the step stays positive only while the window is longer than
    // the longest keyword.
    static const std::size_t overlap = LongestComparedKeyword();
    constexpr std::size_t window = kKeywordNameLimit;
    // With the window at 99 and an overlap of, say, 20, a 200-byte host is tested at 0, 79 and
    // 158, and since 158+99 reaches the end the loop stops there. An empty host is tested once.
    for (std::size_t start = 0;; start += window - overlap) {
        if (test(sjis.substr(start, window)))
            return true;
        if (start + window >= sjis.size())
            return false;
    }
}

} // namespace

void NormalizeHost(std::string_view host, std::string& out)
{
    // Only one leading dot is removed. The length limit applies to the ASCII form, before any
    // decoding.
    if (!host.empty() && host.front() == '.')
        host.remove_prefix(1);
    // Longer than the name system allows: not a host.
    if (host.size() > kLongestHost) {
        out.clear();
        return;
    }
    out.assign(host);
    for (char& c : out)
        c = AsciiLower(c);
    // Searched after lower-casing, so labels written "XN--" are decoded too.
    if (out.find("xn--") != std::string::npos)
        out = DecodeIdnHost(out);
}

std::string NormalizeHost(std::string_view host)
{
    std::string out;
    NormalizeHost(host, out);
    return out;
}

std::string HostFromUrl(std::string_view url)
{
    std::string host;
    HostFromUrl(url, host);
    return host;
}

void HostFromUrl(std::string_view url, std::string& out)
{
    out.clear();
    std::size_t start;
    if (StartsWithNoCase(url, "http://"))
        start = 7;
    else if (StartsWithNoCase(url, "https://"))
        start = 8;
    else
        return;
    std::string_view authority = url.substr(start);
    // The authority ends before any path, query or fragment, so an '@' in those parts is never
    // taken for user info.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User info may itself hold ':' but never ends before the last '@' of the authority.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // A '[' with no closing ']' keeps the whole rest of the authority as the host.
        host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    NormalizeHost(host, out);
}

bool IsTargetHost(int target, std::string_view host)
{
    switch (target) {
    case tmAdultSites:
        return AnyWindow(KeywordForm(host), IsAdultSiteName);
    case tmDatingSites:
        return AnyWindow(KeywordForm(host), IsDatingSiteName);
    case tmUnknownWeb:
        return !AnyWindow(KeywordForm(host), IsKnownSiteName);
    default:
        return false;
    }
}

bool JudgeCookieFile(int target, bool nameVerdict, const std::vector<std::string>& hosts)
{
    const auto anyTargetHost = [&] {
        return std::any_of(hosts.begin(), hosts.end(),
                           [target](const std::string& h) { return IsTargetHost(target, h); });
    };
    switch (target) {
    case tmAdultSites:
    case tmDatingSites:
        // anyTargetHost runs only when the name has not settled it, so the hosts are tested
        // lazily.
        return nameVerdict || anyTargetHost();
    case tmUnknownWeb:
        // For unknown-web, a known name rejects the file outright. Otherwise an empty host list
        // gives true, and a list holding only known hosts gives false.
        return nameVerdict && (hosts.empty() || anyTargetHost());
    default:
        return nameVerdict;
    }
}

std::string ControlsAsQuestionMarks(std::string_view text)
{
    std::string out(text);
    // Bytes from 0x80 up are kept, so UTF-8 and Shift-JIS text passes through unchanged.
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace vx
