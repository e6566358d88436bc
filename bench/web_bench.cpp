// Browser stores: how fast a History store is read and judged, and how long the longest
// timer tick is while the window reads it.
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
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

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
    for (const std::string& host : reader.Hosts())
        found += vx::IsTargetHost(vx::tmUnknownWeb, host);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reader.Rows() != std::uint64_t(kUrls) || reader.Hosts().size() != std::size_t(kHosts) ||
        found != std::size_t(kHosts))
        std::fprintf(stderr, "web: read %llu rows, %zu hosts, %zu judged unknown\n",
                     (unsigned long long)reader.Rows(), reader.Hosts().size(), found);
    vxbench::Print("web_urls_per_s", double(kUrls) / seconds);
}

// The same store read by a scan in the shown window, every display live: the unknown-web
// target lists every host, the adult target judges them all and lists none.
void MeasureTicks(const std::string& root, int target, const char* longestName,
                  const char* cpuName)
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

    // The window's own tick, timed from outside.
    QObject::disconnect(form.Timer1, nullptr, &form, nullptr);
    QEventLoop loop;
    long ticks = 0;
    qint64 longest = 0;
    double longestCpu = 0;   // the tick's own processor time: what other processes cannot add
    QElapsedTimer tick;
    QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &loop, [&] {
        tick.start();
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        form.Timer1Timer();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        const double cpuMs = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
        longest = std::max(longest, tick.nsecsElapsed());
        longestCpu = std::max(longestCpu, cpuMs);
        ++ticks;
        if (!form.Timer1->isEnabled())
            loop.quit();
    });
    QElapsedTimer all;
    all.start();
    form.btnStartClick();
    loop.exec();
    const double seconds = double(all.nsecsElapsed()) / 1e9;
    if (target == vx::tmUnknownWeb && vx::ScanState.foundCount != std::uint32_t(kHosts))
        std::fprintf(stderr, "web: %u findings in the window\n", vx::ScanState.foundCount);
    vxbench::Print(longestName, double(longest) / 1e6);
    vxbench::Print(cpuName, longestCpu);
    if (target == vx::tmUnknownWeb) {
        vxbench::Print("web_window_ticks", double(ticks));
        vxbench::Print("web_window_seconds", seconds);
    }
}

void RunWeb()
{
    const std::string root = MakeDrive();
    MeasureThroughput(root);
    MeasureTicks(root, vx::tmUnknownWeb, "web_longest_tick_ms", "web_longest_tick_cpu_ms");
    MeasureTicks(root, vx::tmAdultSites, "web_longest_tick_adult_ms",
                 "web_longest_tick_adult_cpu_ms");
    std::filesystem::remove_all(root);
}

const vxbench::Register kWeb("web", RunWeb);

} // namespace
