// Reading browser stores: each kind's column, the private copy that leaves the original
// untouched (also while a browser holds it open in a write transaction), stores that
// must be passed over without harm, and hostile stores that must stay within bounds.
#include "tests/support/BrowserStores.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchVolume.h"
#include "tests/support/TempDir.h"
#include "webtrace/StoreReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>

using namespace vx;
using vxtest::MakeStore;
using vxtest::Store;
using vxtest::StoreDb;
using vxtest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh drive folder and a rootFd opened on it. Stores are made under drive and
// handed to StoreReader by a path relative to rootFd. Whenever the folder itself is replaced, as
// in HostileStoresStayWithinTheirBounds, rootFd has to be reopened.
class StoreReaderTest : public ::testing::Test {
protected:
    TempDir drive;
    UniqueFd rootFd = OpenFolderByPath(drive.path());

    // Builds the FoundStore as a scan would have recorded it: the relative path, the kind, and an
    // identity from lstat, which does not follow a link. That identity is taken once, so a file
    // swapped in afterwards must fail to match it. A missing file fails the test here but still
    // returns the identity of a zeroed stat.
    FoundStore Found(const std::string& relative, StoreKind kind)
    {
        struct stat st {};
        EXPECT_EQ(lstat((drive.path() + relative).c_str(), &st), 0) << relative;
        return {relative, kind, IdentityOf(st)};
    }

    // What reading one store gave, and what it cost.
    struct Outcome {
        std::vector<std::string> hosts;
        std::vector<std::int64_t> lastVisits;   // beside each host
        StoreNote note = StoreNote::None;
        bool passedOver = false;
        // Counts only the Step calls that returned false, so a store finished in a single call
        // counts 0.
        int steps = 0;
        off_t largestCopy = 0;        // the copy's size, looked at between steps
        bool leftBehind = false;      // anything left in the private folder at the end
    };

    // Reads a store to its end, each step given `tick`; with `cut`, every read step is
    // cut short at its deadline.
    Outcome ReadStore(const FoundStore& store, std::chrono::microseconds tick = std::chrono::milliseconds(50),
                      bool cut = false)
    {
        Outcome out;
        PrivateTempFolder temp;
        StoreReader reader(temp, rootFd.get(), store);
        if (cut)
            reader.SetLeastStep(std::chrono::microseconds(0));
        // Step returns true once the reader is done. The cap of a million steps keeps a reader
        // that never ends from hanging the test; the Finished check below then fails instead.
        while (!reader.Step(Clock::now() + tick) && out.steps < 1000000) {
            ++out.steps;
            // The copy is looked for as "store" inside the private folder. While it does not exist
            // yet, or is already gone, lstat fails and largestCopy keeps its value.
            struct stat st {};
            if (lstat((temp.Path() + "store").c_str(), &st) == 0)
                out.largestCopy = std::max(out.largestCopy, st.st_size);
        }
        EXPECT_TRUE(reader.Finished());
        // Results are taken after the loop, so they show the reader's final state rather than any
        // single step.
        out.note = reader.Note();
        out.passedOver = reader.PassedOver();
        for (const auto& [host, lastVisit] : reader.Hosts()) {
            out.hosts.push_back(host);
            out.lastVisits.push_back(lastVisit);
        }
        // The folder is scanned while both temp and reader are still alive. An empty folder
        // therefore shows that the reader removed its own copy, not that PrivateTempFolder cleaned
        // up after it. If opendir fails, leftBehind stays false.
        DIR* d = opendir(temp.Path().c_str());
        while (const dirent* e = d ? readdir(d) : nullptr)
            out.leftBehind = out.leftBehind || (std::string_view(e->d_name) != "." &&
                                                std::string_view(e->d_name) != "..");
        if (d)
            closedir(d);
        return out;
    }

    // Reads a store to its end with generous ticks; returns its hosts, or nothing when it
    // was passed over (then `passedOver` is set).
    std::vector<std::string> Read(const FoundStore& store, bool* passedOver = nullptr,
                                  int* steps = nullptr, std::chrono::microseconds tick = std::chrono::milliseconds(50))
    {
        // Read never cuts steps short; only callers of ReadStore pass cut.
        const Outcome out = ReadStore(store, tick);
        if (passedOver)
            *passedOver = out.passedOver;
        if (steps)
            *steps = out.steps;
        return out.hosts;
    }
};

