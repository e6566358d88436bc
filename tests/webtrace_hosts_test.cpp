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
