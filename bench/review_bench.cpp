// The review window: how fast it opens on 20,000 findings, how long the window's longest
// event takes while thumbnails of 2,000 mixed pictures are made by its vexilo-judge, how
// many thumbnails a second against the same pictures' decodes at thumbnail size plus their
// transfer over a socket pair, in this process (the floor), and the memory they hold. The
// longest tick is printed beside the longest wake-up of a thread that only sleeps, in the
// same run: what the machine itself stalls everyone by.
#include "app/DesktopOpen.h"
#include "app/ReportThumbnails.h"
#include "app/ReviewWindow.h"
#include "bench/bench.h"
#include "detect/Preview.h"
#include "export/Reports.h"
#include "look/JudgeProtocol.h"
#include "look/judge/ViewPictures.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <stdlib.h>
#include <ctime>
#include <dirent.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using vxbench::BenchClock;
using vxbench::MsSince;

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double RssMb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A scratch folder of the benchmark's own, removed at the end.
struct Scratch {
    std::string path;
    Scratch()
    {
        char tmpl[] = "/tmp/vexilo-review-bench-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    void File(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path + name, std::ios::binary) << bytes;
    }
};

vx::Finding Make(const std::string& folder, const std::string& name, std::size_t i)
{
    vx::Finding f;
    f.root = folder;
    f.folder = folder;
    f.name = name;
    f.size = 250000 + i;
    f.sizeText = "245KB";
    f.status = "保留";
    if (i % 3 == 0) {
        f.kind = vx::FindingKind::Look;
        f.lookScore = float(i % 100) / 100.f;
    }
    return f;
}

// The largest peak resident memory of this process's vexilo-judge children, in MB.
double HelperPeakMb()
{
    double peak = 0;
    DIR* d = opendir("/proc");
    if (!d)
        return 0;
    while (dirent* e = readdir(d)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/status");
        std::string name;
        int ppid = 0;
        double hwm = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(5);
            else if (line.rfind("PPid:", 0) == 0)
                ppid = std::atoi(line.c_str() + 5);
            else if (line.rfind("VmHWM:", 0) == 0)
                hwm = std::stod(line.substr(6)) / 1024.0;
        }
        if (ppid == getpid() && name.find("vexilo-judge") != std::string::npos)
            peak = std::max(peak, hwm);
    }
    closedir(d);
    return peak;
}

// The floor of one thumbnail: the file opened as the window opens it, the helper's own
// decode at thumbnail size in this process, the pixels through a socket pair in the
// helper's chunks, and the picture the window keeps.
void FloorThumbnail(const vx::Finding& f, int pair[2])
{
    const vx::UniqueFd fd = vx::OpenListedFile(f);
    if (!fd.ok())
        return;
    const vx::ViewPicture v = vx::MakeViewPicture(fd.get(), vx::kViewThumbnailEdge, -1);
    namespace wire = vx::judgewire;
    wire::PictureMessage m;
    m.bytes = std::uint32_t(v.image.pixels.size());
    const std::size_t first = std::min(wire::kPictureChunk, v.image.pixels.size());
    std::vector<char> head(sizeof m + first);
    std::memcpy(head.data(), &m, sizeof m);
    std::memcpy(head.data() + sizeof m, v.image.pixels.data(), first);
    send(pair[0], head.data(), head.size(), 0);
    static std::vector<char> buf(sizeof m + wire::kPictureChunk + 1);
    recv(pair[1], buf.data(), buf.size(), 0);
    std::vector<std::uint8_t> got(v.image.pixels.size());
    std::memcpy(got.data(), buf.data() + sizeof m, first);
    for (std::size_t at = first; at < got.size(); at += wire::kPictureChunk) {
        const std::size_t n = std::min(wire::kPictureChunk, got.size() - at);
        send(pair[0], v.image.pixels.data() + at, n, 0);
        recv(pair[1], buf.data(), buf.size(), 0);
        std::memcpy(got.data() + at, buf.data(), n);
    }
    if (v.why == vx::NotJudged::None) {
        QImage image(v.image.width, v.image.height, QImage::Format_RGB888);
        for (int y = 0; y < v.image.height; ++y)
            std::memcpy(image.scanLine(y), got.data() + std::size_t(y) * std::size_t(v.image.width) * 3,
                        std::size_t(v.image.width) * 3);
    }
}

struct NoOpener : vx::DesktopOpener {
    bool Open(const std::string&) override { return true; }
    bool ShowInFolder(const std::string&) override { return true; }
};