// Each case writes a store under its own file name and expects the hosts sorted bytewise with
// duplicates merged. In the cookie case ".Example.COM" and "example.com" both become
// "example.com", and the empty value gives nothing. That leaves b.example ahead of example.com.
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
        // Starts true, so the check below shows that Read cleared it rather than never writing it.
        bool passed = true;
        EXPECT_EQ(Read(Found(c.file, c.kind), &passed), c.hosts);
        EXPECT_FALSE(passed);
    }
}

// The latest visit each store keeps for a host, in its own epoch and unit; times that
// cannot be a visit, and stores without the columns, give none and are read all the same.
TEST_F(StoreReaderTest, VisitTimesInEachStoresEpochLatestPerHost)
{
    constexpr std::int64_t kVisit = 1797232865;   // 2026-12-14T07:21:05Z
    constexpr std::int64_t kEarlier = 1700000000;
    // Turns whole seconds since 1970 into the microsecond text that the places and cookie columns
    // hold.
    const auto us = [](std::int64_t seconds) { return std::to_string(seconds * 1000000); };
    // Gives the same seconds as microseconds since 1601. The added constant is 1970 expressed in
    // that epoch, as the "1970 in the 1601 epoch" case in StoreVisitTime shows.
    const auto chromium = [](std::int64_t seconds) {
        return std::to_string(seconds * 1000000 + 11644473600000000);
    };
    // Two days past the current clock, so a visit stored this late lies in the future on whatever
    // day the test runs. Every case expects 0 for it.
    const std::int64_t future = std::int64_t(std::time(nullptr)) + 2 * 24 * 60 * 60;
    struct Case {
        const char* what;
        const char* file;
        StoreKind kind;
        std::vector<std::string> sql;
        std::vector<std::pair<std::string, std::int64_t>> hosts;
    };
    // In the first case a.test holds kEarlier, kVisit and NULL, and keeps kVisit, the latest. The
    // values 0, -5, the int64 maximum, text, 1 and the real 1797232865.5 each give 0, yet their
    // hosts are still listed. In the 1601-epoch case unix.test stores kVisit counted from 1970;
    // read as counted from 1601 it lands before 1970 and gives 0, like 5, 0 and -1.
    const Case cases[] = {
        {"Firefox history, microseconds since 1970", "places.sqlite", StoreKind::FirefoxPlaces,
         {vxtest::StoreSchemaSql(Store::FirefoxPlaces),
          "INSERT INTO moz_places(url, visit_count, last_visit_date) VALUES"
          "('https://a.test/1', 1, " + us(kEarlier) + "), ('https://a.test/2', 1, " + us(kVisit) +
              "), ('https://a.test/3', 1, NULL), ('https://zero.test/', 1, 0), "
              "('https://negative.test/', 1, -5), ('https://future.test/', 1, " + us(future) +
              "), ('https://max.test/', 1, 9223372036854775807), ('https://text.test/', 1, "
              "'yesterday'), ('https://1970.test/', 1, 1), ('https://real.test/', 1, 1797232865.5)"},
         {{"1970.test", 0}, {"a.test", kVisit}, {"future.test", 0}, {"max.test", 0},
          {"negative.test", 0}, {"real.test", 0}, {"text.test", 0}, {"zero.test", 0}}},
        {"Chromium history, microseconds since 1601", "History", StoreKind::ChromiumHistory,
         {vxtest::StoreSchemaSql(Store::ChromiumHistory),
          "INSERT INTO urls(url, visit_count, last_visit_time) VALUES"
          "('https://a.test/', 1, " + chromium(kVisit) + "), ('https://a.test/b', 2, " +
              chromium(kEarlier) + "), ('https://zero.test/', 1, 0), ('https://1601.test/', 1, 5), "
              "('https://negative.test/', 1, -1), ('https://future.test/', 1, " + chromium(future) +
              "), ('https://unix.test/', 1, " + us(kVisit) + ")"},
         {{"1601.test", 0}, {"a.test", kVisit}, {"future.test", 0}, {"negative.test", 0},
          {"unix.test", 0}, {"zero.test", 0}}},
        {"Firefox cookies: last access, else creation", "cookies.sqlite", StoreKind::FirefoxCookies,
         {vxtest::StoreSchemaSql(Store::FirefoxCookies),
          "INSERT INTO moz_cookies(host, lastAccessed, creationTime) VALUES"
          "('.a.test', " + us(kVisit) + ", " + us(kEarlier) + "), ('a.test', " + us(kEarlier) +
              ", " + us(kEarlier) + "), ('created.test', 0, " + us(kEarlier) + "), "
              "('none.test', NULL, NULL)"},
         {{"a.test", kVisit}, {"created.test", kEarlier}, {"none.test", 0}}},
        {"Chromium cookies: last access, else creation", "Cookies", StoreKind::ChromiumCookies,
         {"CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, "
          "last_access_utc INTEGER NOT NULL)",
          "INSERT INTO cookies VALUES(" + chromium(kEarlier) + ", '.a.test', " + chromium(kVisit) +
              "), (" + chromium(kEarlier) + ", 'created.test', 0), (0, 'none.test', 0)"},
         {{"a.test", kVisit}, {"created.test", kEarlier}, {"none.test", 0}}},
        {"history without the time column", "old-places.sqlite", StoreKind::FirefoxPlaces,
         {"CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, visit_count INTEGER)",
          "INSERT INTO moz_places(url, visit_count) VALUES('https://a.test/', 1)"},
         {{"a.test", 0}}},
        {"cookies with creation only", "old-Cookies", StoreKind::ChromiumCookies,
         {"CREATE TABLE cookies(creation_utc INTEGER, host_key TEXT)",
          "INSERT INTO cookies VALUES(" + chromium(kEarlier) + ", 'a.test')"},
         {{"a.test", kEarlier}}},
        {"a computed time column is not read", "odd-History", StoreKind::ChromiumHistory,
         {"CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, visit_count INTEGER, typed_count "
          "INTEGER, last_visit_time INTEGER GENERATED ALWAYS AS (visit_count * 1000000 + " +
              chromium(kVisit) + "))",
          "INSERT INTO urls(url, visit_count, typed_count) VALUES('https://a.test/', 1, 0)"},
         {{"a.test", 0}}},
    };
    // In the cookie cases the latest access wins across .a.test and a.test. A zero access falls
    // back to the creation time, so created.test gives kEarlier, and none.test, with neither, is
    // still listed with 0. A missing or generated time column gives 0, and creation alone gives
    // kEarlier. The StoreDb is scoped so it is closed before the read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            StoreDb db(drive.path() + c.file);
            for (const std::string& statement : c.sql)
                db.Exec(statement);
        }
        const Outcome out = ReadStore(Found(c.file, c.kind));
        EXPECT_FALSE(out.passedOver);
        EXPECT_EQ(out.note, StoreNote::None);
        std::vector<std::pair<std::string, std::int64_t>> got;
        // Hosts and lastVisits come back paired by index, so they are zipped here for a single
        // comparison.
        for (std::size_t i = 0; i < out.hosts.size(); ++i)
            got.emplace_back(out.hosts[i], out.lastVisits[i]);
        EXPECT_EQ(got, c.hosts);
    }
}

