// Browser stores: how fast a History store is read and judged, how long the longest timer
// tick is while the window reads it, and the same for hostile stores (with the memory they
// make the program take) and for a drive with many thousands of profile folders.
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "bench/bench.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"
#include "webtrace/Hosts.h"
#include "webtrace/StoreReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <malloc.h>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int kUrls = 200000;
constexpr int kHosts = 20000;

class NoDialogs : public vx::DialogService {
public:
    vx::MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        return r.buttons == vx::MsgButtons::Ok ? vx::MsgAnswer::Ok : vx::MsgAnswer::No;
    }
};

void Exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A drive root holding one Chrome profile whose History has kUrls URLs over kHosts hosts.
std::string MakeDrive()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-web-bench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string root = tmpl + "/";
    const std::string profile = root + "home/taro/.config/google-chrome/Default/";
    std::filesystem::create_directories(profile);
    sqlite3* db = nullptr;
    if (sqlite3_open((profile + "History").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the store");
    Exec(db, "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title "
             "LONGVARCHAR, visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER "
             "DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL DEFAULT 0, hidden INTEGER "
             "DEFAULT 0 NOT NULL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO urls(url, title, last_visit_time, visit_count) VALUES(?1, ?2, ?3, 1)",
                       -1, &st, nullptr);
    for (int i = 0; i < kUrls; ++i) {
        const int h = (i * 7919) % kHosts;
        const std::string url = "https://www.site" + std::to_string(h) + ".example" +
                                std::to_string(h % 7) + ".test/articles/" + std::to_string(i) +
                                "/index.html?ref=feed&utm_source=" + std::to_string(i % 97);
        sqlite3_bind_text(st, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "A page title of ordinary length", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, 13300000000000000LL + i);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    return root;
}

// Read and judged without the window: copy, read in 6 ms steps, judge every host.
void MeasureThroughput(const std::string& root)
{
    using Clock = std::chrono::steady_clock;
    vx::UniqueFd rootFd = vx::OpenFolderByPath(root);
    const std::string relative = "home/taro/.config/google-chrome/Default/History";
    struct stat st {};
    lstat((root + relative).c_str(), &st);
    const vx::FoundStore store{relative, vx::StoreKind::ChromiumHistory, vx::IdentityOf(st)};

    const auto start = Clock::now();
    vx::PrivateTempFolder temp;
    vx::StoreReader reader(temp, rootFd.get(), store);
    while (!reader.Step(Clock::now() + std::chrono::milliseconds(6))) {
    }
    std::size_t found = 0;
    for (const auto& [host, lastVisit] : reader.Hosts())
        found += vx::IsTargetHost(vx::tmUnknownWeb, host);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reader.Rows() != std::uint64_t(kUrls) || reader.Hosts().size() != std::size_t(kHosts) ||
        found != std::size_t(kHosts))
        std::fprintf(stderr, "web: read %llu rows, %zu hosts, %zu judged unknown\n",
                     (unsigned long long)reader.Rows(), reader.Hosts().size(), found);
    vxbench::Print("web_urls_per_s", double(kUrls) / seconds);
}

struct WindowRun {
    double longestMs = 0;
    double longestCpuMs = 0;
    long ticks = 0;
    double seconds = 0;
};

// A web-site scan of drive C: in the shown window, every display live, each tick of the
// window's own timer timed from outside.
WindowRun ScanInWindow(const std::string& root, int target)
{
    vx::DriveMap drives;
    drives.Set('C', root);
    NoDialogs dialogs;
    vx::SystemClock clock;
    vx::TForm1 form(drives, dialogs, clock);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "web: window not exposed\n");
    form.rg1->setItemIndex(target);
    form.rg2->setItemIndex(vx::faNone);
    form.cb1->setCurrentIndex(2);
    form.cbWebBrowsers->setChecked(true);

    QObject::disconnect(form.Timer1, nullptr, &form, nullptr);
    QEventLoop loop;
    WindowRun run;
    qint64 longest = 0;
    QElapsedTimer tick;
    QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &loop, [&] {
        tick.start();
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        form.Timer1Timer();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        const double cpuMs = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
        longest = std::max(longest, tick.nsecsElapsed());
        // The tick's own processor time: what other processes cannot add.
        run.longestCpuMs = std::max(run.longestCpuMs, cpuMs);
        ++run.ticks;
        if (!form.Timer1->isEnabled())
            loop.quit();
    });
    QElapsedTimer all;
    all.start();
    form.btnStartClick();
    loop.exec();
    run.seconds = double(all.nsecsElapsed()) / 1e9;
    run.longestMs = double(longest) / 1e6;
    return run;
}

// The same store read by a scan in the shown window: the unknown-web target lists every
// host, the adult target judges them all and lists none.
void MeasureTicks(const std::string& root, int target, const char* longestName,
                  const char* cpuName)
{
    const WindowRun run = ScanInWindow(root, target);
    if (target == vx::tmUnknownWeb && vx::ScanState.foundCount != std::uint32_t(kHosts))
        std::fprintf(stderr, "web: %u findings in the window\n", vx::ScanState.foundCount);
    vxbench::Print(longestName, run.longestMs);
    vxbench::Print(cpuName, run.longestCpuMs);
    if (target == vx::tmUnknownWeb) {
        vxbench::Print("web_window_ticks", double(run.ticks));
        vxbench::Print("web_window_seconds", run.seconds);
    }
}

std::string NewDrive()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-web-bench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl + "/";
}

void MakeDb(const std::string& path, const std::vector<std::string>& statements)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the store");
    for (const std::string& s : statements)
        Exec(db, s.c_str());
    sqlite3_close(db);
}

double StatusMb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

