// Reading browser stores: each kind's column, the private copy that leaves the original
// untouched (also while a browser holds it open in a write transaction), and stores that
// must be passed over without harm.
#include "tests/support/BrowserStores.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchVolume.h"
#include "tests/support/TempDir.h"
#include "webtrace/StoreReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using vxtest::MakeStore;
using vxtest::Store;
using vxtest::StoreDb;
using vxtest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

class StoreReaderTest : public ::testing::Test {
protected:
    TempDir drive;
    UniqueFd rootFd = OpenFolderByPath(drive.path());

    FoundStore Found(const std::string& relative, StoreKind kind)
    {
        struct stat st {};
        EXPECT_EQ(lstat((drive.path() + relative).c_str(), &st), 0) << relative;
        return {relative, kind, IdentityOf(st)};
    }

    // Reads a store to its end with generous ticks; returns its hosts, or nothing when it
    // was passed over (then `passedOver` is set).
    std::vector<std::string> Read(const FoundStore& store, bool* passedOver = nullptr,
                                  int* steps = nullptr, std::chrono::microseconds tick = std::chrono::milliseconds(50))
    {
        PrivateTempFolder temp;
        StoreReader reader(temp, rootFd.get(), store);
        int n = 0;
        while (!reader.Step(Clock::now() + tick) && n < 100000)
            ++n;
        EXPECT_TRUE(reader.Finished());
        if (passedOver)
            *passedOver = reader.PassedOver();
        if (steps)
            *steps = n;
        return {reader.Hosts().begin(), reader.Hosts().end()};
    }
};