// VisitSeconds takes a stored microsecond count, its epoch and the latest allowed second. For
// example, 13441706465000000 since 1601 minus 11644473600000000 gives 1797232865000000 since 1970,
// which is 1797232865 s; sub-second parts are dropped. Zero, negatives, values before 631152000 s
// or after kLatest, and both int64 extremes give 0, with no overflow in the epoch shift.
TEST(StoreVisitTime, EpochsUnitsAndBounds)
{
    constexpr std::int64_t kLatest = 1800000000;
    const struct {
        std::int64_t stored;
        bool since1601;
        std::int64_t seconds;
    } cases[] = {
        {1797232865000000, false, 1797232865},
        {1797232865999999, false, 1797232865},
        {13441706465000000, true, 1797232865},
        {631152000000000, false, 631152000},   // 1990: the earliest
        {631151999000000, false, 0},
        {1, false, 0},
        {11644473600000000, true, 0},   // 1970 in the 1601 epoch
        {0, false, 0},
        {0, true, 0},
        {-1, false, 0},
        {INT64_MIN, true, 0},
        {kLatest * 1000000, false, kLatest},
        {(kLatest + 1) * 1000000, false, 0},
        {INT64_MAX, false, 0},
        {INT64_MAX, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreReader::VisitSeconds(c.stored, c.since1601, kLatest), c.seconds)
            << c.stored << (c.since1601 ? " since 1601" : "");
}

// 60000 URLs spread over 3000 hosts (i % 3000) are read with 200 µs ticks. All 3000 hosts must
// arrive, and the work must be spread over more than five steps.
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

    // A snapshot is the content plus the mtime in nanoseconds and the size, so rewriting identical
    // bytes would still show as a change. The lstat result is not checked, so a missing file
    // snapshots with zeroed times.
    auto snapshot = [&](const std::string& p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return std::make_tuple(vxtest::ReadFile(p), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                               st.st_size);
    };
    const auto mainBefore = snapshot(path);
    const auto walBefore = snapshot(path + "-wal");
    const auto shmBefore = snapshot(path + "-shm");
    // Shows that the in-wal.test row really sits in the log, so reading it proves the log was
    // taken into the copy.
    ASSERT_FALSE(std::get<0>(walBefore).empty());

    // Expected: the committed row and the logged row, but not the row inside the still-open
    // transaction.
    EXPECT_EQ(Read(Found("places.sqlite", StoreKind::FirefoxPlaces)),
              (std::vector<std::string>{"committed.test", "in-wal.test"}));

    // The main file, the log and the shared-memory file must each match in bytes, in time and in
    // size.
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
    // The view is an endless recursive query, so a reader that ran it would never reach its end.
    // Each of these stores must be passed over with no hosts.
    for (const Case& c : {Case{"History", StoreKind::ChromiumHistory},
                          Case{"Cookies", StoreKind::ChromiumCookies},
                          Case{"cookies.sqlite", StoreKind::FirefoxCookies},
                          Case{"places.sqlite", StoreKind::FirefoxPlaces}}) {
        SCOPED_TRACE(c.file);
        // Starts false, so only Read can set it.
        bool passed = false;
        EXPECT_TRUE(Read(Found(c.file, c.kind), &passed).empty());
        EXPECT_TRUE(passed);
    }
}

