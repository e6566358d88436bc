// Hosts from URLs and host columns, and the judging of hosts and cookie files by target.
#include "scan/ScanState.h"
#include "webtrace/Hosts.h"

#include <gtest/gtest.h>

using namespace vx;

namespace {

TEST(WebHosts, HostOfAUrl)
{
    const std::string longPath = "/" + std::string(10000, 'a');
    const std::string longestHost = std::string(248, 'h') + ".test";   // 253 bytes
    const std::string tooLong = "h" + longestHost;
    struct Case {
        std::string url;
        std::string host;
    };
    const Case cases[] = {
        {"http://example.com", "example.com"},
        {"https://www.example.com/path?q=1#f", "www.example.com"},
        {"HTTPS://WWW.Example.COM/", "www.example.com"},
        {"http://example.com:8080/", "example.com"},
        {"http://example.com?q", "example.com"},
        {"http://example.com#frag", "example.com"},
        {"http://user@example.com/", "example.com"},
        {"http://user:pass@example.com:81/", "example.com"},
        {"http://a@b@example.com/", "example.com"},
        {"http://example.com/mail@other.test", "example.com"},
        {"http://[2001:DB8::1]:8080/x", "[2001:db8::1]"},
        {"http://[::1/", "[::1"},
        {"http://.leading.dot/", "leading.dot"},
        {"https://example.com" + longPath, "example.com"},
        {"https://" + longestHost + "/", longestHost},
        {"https://" + tooLong + "/", ""},   // longer than any host
        // No host.
        {"http://", ""},
        {"https:///path", ""},
        {"http://user@/", ""},
        {"http://:80/", ""},
        // Other schemes.
        {"ftp://example.com/", ""},
        {"file:///home/x", ""},
        {"about:blank", ""},
        {"chrome://settings", ""},
        {"place:sort=8", ""},
        {"javascript:alert(1)//http://x.test", ""},
        {"", ""},
        {"http:/example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80));
        EXPECT_EQ(HostFromUrl(c.url), c.host);
    }
}

TEST(WebHosts, HostColumnValues)
{
    EXPECT_EQ(NormalizeHost(".Example.COM"), "example.com");
    EXPECT_EQ(NormalizeHost("example.com"), "example.com");
    EXPECT_EQ(NormalizeHost("..two"), ".two");   // one leading dot only
    EXPECT_EQ(NormalizeHost("."), "");
    EXPECT_EQ(NormalizeHost(""), "");
    EXPECT_EQ(NormalizeHost("\xC3\x89T\xC3\x89.TEST"), "\xC3\x89t\xC3\x89.test");   // ASCII only
}

TEST(WebHosts, JudgingByTarget)
{
    struct Case {
        const char* host;
        bool adult, dating, unknown;
    };
    const Case cases[] = {
        {"www.hentai-world.test", true, false, true},
        {"mail.deai-club.test", false, true, true},
        {"www.google.com", false, false, false},
        {"news.yahoo.co.jp", false, false, false},
        {"lovely-porn.test", true, true, true},
        {"example.org", false, false, true},
        {"", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(IsTargetHost(tmAdultSites, c.host), c.adult);
        EXPECT_EQ(IsTargetHost(tmDatingSites, c.host), c.dating);
        EXPECT_EQ(IsTargetHost(tmUnknownWeb, c.host), c.unknown);
        EXPECT_FALSE(IsTargetHost(tmVideo, c.host));
        EXPECT_FALSE(IsTargetHost(tmImage, c.host));
    }
}

TEST(WebHosts, CookieFileRuleOfEachTarget)
{
    using Hosts = std::vector<std::string>;
    const Hosts none;
    const Hosts known = {"www.google.com", "yahoo.co.jp"};
    const Hosts adult = {"www.google.com", "xxx-site.test"};
    const Hosts dating = {"deai.test"};
    const Hosts unknownOnly = {"example.org"};
    struct Case {
        const char* what;
        int target;
        bool byName;
        Hosts hosts;
        bool detected;
    };
    const Case cases[] = {
        {"adult name, no host", tmAdultSites, true, none, true},
        {"adult name, known hosts", tmAdultSites, true, known, true},
        {"plain name, adult host", tmAdultSites, false, adult, true},
        {"plain name, dating host", tmAdultSites, false, dating, false},
        {"plain name, no host", tmAdultSites, false, none, false},
        {"dating name", tmDatingSites, true, none, true},
        {"plain name, dating host", tmDatingSites, false, dating, true},
        {"plain name, adult host", tmDatingSites, false, adult, false},
        {"unknown name, no host", tmUnknownWeb, true, none, true},
        {"unknown name, all hosts known", tmUnknownWeb, true, known, false},
        {"unknown name, one unknown host", tmUnknownWeb, true, adult, true},
        {"unknown name, unknown host", tmUnknownWeb, true, unknownOnly, true},
        {"known name, unknown host", tmUnknownWeb, false, unknownOnly, false},
        {"known name, no host", tmUnknownWeb, false, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JudgeCookieFile(c.target, c.byName, c.hosts), c.detected);
    }
}

TEST(WebHosts, ControlCharactersNeverBreakALine)
{
    EXPECT_EQ(ControlsAsQuestionMarks("a\nb\rc\td\x7F" "e\x01"), "a?b?c?d?e?");
    EXPECT_EQ(ControlsAsQuestionMarks("ホスト.test"), "ホスト.test");
}

} // namespace

namespace {

TEST(WebHosts, PunycodeLabelsAreDecoded)
{
    struct Case {
        const char* host;
        const char* normalized;
    };
    const Case cases[] = {
        // Valid labels, alone, among plain ones, in upper case, with a leading dot.
        {"xn--cck0cya3l.jp", "アダルト.jp"},
        {"www.xn--cck0cya3l.xn--wgv71a119e", "www.アダルト.日本語"},
        {"XN--CCK0CYA3L.JP", "アダルト.jp"},
        {".xn--eckwd4c7cu47r2wf.jp", "ドメイン名例.jp"},
        {"xn--3b-ww4c5e180e575a65lsy2b.test", "3年b組金八先生.test"},
        // Invalid labels stay as they are; their neighbours are still decoded.
        {"xn--.jp", "xn--.jp"},
        {"xn--abc-.jp", "xn--abc-.jp"},                 // nothing beyond ASCII
        {"xn--zzzzzzzzzzzzzzzzzzzz.jp", "xn--zzzzzzzzzzzzzzzzzzzz.jp"},   // cut short
        {"xn--99999999999999999999a.jp", "xn--99999999999999999999a.jp"},   // overflow
        {"xn--cck0cya3!.jp", "xn--cck0cya3!.jp"},       // not a digit
        {"xn--cck0cya3.jp", "xn--cck0cya3.jp"},         // cut short
        {"xn--ab-g4t.xn--cck0cya3l.jp", "xn--ab-g4t.アダルト.jp"},   // a direction override
        {"xn--a\x01b-.test", "xn--a\x01b-.test"},
        {"xn--.xn--cck0cya3l", "xn--.アダルト"},
        {"axn--cck0cya3l.jp", "axn--cck0cya3l.jp"},   // not at the label's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(NormalizeHost(c.host), c.normalized);
        EXPECT_EQ(HostFromUrl(std::string("https://") + c.host + "/path"), c.normalized);
    }
    // The Japanese words of the adult table now reach hosts.
    EXPECT_TRUE(IsTargetHost(tmAdultSites, NormalizeHost("www.xn--cck0cya3l.jp")));
    EXPECT_FALSE(IsTargetHost(tmAdultSites, "www.xn--cck0cya3l.jp"));
}

TEST(WebHosts, LongHostsAreJudgedWhole)
{
    // A keyword past the 99 bytes the name tests look at, and across each window edge.
    std::vector<std::string> adult;
    for (std::size_t at : {std::size_t(0), std::size_t(95), std::size_t(98), std::size_t(102),
                           std::size_t(170), std::size_t(245)}) {
        std::string host(249, 'a');
        host.replace(at, 4, "porn");
        adult.push_back(host + ".jp");
    }
    for (const std::string& host : adult) {
        SCOPED_TRACE(host.find("porn"));
        ASSERT_EQ(NormalizeHost(host), host);
        EXPECT_TRUE(IsTargetHost(tmAdultSites, host));
        EXPECT_TRUE(IsTargetHost(tmUnknownWeb, host));
    }
    // A known site's name far along a host makes it known.
    const std::string known = std::string(120, 'x') + ".wikipedia.org";
    EXPECT_FALSE(IsTargetHost(tmUnknownWeb, known));
    EXPECT_FALSE(IsTargetHost(tmAdultSites, std::string(200, 'a') + ".test"));
    // Japanese keywords after 99 bytes, in their Shift-JIS form.
    EXPECT_TRUE(IsTargetHost(tmAdultSites, NormalizeHost(std::string(120, 'b') + ".xn--cck0cya3l.jp")));
}

} // namespace