TEST_F(StoreReaderTest, EachKindGivesItsDistinctHostsInByteOrder)
{
    struct Case {
        const char* file;
        Store store;
        StoreKind kind;
        std::vector<std::string> values;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {"ff-cookies.sqlite", Store::FirefoxCookies, StoreKind::FirefoxCookies,
         {".Example.COM", "example.com", "b.example", ""},
         {"b.example", "example.com"}},
        {"ff-places.sqlite", Store::FirefoxPlaces, StoreKind::FirefoxPlaces,
         {"https://www.example.com/a", "http://user:pw@Www.Example.com:8080/b?c#d",
          "place:sort=8", "about:blank", "file:///etc/passwd", "https://zz.test/"},
         {"www.example.com", "zz.test"}},
        {"Cookies", Store::ChromiumCookies, StoreKind::ChromiumCookies,
         {".google.com", "adult-site.test", ".google.com"},
         {"adult-site.test", "google.com"}},
        {"History", Store::ChromiumHistory, StoreKind::ChromiumHistory,
         {"https://[2001:db8::1]:443/x", "http://", "https://a.test", "chrome://settings"},
         {"[2001:db8::1]", "a.test"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MakeStore(drive.path() + c.file, c.store, c.values);
        bool passed = true;
        EXPECT_EQ(Read(Found(c.file, c.kind), &passed), c.hosts);
        EXPECT_FALSE(passed);
    }
}

TEST_F(StoreReaderTest, ReadsInStepsThatKeepToTheirDeadline)
{
    std::vector<std::string> urls;
    for (int i = 0; i < 60000; ++i)
        urls.push_back("https://host" + std::to_string(i % 3000) + ".test/page" + std::to_string(i));
    MakeStore(drive.path() + "History", Store::ChromiumHistory, urls);
    int steps = 0;
    const auto hosts = Read(Found("History", StoreKind::ChromiumHistory), nullptr, &steps,
                            std::chrono::microseconds(200));
    EXPECT_EQ(hosts.size(), 3000u);
    EXPECT_GT(steps, 5);   // spread over many short ticks, not read in one
}

TEST_F(StoreReaderTest, CopyLeavesTheOriginalUntouchedWhileABrowserWritesIt)
{
    const std::string path = drive.path() + "places.sqlite";
    MakeStore(path, Store::FirefoxPlaces, {"https://committed.test/"});
    // A running browser: WAL mode, a committed row still only in the -wal file, and an
    // open write transaction holding its lock.
    StoreDb browser(path);
    browser.Exec("PRAGMA journal_mode=WAL");
    browser.Exec("PRAGMA wal_autocheckpoint=0");
    browser.Insert(Store::FirefoxPlaces, {"https://in-wal.test/"});
    browser.Exec("BEGIN IMMEDIATE");
    browser.Insert(Store::FirefoxPlaces, {"https://uncommitted.test/"});

    auto snapshot = [&](const std::string& p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return std::make_tuple(vxtest::ReadFile(p), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                               st.st_size);
    };
    const auto mainBefore = snapshot(path);
    const auto walBefore = snapshot(path + "-wal");
    const auto shmBefore = snapshot(path + "-shm");
    ASSERT_FALSE(std::get<0>(walBefore).empty());

    EXPECT_EQ(Read(Found("places.sqlite", StoreKind::FirefoxPlaces)),
              (std::vector<std::string>{"committed.test", "in-wal.test"}));

    EXPECT_EQ(snapshot(path), mainBefore);
    EXPECT_EQ(snapshot(path + "-wal"), walBefore);
    EXPECT_EQ(snapshot(path + "-shm"), shmBefore);
    // The browser's transaction was never disturbed.
    EXPECT_NO_THROW(browser.Exec("COMMIT"));
}

TEST_F(StoreReaderTest, BadStoresArePassedOver)
{
    // Not a database at all; a database without the table; the table without the column;
    // a view in place of the table; a truncated database.
    drive.File("History", std::string(5000, 'x'));
    {
        StoreDb db(drive.path() + "Cookies");
        db.Exec("CREATE TABLE other(host_key TEXT)");
    }
    {
        StoreDb db(drive.path() + "cookies.sqlite");
        db.Exec("CREATE TABLE moz_cookies(id INTEGER, name TEXT)");
        db.Exec("INSERT INTO moz_cookies VALUES(1, 'x')");
    }
    {
        StoreDb db(drive.path() + "places.sqlite");
        db.Exec("CREATE VIEW moz_places AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                "SELECT x + 1 FROM n) SELECT 'https://endless.test/' AS url FROM n");
    }
    struct Case {
        const char* file;
        StoreKind kind;
    };
    for (const Case& c : {Case{"History", StoreKind::ChromiumHistory},
                          Case{"Cookies", StoreKind::ChromiumCookies},
                          Case{"cookies.sqlite", StoreKind::FirefoxCookies},
                          Case{"places.sqlite", StoreKind::FirefoxPlaces}}) {
        SCOPED_TRACE(c.file);
        bool passed = false;
        EXPECT_TRUE(Read(Found(c.file, c.kind), &passed).empty());
        EXPECT_TRUE(passed);
    }
}

TEST_F(StoreReaderTest, TruncatedOrCorruptStoreKeepsWhatCouldBeRead)
{
    std::vector<std::string> urls;
    for (int i = 0; i < 20000; ++i)
        urls.push_back("https://h" + std::to_string(i) + ".test/" + std::string(100, 'p'));
    const std::string path = drive.path() + "History";
    MakeStore(path, Store::ChromiumHistory, urls);
    const std::string whole = vxtest::ReadFile(path);
    for (const std::size_t keep : {std::size_t(0), std::size_t(100), whole.size() / 2}) {
        SCOPED_TRACE(keep);
        drive.File("History", whole.substr(0, keep));
        const auto hosts = Read(Found("History", StoreKind::ChromiumHistory));
        EXPECT_LT(hosts.size(), urls.size());
    }
    // Garbage over the middle pages.
    std::string damaged = whole;
    for (std::size_t i = whole.size() / 3; i < whole.size() / 3 * 2; ++i)
        damaged[i] = char(i * 7);
    drive.File("History", damaged);
    const auto hosts = Read(Found("History", StoreKind::ChromiumHistory));
    EXPECT_LE(hosts.size(), urls.size());
}

TEST_F(StoreReaderTest, ReplacedStoreIsNotRead)
{
    // Found as one file, then swapped for a link to another store, or for a FIFO.
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://first.test/"});
    MakeStore(drive.path() + "Other", Store::ChromiumHistory, {"https://other.test/"});
    const FoundStore found = Found("History", StoreKind::ChromiumHistory);

    ASSERT_EQ(unlink((drive.path() + "History").c_str()), 0);
    ASSERT_EQ(symlink("Other", (drive.path() + "History").c_str()), 0);
    bool passed = false;
    EXPECT_TRUE(Read(found, &passed).empty());
    EXPECT_TRUE(passed);

    ASSERT_EQ(unlink((drive.path() + "History").c_str()), 0);
    ASSERT_EQ(mkfifo((drive.path() + "History").c_str(), 0600), 0);
    passed = false;
    EXPECT_TRUE(Read(found, &passed).empty());   // returns at once: the FIFO is not opened
    EXPECT_TRUE(passed);
}

TEST_F(StoreReaderTest, CopyThatWouldFillTheTemporaryVolumeIsNotMade)
{
    vxtest::ScratchVolume small("size=4m");
    if (!small.mounted())
        GTEST_SKIP() << "mounting a scratch volume needs privileges";
    vxtest::ScopedEnv tmpdir("TMPDIR", small.path());
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://a.test/"});
    bool passed = false;
    EXPECT_TRUE(Read(Found("History", StoreKind::ChromiumHistory), &passed).empty());
    EXPECT_TRUE(passed);
}

TEST_F(StoreReaderTest, CopiesLiveInAPrivateFolderThatIsRemoved)
{
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://a.test/"});
    std::string folder;
    {
        PrivateTempFolder temp;
        ASSERT_TRUE(temp.Valid());
        folder = temp.Path();
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        StoreReader reader(temp, rootFd.get(), Found("History", StoreKind::ChromiumHistory));
        reader.Step(Clock::now() + std::chrono::milliseconds(50));   // copied, maybe opened
        EXPECT_TRUE(vxtest::ReadFile(folder + "store").size() > 0 || reader.Finished());
        while (!reader.Step(Clock::now() + std::chrono::milliseconds(50))) {
        }
        // Done with the store: its copy is gone at once.
        DIR* d = opendir(folder.c_str());
        ASSERT_NE(d, nullptr);
        int entries = 0;
        while (const dirent* e = readdir(d))
            entries += std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..";
        closedir(d);
        EXPECT_EQ(entries, 0);
    }
    struct stat st {};
    EXPECT_NE(lstat(folder.c_str(), &st), 0);
}

} // namespace