TEST_F(StoreReaderTest, TruncatedOrCorruptStoreKeepsWhatCouldBeRead)
{
    // Each URL has its own host and 100 bytes of padding. The store therefore spans many pages,
    // and every lost page loses hosts.
    std::vector<std::string> urls;
    for (int i = 0; i < 20000; ++i)
        urls.push_back("https://h" + std::to_string(i) + ".test/" + std::string(100, 'p'));
    const std::string path = drive.path() + "History";
    MakeStore(path, Store::ChromiumHistory, urls);
    const std::string whole = vxtest::ReadFile(path);
    // An empty file, a file cut off inside the header, and half the file must each give fewer
    // hosts than were written.
    for (const std::size_t keep : {std::size_t(0), std::size_t(100), whole.size() / 2}) {
        SCOPED_TRACE(keep);
        drive.File("History", whole.substr(0, keep));
        const auto hosts = Read(Found("History", StoreKind::ChromiumHistory));
        EXPECT_LT(hosts.size(), urls.size());
    }
    // Garbage over the middle pages.
    std::string damaged = whole;
    // Overwrites the middle third with a byte pattern, leaving the first and last thirds as
    // written.
    for (std::size_t i = whole.size() / 3; i < whole.size() / 3 * 2; ++i)
        damaged[i] = char(i * 7);
    drive.File("History", damaged);
    const Outcome out = ReadStore(Found("History", StoreKind::ChromiumHistory));
    EXPECT_LE(out.hosts.size(), urls.size());
    // Copied again once, still corrupt: what was read is listed, as read in part.
    EXPECT_EQ(out.note, StoreNote::Partial);
    // Pages before the damage must still yield hosts.
    EXPECT_FALSE(out.hosts.empty());
}

TEST_F(StoreReaderTest, ReplacedStoreIsNotRead)
{
    // Found as one file, then swapped for a link to another store, or for a FIFO.
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://first.test/"});
    MakeStore(drive.path() + "Other", Store::ChromiumHistory, {"https://other.test/"});
    // The identity is taken before either swap, so each later read is judged against the file as
    // it was first found.
    const FoundStore found = Found("History", StoreKind::ChromiumHistory);

    ASSERT_EQ(unlink((drive.path() + "History").c_str()), 0);
    ASSERT_EQ(symlink("Other", (drive.path() + "History").c_str()), 0);
    bool passed = false;
    // The link leads to a valid store of the same kind, yet nothing from other.test may be read.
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
    // A 4 MiB volume is expected to refuse even a one-row store's copy.
    // CopiesNeedRoomForThemselvesOnly reads the same store with 80 MiB.
    vxtest::ScratchVolume small("size=4m");
    if (!small.mounted())
        GTEST_SKIP() << "mounting a scratch volume needs privileges";
    // Declared after small, so it is destroyed first, by reverse declaration order.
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
        // Only the owner may enter or list the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        StoreReader reader(temp, rootFd.get(), Found("History", StoreKind::ChromiumHistory));
        // After one step with a 50 ms deadline, either the copy already has content or the reader
        // has finished and removed it.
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
    // Leaving the scope destroys temp, which must remove the folder itself.
    EXPECT_NE(lstat(folder.c_str(), &st), 0);
}

} // namespace

