// Sites inside Internet Explorer cookie files: the records, the bounded read that never
// goes through a link, and the verdict on a candidate.
#include "platform/ListedFiles.h"
#include "scan/ScanState.h"
#include "scan/Walk.h"
#include "tests/support/TempDir.h"
#include "webtrace/CookieFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using vxtest::TempDir;

namespace {

// One record as Internet Explorer writes it.
std::string Record(const std::string& hostPath, const char* eol = "\n")
{
    std::string r;
    for (const std::string& line : {std::string("name"), std::string("value"), hostPath,
                                    std::string("1024"), std::string("1"), std::string("2"),
                                    std::string("3"), std::string("4"), std::string("*")})
        r += line + eol;
    return r;
}

using Hosts = std::vector<std::string>;
using namespace std::string_literals;

TEST(CookieRecords, HostsOfWholeRecords)
{
    struct Case {
        const char* what;
        std::string text;
        Hosts hosts;
    };
    const Case cases[] = {
        {"one record", Record("www.Example.com/"), {"www.example.com"}},
        {"leading dot, deep path", Record(".ads.test/a/b/"), {"ads.test"}},
        {"no path", Record("bare.test"), {"bare.test"}},
        {"CRLF lines", Record("crlf.test/", "\r\n"), {"crlf.test"}},
        {"several, repeated",
         Record("a.test/") + Record("b.test/x") + Record("A.test/y"),
         {"a.test", "b.test"}},
        {"last '*' without line end", Record("end.test/").substr(0, Record("end.test/").size() - 1),
         {"end.test"}},
        {"a record with a line missing is left out, the next one counts",
         "name\nhost.test/\n1\n2\n3\n4\n5\n*\n" + Record("next.test/"), {"next.test"}},
        {"a record with a line too many", "n\nv\nextra\nwrong.test/\n1\n2\n3\n4\n5\n*\n",
         {}},
        {"cut off before its '*'", Record("whole.test/") + "n\nv\ncut.test/\n1\n",
         {"whole.test"}},
        {"empty host", Record("/path"), {}},
        {"host with a blank", Record("two words/"), {}},
        {"empty text", "", {}},
        {"binary", "\x00\x01\xff\n\n\x00*\n\x89PNG\r\n"s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CookieRecordHosts(c.text), c.hosts);
    }
    // A text cut by the read limit: its last line may be a part of a line.
    EXPECT_EQ(CookieRecordHosts(Record("a.test/") + "n\nv\nb.test/\n1\n2\n3\n4\n5\n*", false),
              Hosts{"a.test"});
}

class CookieFileTest : public ::testing::Test {
protected:
    TempDir tmp;
};

TEST_F(CookieFileTest, ReadsRegularFilesOnlyAndOnlyTheirStart)
{
    tmp.File("plain.txt", Record("plain.test/"));
    // 10 MB: records at the start count, one far beyond the first 64 KiB does not.
    std::string big = Record("early.test/");
    big += std::string(10 * 1000 * 1000, '\n');
    big += Record("late.test/");
    tmp.File("big.txt", big);
    // Exactly at the limit, the record that crosses it does not count.
    std::string edge = Record("first.test/");
    edge += std::string(kCookieFileReadLimit - edge.size() - 10, '\n');
    edge += Record("crossing.test/");
    tmp.File("edge.txt", edge);
    tmp.File("empty.txt", "");
    ASSERT_EQ(symlink("plain.txt", (tmp.path() + "link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((tmp.path() + "fifo.txt").c_str(), 0600), 0);
    tmp.Dir("folder.txt");

    struct Case {
        const char* name;
        bool read;
        Hosts hosts;
    };
    const Case cases[] = {
        {"plain.txt", true, {"plain.test"}},
        {"big.txt", true, {"early.test"}},
        {"edge.txt", true, {"first.test"}},
        {"empty.txt", true, {}},
        {"link.txt", false, {}},
        {"fifo.txt", false, {}},   // never opened: the test would hang on it
        {"folder.txt", false, {}},
        {"missing.txt", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hosts hosts{"stale"};
        EXPECT_EQ(ReadCookieFileHosts(tmp.path(), tmp.path(), c.name, hosts), c.read);
        EXPECT_EQ(hosts, c.hosts);
    }
}

TEST_F(CookieFileTest, VerdictOnACandidate)
{
    // Random names such as Internet Explorer gives since 2011: only the contents tell.
    tmp.File("F6F3N6DQ.txt", Record("www.google.com/") + Record("xxx-tube.test/"));
    tmp.File("K2J8AB01.txt", Record("www.google.com/") + Record("www.yahoo.co.jp/"));
    tmp.File("Q9Z4LL02.txt", Record("deai-mail.test/"));
    tmp.File("0000EMPT.txt", "");
    // A name the keyword tables know; its contents would say otherwise.
    tmp.File("owner@google.co[1].txt", Record("unknown-host.test/"));

    struct Case {
        const char* name;
        int target;
        bool byName;
        bool detected;
    };
    const Case cases[] = {
        {"F6F3N6DQ.txt", tmAdultSites, false, true},
        {"K2J8AB01.txt", tmAdultSites, false, false},
        {"Q9Z4LL02.txt", tmDatingSites, false, true},
        {"F6F3N6DQ.txt", tmDatingSites, false, false},
        {"F6F3N6DQ.txt", tmUnknownWeb, true, true},
        {"K2J8AB01.txt", tmUnknownWeb, true, false},
        {"0000EMPT.txt", tmUnknownWeb, true, true},
        {"gone.txt", tmUnknownWeb, true, true},
        {"gone.txt", tmAdultSites, false, false},
        {"owner@google.co[1].txt", tmUnknownWeb, false, false},
        {"K2J8AB01.txt", tmAdultSites, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " target " + std::to_string(c.target));
        EXPECT_EQ(JudgeCookieCandidate(c.target, tmp.path(), tmp.path(), c.name, c.byName),
                  c.detected);
    }
}

TEST_F(CookieFileTest, AFolderOfThePathSwappedForALinkIsNotFollowed)
{
    TempDir outside;
    outside.File("F6F3N6DQ.txt", Record("xxx-tube.test/"));
    tmp.File("Cookies/F6F3N6DQ.txt", Record("xxx-tube.test/"));
    const std::string folder = tmp.path() + "Cookies/";
    Hosts hosts;
    EXPECT_TRUE(ReadCookieFileHosts(tmp.path(), folder, "F6F3N6DQ.txt", hosts));
    EXPECT_EQ(hosts, Hosts{"xxx-tube.test"});

    vxtest::RemoveTree(folder);
    ASSERT_EQ(symlink(outside.path().c_str(), (tmp.path() + "Cookies").c_str()), 0);
    EXPECT_FALSE(ReadCookieFileHosts(tmp.path(), folder, "F6F3N6DQ.txt", hosts));
    EXPECT_TRUE(hosts.empty());
    EXPECT_FALSE(JudgeCookieCandidate(tmAdultSites, tmp.path(), folder, "F6F3N6DQ.txt", false));
    // The walk root itself is taken by its path, as the walk takes it.
    EXPECT_TRUE(JudgeCookieCandidate(tmAdultSites, folder, folder, "F6F3N6DQ.txt", false));
}

// The walk root swapped for a link while a scan of the cookie folder runs: the contents
// read are those of the folder the walk lists, and no file under the link is ever opened.
class CookieWalk : public ScanView, public FileReporter {
public:
    std::vector<std::string> hosts;
    std::function<void()> afterFirstFile;

    void AddFolderLine(std::string_view) override {}
    void AddFileLine(std::string_view) override {}
    void AddResultLine(std::string_view) override {}
    void ShowDepth(unsigned) override {}
    void ShowAccessCount(std::uint32_t) override {}
    void ShowElapsed(std::string_view) override {}
    void RepaintNow() override {}
    int TargetIndex() const override { return tmAdultSites; }
    // As the reporter's content judge reads a candidate whose name does not match.
    void ReportFile(const std::string& folder, const std::string& name, std::uint32_t,
                    std::uint32_t) override
    {
        Hosts found;
        if (ReadCookieFileHosts(ScanState.pathPrefix[0], folder, name, found))
            hosts.insert(hosts.end(), found.begin(), found.end());
        if (afterFirstFile)
            std::exchange(afterFirstFile, nullptr)();
    }
};

class FixedClock : public Clock {
public:
    LocalDateTime Now() const override { return {2026, 12, 14, 10, 0, 0}; }
};

TEST(CookieWalkRootSwap, OnlyTheListedFilesAreRead)
{
    enum class When { BeforeFirstFile, BetweenTicks, InsideAFileStep };
    const struct {
        const char* what;
        When when;
    } points[] = {
        {"before the first file", When::BeforeFirstFile},
        {"between two ticks", When::BetweenTicks},
        {"while a file's step runs", When::InsideAFileStep},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.what);
        TempDir t;
        const std::string root = t.Dir("Cookies");
        t.Dir("outside/Owner");
        for (const char* name : {"A1.txt", "B2.txt", "C3.txt", "D4.txt", "E5.txt", "F6.txt"}) {
            t.File(std::string("Cookies/Owner/") + name, Record("inside.test/"));
            t.File(std::string("outside/Owner/") + name, Record("outside.test/"));
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (t.path() + "outside/Owner").c_str(), IN_OPEN), 0);
        auto swapRoot = [&] {
            ASSERT_EQ(std::rename((t.path() + "Cookies").c_str(), (t.path() + "moved").c_str()), 0);
            ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "Cookies").c_str()), 0);
        };

        CookieWalk walk;
        ResetScanState();
        ScanState.pathPrefix[0] = root;
        ScanState.batchLimit = 2;
        if (point.when == When::InsideAFileStep)
            walk.afterFirstFile = swapRoot;
        FixedClock clock;
        bool swapped = point.when == When::InsideAFileStep;
        int ticks = 0;
        for (bool ended = false; !ended; ++ticks) {
            ASSERT_LT(ticks, 1000);
            if (!swapped && ((point.when == When::BeforeFirstFile && ticks == 1) ||
                             (point.when == When::BetweenTicks && !walk.hosts.empty()))) {
                ASSERT_LT(walk.hosts.size(), 6u);
                swapRoot();
                swapped = true;
            }
            ended = HddCheck(walk, walk, clock);
        }
        EXPECT_EQ(walk.hosts, std::vector<std::string>(6, "inside.test"));
        char events[4096];
        EXPECT_LE(read(watch, events, sizeof events), 0) << "a file under the link was opened";
        close(watch);
        EXPECT_FALSE(WalkRootHeld());
    }
}

} // namespace