void OpenTwentyThousand()
{
    vx::FindingLog log;
    log.Clear();
    for (std::size_t i = 0; i < 20000; ++i)
        log.Add(Make("/nonexistent/vexilo-bench/", "写真_" + std::to_string(i) + ".jpg", i));
    vxtest::ScriptedDialogs dialogs;
    NoOpener opener;
    std::vector<double> rounds;
    for (int round = 0; round < 3; ++round) {
        const auto start = BenchClock::now();
        vx::ReviewWindow w(log, dialogs, opener, [] { return std::string("/tmp/Vexilo/"); });
        w.OpenAt(std::nullopt);
        w.tiles->viewport()->repaint();   // the first tiles drawn
        QCoreApplication::processEvents();
        rounds.push_back(MsSince(start));
    }
    vxbench::Print("review_open_ms_20000", vxbench::Median(rounds));
}

void Thumbnails()
{
    Scratch dir;
    // Mixed pictures: photographs, small bitmaps, graphics in another format, broken files.
    const std::string photo = vxtest::EncodeJpeg(vxtest::TexturedPicture(1280, 960));
    const std::string bitmap = vxtest::EncodeWithQt(vxtest::TexturedPicture(320, 240), "BMP");
    const std::string png = vxtest::EncodeWithQt(vxtest::TexturedPicture(320, 240), "PNG");
    vx::FindingLog log;
    log.Clear();
    std::vector<std::size_t> decodable;
    for (std::size_t i = 0; i < 2000; ++i) {
        std::string name;
        switch (i % 10) {
        case 0: name = "p" + std::to_string(i) + ".png"; dir.File(name, png); decodable.push_back(i); break;
        case 1: name = "b" + std::to_string(i) + ".bmp"; dir.File(name, bitmap); decodable.push_back(i); break;
        case 2: name = "x" + std::to_string(i) + ".jpg"; dir.File(name, "broken"); break;
        default: name = "j" + std::to_string(i) + ".jpg"; dir.File(name, photo); decodable.push_back(i); break;
        }
        log.Add(Make(dir.path, name, i));
    }

    // The floor: the same decodes and transfers, one after another, with nothing else.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    const auto floorStart = BenchClock::now();
    for (std::size_t i = 0; i < log.Items().size(); ++i)
        FloorThumbnail(log.Items()[i], pair);
    const double floorMs = MsSince(floorStart);
    close(pair[0]);
    close(pair[1]);
    malloc_trim(0);
    const double idleMb = RssMb();

    vxtest::ScriptedDialogs dialogs;
    NoOpener opener;
    vx::ReviewWindow w(log, dialogs, opener, [] { return std::string("/tmp/Vexilo/"); });
    w.OpenAt(std::nullopt);
    if (!QTest::qWaitForWindowExposed(&w))
        std::fprintf(stderr, "review: the window was not shown\n");
    // The tiles are asked for as a person scrolls: a screenful at a time, as the last is made.
    double longest = 0;
    double longestCpu = 0;   // the window thread's own processor time in that gap
    auto last = BenchClock::now();
    double lastCpu = ThreadCpuMs();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = MsSince(last);
        const double cpu = ThreadCpuMs();
        if (gap > longest) {
            longest = gap;
            longestCpu = cpu - lastCpu;
        }
        last = BenchClock::now();
        lastCpu = cpu;
    });
    const auto start = BenchClock::now();
    tick.start();
    last = BenchClock::now();
    std::size_t next = 0;
    const std::size_t total = log.Items().size();
    // The floor of any tick: a thread that only sleeps a millisecond at a time, in the same
    // run, wakes this late at worst (a machine shared with others stalls everyone).
    std::atomic<bool> ticking{true};
    double machineLongest = 0;
    std::thread sleeper([&] {
        auto was = BenchClock::now();
        while (ticking) {
            usleep(1000);
            machineLongest = std::max(machineLongest, MsSince(was));
            was = BenchClock::now();
        }
    });
    // The window's own event loop runs, as in the program; a person scrolling is a timer.
    QEventLoop loop;
    QTimer scroll;
    scroll.setInterval(5);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        if (w.PicturesPending() < 40 && next < total) {
            for (std::size_t k = 0; k < 40 && next < total; ++k, ++next)
                w.TileAt(int(next));
        }
        if (next >= total && w.PicturesPending() == 0)
            loop.quit();
    });
    scroll.start();
    loop.exec();
    scroll.stop();
    tick.stop();
    ticking = false;
    sleeper.join();
    const double ms = MsSince(start);
    vxbench::Print("review_thumbnails_per_s", total / (ms / 1000.0));
    vxbench::Print("review_thumbnails_floor_per_s", total / (floorMs / 1000.0));
    vxbench::Print("review_longest_tick_ms", longest);
    vxbench::Print("review_longest_tick_cpu_ms", longestCpu);
    vxbench::Print("review_machine_longest_gap_ms", machineLongest);
    vxbench::Print("review_memory_mb", RssMb() - idleMb);
    vxbench::Print("review_thumbnails_cached", double(w.ThumbnailsCached()));
    vxbench::Print("review_helper_peak_rss_mb", HelperPeakMb());
}

const vxbench::Register kReview("review", [] {
    OpenTwentyThousand();
    Thumbnails();
});

} // namespace