// One profile per hostile store beside a real one: a computed column with 10 MB values, a
// full-text table, rows of 10 MB values, a 10 MB CREATE statement, page size 512 with a
// 2 GB sparse tail, a store whose rows sit in a 64 MB log, and a log of another store.
std::string MakeHostileDrive()
{
    const std::string root = NewDrive();
    const auto profile = [&](const char* user) {
        return root + "home/" + user + "/.config/chromium/Default/";
    };
    const std::string big(10 << 20, 'x');
    const char* cookies = "CREATE TABLE cookies(host_key TEXT)";
    MakeDb(root + "home/a/.mozilla/firefox/p.default/places.sqlite",
           {"CREATE TABLE moz_places(id INTEGER PRIMARY KEY, visit_count INTEGER, url TEXT AS "
            "(printf('https://h%d.test/%.*c', id, 10000000, 'x')) VIRTUAL)",
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "INSERT INTO moz_places(id, visit_count) SELECT i, 1 FROM n"});
    MakeDb(profile("b") + "History", {"CREATE VIRTUAL TABLE urls USING fts5(url, visit_count, typed_count)",
                                      "INSERT INTO urls VALUES('https://fts.test/', 1, 1)"});
    MakeDb(profile("c") + "Cookies", {cookies, "BEGIN",
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                      "WHERE i < 30) INSERT INTO cookies SELECT printf('%d%.*c', i, "
                                      "10000000, 'x') FROM n",
                                      "INSERT INTO cookies VALUES('porn-c.test')", "COMMIT"});
    MakeDb(profile("d") + "Cookies", {"CREATE TABLE cookies(host_key TEXT /* " + big + " */)",
                                      "INSERT INTO cookies VALUES('porn-d.test')"});
    MakeDb(profile("e") + "Cookies", {"PRAGMA page_size=512", cookies,
                                      "INSERT INTO cookies VALUES('porn-e.test')"});
    std::filesystem::resize_file(profile("e") + "Cookies", std::uintmax_t(2) << 30);
    {
        // A store whose rows all sit in its 64 MB log, as while a browser runs: the store
        // as it was before, the log as it is after.
        const std::string path = profile("f") + "History";
        MakeDb(path, {"CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, visit_count INTEGER, "
                      "typed_count INTEGER)",
                      "PRAGMA journal_mode=WAL"});
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        Exec(db, "PRAGMA wal_autocheckpoint=0");
        std::filesystem::copy_file(path, root + "main-copy");
        Exec(db, "BEGIN");
        Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                 "INSERT INTO urls(url, visit_count, typed_count) SELECT printf('https://w%d.test/%.*c', "
                 "i % 5000, 250, 'q'), 1, 0 FROM n");
        Exec(db, "COMMIT");
        std::filesystem::copy_file(path + "-wal", root + "wal-copy");
        sqlite3_close(db);
        std::filesystem::remove(path);
        std::filesystem::rename(root + "main-copy", path);
        std::filesystem::copy_file(root + "wal-copy", path + "-wal");
        // The same log beside a store it does not belong to.
        MakeDb(profile("g") + "Cookies", {cookies, "INSERT INTO cookies VALUES('porn-g.test')"});
        std::filesystem::rename(root + "wal-copy", profile("g") + "Cookies-wal");
    }
    MakeDb(profile("z") + "Cookies", {cookies, "INSERT INTO cookies VALUES('porn-real.test')"});
    return root;
}

void MeasureHostile()
{
    const std::string root = MakeHostileDrive();
    // Making the drive took memory the allocator still holds: given back, so the idle
    // program is measured as it is, and the peak starts from here.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double idle = StatusMb("VmRSS:");
    const WindowRun run = ScanInWindow(root, vx::tmAdultSites);
    vxbench::Print("web_hostile_longest_tick_ms", run.longestMs);
    vxbench::Print("web_hostile_longest_tick_cpu_ms", run.longestCpuMs);
    vxbench::Print("web_hostile_peak_mb", StatusMb("VmHWM:") - idle);
    vxbench::Print("web_hostile_seconds", run.seconds);
    std::filesystem::remove_all(root);
}

void MeasureDiscovery()
{
    const std::string root = NewDrive();
    for (int i = 0; i < 15000; ++i) {
        std::filesystem::create_directories(root + "home/u" + std::to_string(i));
        std::filesystem::create_directories(root + "Users/w" + std::to_string(i) + "/AppData");
    }
    MakeDb(root + "home/u7/.config/chromium/Default/Cookies",
           {"CREATE TABLE cookies(host_key TEXT)", "INSERT INTO cookies VALUES('porn.test')"});
    const WindowRun run = ScanInWindow(root, vx::tmAdultSites);
    if (vx::ScanState.foundCount != 1)
        std::fprintf(stderr, "web: %u findings among the profile folders\n", vx::ScanState.foundCount);
    vxbench::Print("web_discovery_longest_tick_ms", run.longestMs);
    vxbench::Print("web_discovery_longest_tick_cpu_ms", run.longestCpuMs);
    vxbench::Print("web_discovery_seconds", run.seconds);
    std::filesystem::remove_all(root);
}

void RunWeb()
{
    const std::string root = MakeDrive();
    MeasureThroughput(root);
    MeasureTicks(root, vx::tmUnknownWeb, "web_longest_tick_ms", "web_longest_tick_cpu_ms");
    MeasureTicks(root, vx::tmAdultSites, "web_longest_tick_adult_ms",
                 "web_longest_tick_adult_cpu_ms");
    std::filesystem::remove_all(root);
    MeasureHostile();
    MeasureDiscovery();
}

const vxbench::Register kWeb("web", RunWeb);

} // namespace