namespace {

void SetHeaderPageCount(const std::string& path, std::uint32_t pages)
{
    // The page count at byte 28 counts while the change counter at 24 matches byte 92.
    std::string head = vxtest::ReadFile(path).substr(0, 100);
    // Big-endian page count: 70000 is written as 00 01 11 70.
    const unsigned char be[4] = {static_cast<unsigned char>(pages >> 24), static_cast<unsigned char>(pages >> 16),
                                 static_cast<unsigned char>(pages >> 8), static_cast<unsigned char>(pages)};
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, be, 4, 28), 4);
    ASSERT_EQ(pwrite(fd, head.data() + 24, 4, 92), 4);
    close(fd);
}

TEST_F(StoreReaderTest, HostileStoresStayWithinTheirBounds)
{
    // 10 MiB is above the 8 MiB memory ceiling checked below, so holding this value whole would
    // fail the case.
    const std::string big(10 << 20, 'x');
    struct Case {
        const char* what;
        const char* file;
        StoreKind kind;
        std::function<void(const std::string&)> make;
        std::vector<std::string> hosts;
        StoreNote note;
    };
    // Returns a maker that captures its statements by value, so a case can be listed before its
    // path exists.
    const auto sql = [](std::vector<std::string> statements) {
        return [statements](const std::string& path) {
            StoreDb db(path);
            for (const std::string& s : statements)
                db.Exec(s);
        };
    };
    // Generated columns, virtual tables, a table without rowids and a huge CREATE are expected to
    // be Unreadable with no hosts. A huge value between two rows is skipped while the other rows
    // are kept, with Partial. A column named rowid still sorts by host. The 70000 pages of 65536
    // bytes come to about 4.3 GiB and give TooLarge.
    const Case cases[] = {
        {"a column computed on every read", "places.sqlite", StoreKind::FirefoxPlaces,
         sql({"CREATE TABLE moz_places(id INTEGER PRIMARY KEY, visit_count INTEGER, url TEXT AS "
              "(printf('https://h%d.test/%.*c', id, 10000000, 'x')) VIRTUAL)",
              "INSERT INTO moz_places(id, visit_count) VALUES(1, 1), (2, 1), (3, 1)"}),
         {}, StoreNote::Unreadable},
        {"a stored generated column", "Cookies", StoreKind::ChromiumCookies,
         sql({"CREATE TABLE cookies(n INTEGER, host_key TEXT AS ('gen.test') STORED)",
              "INSERT INTO cookies(n) VALUES(1)"}),
         {}, StoreNote::Unreadable},
        {"a computed visit count", "History", StoreKind::ChromiumHistory,
         sql({"CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, typed_count INTEGER, "
              "visit_count AS (length(printf('%.*c', 10000000, 'x'))))",
              "INSERT INTO urls(url, typed_count) VALUES('https://v.test/', 0)"}),
         {}, StoreNote::Unreadable},
        {"a full-text table", "History", StoreKind::ChromiumHistory,
         sql({"CREATE VIRTUAL TABLE urls USING fts5(url, visit_count, typed_count)",
              "INSERT INTO urls VALUES('https://fts.test/', 1, 1)"}),
         {}, StoreNote::Unreadable},
        {"an r-tree", "cookies.sqlite", StoreKind::FirefoxCookies,
         sql({"CREATE VIRTUAL TABLE moz_cookies USING rtree(id, host, x)",
              "INSERT INTO moz_cookies VALUES(1, 2, 3)"}),
         {}, StoreNote::Unreadable},
        {"a table without rowids", "Cookies", StoreKind::ChromiumCookies,
         sql({"CREATE TABLE cookies(host_key TEXT PRIMARY KEY) WITHOUT ROWID",
              "INSERT INTO cookies VALUES('wr.test')"}),
         {}, StoreNote::Unreadable},
        {"a huge value between real ones", "Cookies", StoreKind::ChromiumCookies,
         sql({"CREATE TABLE cookies(host_key TEXT)",
              "INSERT INTO cookies VALUES('a.test'), ('" + big + "'), ('b.test')"}),
         {"a.test", "b.test"}, StoreNote::Partial},
        {"a huge CREATE statement", "Cookies", StoreKind::ChromiumCookies,
         sql({"CREATE TABLE cookies(host_key TEXT /* " + big + " */)",
              "INSERT INTO cookies VALUES('c.test')"}),
         {}, StoreNote::Unreadable},
        {"a column named rowid", "Cookies", StoreKind::ChromiumCookies,
         sql({"CREATE TABLE cookies(rowid TEXT, host_key TEXT)",
              "INSERT INTO cookies VALUES('z', 'r2.test'), ('a', 'r1.test')"}),
         {"r1.test", "r2.test"}, StoreNote::None},
        {"page size 512 with a sparse tail", "Cookies", StoreKind::ChromiumCookies,
         [&](const std::string& path) {
             // The store is made first and stretched afterwards.
             sql({"PRAGMA page_size=512", "CREATE TABLE cookies(host_key TEXT)",
                  "INSERT INTO cookies VALUES('p.test')"})(path);
             // Extends the file to 2 GiB as a sparse hole. Few blocks are allocated, so the copy
             // bound below stays at 1 MiB.
             ASSERT_EQ(truncate(path.c_str(), off_t(2) << 30), 0);
         },
         {"p.test"}, StoreNote::None},
        {"a page count beyond any browser store", "Cookies", StoreKind::ChromiumCookies,
         [&](const std::string& path) {
             sql({"PRAGMA page_size=65536", "CREATE TABLE cookies(host_key TEXT)",
                  "INSERT INTO cookies VALUES('huge.test')"})(path);
             SetHeaderPageCount(path, 70000);
         },
         {}, StoreNote::TooLarge},
        {"a log of garbage beside it", "History", StoreKind::ChromiumHistory,
         [&](const std::string& path) {
             MakeStore(path, Store::ChromiumHistory, {"https://g.test/"});
             // One MiB of patterned bytes, whose first four bytes are replaced by a fixed value,
             // is written as History-wal beside the store. The store's own row must still be read
             // and the note stay None.
             std::string junk(1 << 20, '\0');
             for (std::size_t i = 0; i < junk.size(); ++i)
                 junk[i] = char((i * 2654435761u) >> 13);
             junk.replace(0, 4, "\x37\x7f\x06\x82");
             drive.File("History-wal", junk);
         },
         {"g.test"}, StoreNote::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty drive, so no file or log from one case reaches the next.
        // rootFd is reopened because the old descriptor names the removed folder.
        vxtest::RemoveTree(drive.path());
        ASSERT_EQ(mkdir(drive.path().c_str(), 0700), 0);
        rootFd = OpenFolderByPath(drive.path());
        c.make(drive.path() + c.file);
        struct stat original {};
        ASSERT_EQ(lstat((drive.path() + c.file).c_str(), &original), 0);
        // Resets SQLite's memory high-water mark to current use, so the check below sees only this
        // read.
        sqlite3_memory_highwater(1);
        const Outcome out = ReadStore(Found(c.file, c.kind), std::chrono::milliseconds(4));
        EXPECT_EQ(out.hosts, c.hosts);
        EXPECT_EQ(out.note, c.note);
        // A store counts as passed over exactly when it yields no host.
        EXPECT_EQ(out.passedOver, c.hosts.empty());
        // No value, statement or row of the file is ever held whole, and the copy takes
        // no more room than the store's own data.
        EXPECT_LT(sqlite3_memory_highwater(0), 8 << 20);
        // The copy may grow to 1 MiB or to the original's allocated bytes (st_blocks counts
        // 512-byte units), whichever is larger.
        EXPECT_LE(out.largestCopy, std::max<off_t>(off_t(1) << 20, original.st_blocks * 512));
        EXPECT_FALSE(out.leftBehind);
    }
}

TEST_F(StoreReaderTest, ALogOfAnotherPageSizeIsLeftOut)
{
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://main.test/"});
    // A log written for a store of 1024-byte pages, with a committed row.
    {
        // A separate store with 1024-byte pages supplies the log. The expected result depends on
        // History's pages being of another size.
        StoreDb other(drive.path() + "other");
        other.Exec("PRAGMA page_size=1024");
        other.Exec(vxtest::StoreSchemaSql(Store::ChromiumHistory));
        other.Exec("PRAGMA journal_mode=WAL");
        other.Exec("PRAGMA wal_autocheckpoint=0");
        other.Insert(Store::ChromiumHistory, {"https://foreign.test/"});
        // Only the log file is placed beside History; the other store's main file is not.
        drive.File("History-wal", vxtest::ReadFile(drive.path() + "other-wal"));
    }
    const Outcome out = ReadStore(Found("History", StoreKind::ChromiumHistory));
    EXPECT_EQ(out.hosts, std::vector<std::string>{"main.test"});
    EXPECT_EQ(out.note, StoreNote::None);
}

TEST_F(StoreReaderTest, ALargeLogIsFoldedInSteps)
{
    // The store's rows sit in its log, as while a browser runs: they are read all the same,
    // over many steps, and only the last whole transaction counts.
    const std::string path = drive.path() + "History";
    MakeStore(path, Store::ChromiumHistory, {"https://in-main.test/"});
    StoreDb browser(path);
    browser.Exec("PRAGMA journal_mode=WAL");
    browser.Exec("PRAGMA wal_autocheckpoint=0");
    std::vector<std::string> urls;
    // 20000 URLs over 500 hosts, each with 300 bytes of padding, go in one transaction so the log
    // grows past 4 MiB.
    for (int i = 0; i < 20000; ++i)
        urls.push_back("https://w" + std::to_string(i % 500) + ".test/" + std::string(300, 'q'));
    browser.Exec("BEGIN");
    browser.Insert(Store::ChromiumHistory, urls);
    browser.Exec("COMMIT");
    ASSERT_GT(vxtest::ReadFile(path + "-wal").size(), 4u << 20);
    const Outcome out = ReadStore(Found("History", StoreKind::ChromiumHistory), std::chrono::microseconds(300));
    // The 500 hosts from the log plus in-main.test.
    EXPECT_EQ(out.hosts.size(), 501u);
    EXPECT_EQ(out.note, StoreNote::None);
    EXPECT_GT(out.steps, 10);
}

TEST_F(StoreReaderTest, AReadCutShortResumesWhereItStopped)
{
    std::vector<std::string> urls;
    for (int i = 0; i < 30000; ++i)
        urls.push_back("https://host" + std::to_string(i % 4000) + ".test/" + std::to_string(i));
    MakeStore(drive.path() + "History", Store::ChromiumHistory, urls);
    const FoundStore store = Found("History", StoreKind::ChromiumHistory);
    // A read with 10-second ticks serves as the reference.
    const Outcome whole = ReadStore(store, std::chrono::seconds(10));
    // A zero tick and a zero least step put every deadline in the past, so the read must resume
    // step after step and still match the reference.
    const Outcome cut = ReadStore(store, std::chrono::microseconds(0), true);
    EXPECT_EQ(whole.hosts.size(), 4000u);
    EXPECT_EQ(cut.hosts, whole.hosts);
    EXPECT_EQ(cut.note, StoreNote::None);
    EXPECT_GT(cut.steps, 100);   // cut short again and again
}

TEST_F(StoreReaderTest, OnlyVisitedHistoryRowsCount)
{
    {
        StoreDb db(drive.path() + "places.sqlite");
        db.Exec(vxtest::StoreSchemaSql(Store::FirefoxPlaces));
        // Firefox's default bookmarks have never been visited.
        db.Exec("INSERT INTO moz_places(url, visit_count) VALUES('https://www.mozilla.org/', 0), "
                "('https://support.mozilla.org/', NULL), ('https://visited.test/', 3)");
    }
    {
        StoreDb db(drive.path() + "History");
        db.Exec(vxtest::StoreSchemaSql(Store::ChromiumHistory));
        // typed.test was never visited but was typed once, so it counts; never.test has neither a
        // visit nor a typing.
        db.Exec("INSERT INTO urls(url, visit_count, typed_count) VALUES('https://never.test/', 0, 0), "
                "('https://typed.test/', 0, 1), ('https://seen.test/', 2, 0)");
    }
    // Rows with a visit count of NULL or 0 are left out.
    EXPECT_EQ(Read(Found("places.sqlite", StoreKind::FirefoxPlaces)),
              std::vector<std::string>{"visited.test"});
    EXPECT_EQ(Read(Found("History", StoreKind::ChromiumHistory)),
              (std::vector<std::string>{"seen.test", "typed.test"}));
}

TEST_F(StoreReaderTest, AGrowingStoreEndsReadWholeOrInPart)
{
    const std::string path = drive.path() + "Cookies";
    std::vector<std::string> first;
    for (int i = 0; i < 20000; ++i)
        first.push_back("h" + std::to_string(i) + ".test");
    MakeStore(path, Store::ChromiumCookies, first);
    // The reader is driven by hand here, so the store can change between its steps.
    PrivateTempFolder temp;
    StoreReader reader(temp, rootFd.get(), Found("Cookies", StoreKind::ChromiumCookies));
    StoreDb browser(path);
    int n = 0;
    // During the first 50 steps a second handle adds rows: a new grown host and a repeat of an
    // existing h host (n * 7 stays below 20000). Whatever state the copy caught, every host must
    // be one that was written.
    for (; n < 100000 && !reader.Step(Clock::now() + std::chrono::microseconds(100)); ++n)
        if (n < 50)
            browser.Insert(Store::ChromiumCookies, {"grown" + std::to_string(n) + ".test", "h" + std::to_string(n * 7) + ".test"});
    ASSERT_TRUE(reader.Finished());
    EXPECT_TRUE(reader.Note() == StoreNote::None || reader.Note() == StoreNote::Partial);
    for (const auto& [host, lastVisit] : reader.Hosts())
        EXPECT_TRUE(host.rfind("h", 0) == 0 || host.rfind("grown", 0) == 0) << host;
}

TEST_F(StoreReaderTest, CopiesNeedRoomForThemselvesOnly)
{
    vxtest::ScratchVolume small("size=80m");
    if (!small.mounted())
        GTEST_SKIP() << "mounting a scratch volume needs privileges";
    vxtest::ScopedEnv tmpdir("TMPDIR", small.path());
    // A small store is read with far less than 256 MiB free.
    MakeStore(drive.path() + "History", Store::ChromiumHistory, {"https://a.test/"});
    Outcome out = ReadStore(Found("History", StoreKind::ChromiumHistory));
    EXPECT_EQ(out.hosts, std::vector<std::string>{"a.test"});
    // A store of 30 MB in use does not leave the margin: passed over, with a word why.
    {
        StoreDb db(drive.path() + "Cookies");
        db.Exec("PRAGMA page_size=4096");
        db.Exec(vxtest::StoreSchemaSql(Store::ChromiumCookies));
        db.Insert(Store::ChromiumCookies, {"b.test"});
    }
    // 30 * 256 pages of 4096 bytes is 30 MiB, and the truncate below makes the file exactly that
    // long, so the header and the file size agree.
    SetHeaderPageCount(drive.path() + "Cookies", 30 * 256);
    ASSERT_EQ(truncate((drive.path() + "Cookies").c_str(), 30 << 20), 0);
    out = ReadStore(Found("Cookies", StoreKind::ChromiumCookies));
    EXPECT_TRUE(out.hosts.empty());
    // Passed over for lack of room, and reported as NoSpace rather than TooLarge or Unreadable.
    EXPECT_EQ(out.note, StoreNote::NoSpace);
}

TEST_F(StoreReaderTest, StaleFoldersOfEndedProgramsAreRemoved)
{
    vxtest::TempDir base;
    vxtest::ScopedEnv tmpdir("TMPDIR", base.path());
    // A folder of this running program, one of a process that has ended, one of a
    // process that is some other program, and things that only look alike.
    PrivateTempFolder mine;
    // The child exits at once and is reaped, so its pid names a process that has ended.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string gone = base.Dir("vexilo-web-" + std::to_string(ended) + "-AbC123");
    base.File("vexilo-web-" + std::to_string(ended) + "-AbC123/store", "copy");
    const std::string other = base.Dir("vexilo-web-1-XyZ789");   // init is no Vexilo
    vxtest::TempDir outside;
    const std::string kept = outside.File("keep", "x");
    // A link inside pid 1's folder points to a file outside base.
    ASSERT_EQ(symlink(kept.c_str(), (other + "link").c_str()), 0);
    // Names with no pid, or with a pid followed by other characters, must be left alone.
    base.Dir("vexilo-web-noid");
    base.Dir("vexilo-web-12x-AAAAAA");
    // A link named like a stale folder of the ended pid, pointing outside base.
    ASSERT_EQ(symlink(outside.path().c_str(), (base.path() + "vexilo-web-" + std::to_string(ended) + "-Linked").c_str()), 0);

    // Exactly two folders go: the ended process's folder and pid 1's folder. This process's own
    // folder, the malformed names and the link are kept.
    EXPECT_EQ(PrivateTempFolder::RemoveStale(), 2);
    struct stat st {};
    EXPECT_EQ(lstat(mine.Path().c_str(), &st), 0);
    EXPECT_NE(lstat(gone.c_str(), &st), 0);
    EXPECT_NE(lstat(other.c_str(), &st), 0);
    EXPECT_EQ(vxtest::ReadFile(kept), "x");   // a link inside is removed, never followed
    EXPECT_EQ(lstat((base.path() + "vexilo-web-noid").c_str(), &st), 0);
    EXPECT_EQ(lstat((base.path() + "vexilo-web-12x-AAAAAA").c_str(), &st), 0);
    EXPECT_EQ(lstat((base.path() + "vexilo-web-" + std::to_string(ended) + "-Linked").c_str(), &st), 0);
    EXPECT_EQ(lstat((outside.path() + "keep").c_str(), &st), 0);
}

} // namespace
