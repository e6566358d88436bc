// Scans in the window that judge every picture or film by its look through the real
// judging process: how many pictures a second such a scan gets through, and the longest
// tick the window spends meanwhile (the window must stay live). Part of "look".
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/RadioGroup.h"
#include "app/LineList.h"
#include "app/ScanTimer.h"
#include "bench/WalkTree.h"
#include "bench/bench.h"
#include "look/LookJudgeClient.h"
#include "look/LookJudgeGroup.h"
#include "look/LookJudgePool.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"
#include "tests/support/look/FilmWriter.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sched.h>
#include <time.h>


namespace {

// A picture with some structure for the model to look at: gradients, shapes and noise.
QImage MakePicture(int width, int height, std::mt19937& rng)
{
    QImage image(width, height, QImage::Format_RGB888);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor::fromHsv(int(rng() % 360), 120, 220));
    g.setColorAt(1, QColor::fromHsv(int(rng() % 360), 200, 90));
    QPainter p(&image);
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(int(rng() % 360), int(rng() % 256), int(rng() % 256)));
        p.drawEllipse(int(rng() % unsigned(width)), int(rng() % unsigned(height)),
                      width / 4 + 1, height / 5 + 1);
    }
    p.end();
    for (int i = 0; i < width * height / 50; ++i)
        image.setPixel(int(rng() % unsigned(width)), int(rng() % unsigned(height)), rng());
    return image;
}

// 200 pictures: photos of many sizes as JPEG (one of 24 megapixels), screenshots as PNG,
// drawings as GIF and BMP.
std::string MakePictureFolder()
{
    std::string tmpl = (qEnvironmentVariableIsEmpty("TMPDIR") ? std::string("/tmp")
                                                              : qEnvironmentVariable("TMPDIR").toStdString()) +
                       "/vexilo-bench-look-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    const std::string root = tmpl + "/";
    std::mt19937 rng(7);
    struct Kind {
        const char* format;
        const char* ext;
        int count, width, height;
    };
    const Kind kinds[] = {
        {"JPEG", ".jpg", 1, 6000, 4000},  {"JPEG", ".jpg", 9, 4000, 3000},
        {"JPEG", ".jpg", 60, 1920, 1080}, {"JPEG", ".jpg", 60, 640, 480},
        {"PNG", ".png", 30, 1280, 800},   {"GIF", ".gif", 20, 400, 300},
        {"BMP", ".bmp", 20, 800, 600},
    };
    int n = 0;
    for (const Kind& k : kinds) {
        const QImage picture = MakePicture(k.width, k.height, rng);
        for (int i = 0; i < k.count; ++i, ++n) {
            // Each file differs a little, so no cache can answer for another.
            QImage copy = picture;
            copy.setPixel(i % k.width, 0, rng());
            const std::string path = root + "picture" + std::to_string(n) + k.ext;
            copy.save(QString::fromStdString(path), k.format, 85);
        }
    }
    return root;
}

// 20 copies of a 10-minute 720p H.264 film (a key frame every 10 s).
std::string MakeFilmFolder()
{
    std::string tmpl = "/tmp/vexilo-bench-films-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    const std::string root = tmpl + "/";
    const std::string first = root + "film0.mp4";
    vxtest::FilmSpec spec;
    spec.codec = "libx264";
    spec.width = 1280;
    spec.height = 720;
    spec.fps = 2;
    spec.frames = 1200;
    spec.gop = 20;
    spec.textured = true;
    spec.options = {{"preset", "ultrafast"}};
    std::string why;
    if (!vxtest::WriteFilm(first, spec, &why)) {
        std::fprintf(stderr, "look: no film: %s\n", why.c_str());
        std::filesystem::remove_all(root);
        return {};
    }
    for (int i = 1; i < 20; ++i)
        std::filesystem::copy_file(first, root + "film" + std::to_string(i) + ".mp4");
    return root;
}

struct TickRun {
    long ticks = 0;
    double seconds = 0;
    double longestMs = 0;
    double longestCpuMs = 0;   // the tick's own processor time, which other processes cannot add to
    std::string longestAt;     // the file walked last when the longest tick ran
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The processor time a process has used, in ms, from /proc; 0 when it is gone.
double ProcessCpuMsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(text.c_str() + paren + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return 0;
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Peak resident and proportional memory of each worker's helper, in MB, sampled while a
// scan runs (the helpers end with it); its private memory (what it holds that no other
// process shares: with forked workers, what a further worker costs); the processor time of
// each helper process seen.
struct HelperMemory {
    std::vector<double> peakRssMb, pssMb, privateMb;
    std::map<pid_t, double> cpuMs;
    void Sample(const vx::LookJudgePool& pool)
    {
        peakRssMb.resize(std::size_t(pool.Workers()));
        pssMb.resize(std::size_t(pool.Workers()));
        privateMb.resize(std::size_t(pool.Workers()));
        for (int i = 0; i < pool.Workers(); ++i) {
            const auto* client = dynamic_cast<const vx::LookJudgeClient*>(pool.Worker(i));
            if (!client || client->HelperPid() <= 0)
                continue;
            const std::string proc = "/proc/" + std::to_string(client->HelperPid());
            std::ifstream status(proc + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peakRssMb[std::size_t(i)] = std::max(peakRssMb[std::size_t(i)], std::stod(line.substr(6)) / 1024);
            std::ifstream rollup(proc + "/smaps_rollup");
            double own = 0;
            for (std::string line; std::getline(rollup, line);) {
                if (line.rfind("Pss:", 0) == 0)
                    pssMb[std::size_t(i)] = std::max(pssMb[std::size_t(i)], std::stod(line.substr(4)) / 1024);
                if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
                    own += std::stod(line.substr(14)) / 1024;
            }
            privateMb[std::size_t(i)] = std::max(privateMb[std::size_t(i)], own);
            double& cpu = cpuMs[client->HelperPid()];
            cpu = std::max(cpu, ProcessCpuMsOf(client->HelperPid()));
        }
    }
    double CpuMs() const
    {
        double sum = 0;
        for (const auto& [pid, ms] : cpuMs)
            sum += ms;
        return sum;
    }
};

// One whole scan of `root` in the window with the target's look box checked, each tick
// timed as the timer runs it.
TickRun TimedScan(vx::TForm1& form, int target, const std::string& root, bool look = true,
                  const std::function<void()>& sample = {})
{
    form.rg1->setItemIndex(target);
    form.chb1->setChecked(target == vx::tmImage);
    form.cbTarget->setChecked(true);
    form.edt_AddressSet->setText(QString::fromStdString(root));
    form.cbImgLook->setChecked(look && target == vx::tmImage);
    form.cbMovLook->setChecked(look && target == vx::tmVideo);

    TickRun run;
    QEventLoop loop;
    QObject::disconnect(form.Timer1, nullptr, &form, nullptr);
    const auto tick = QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &loop, [&] {
        QElapsedTimer t;
        const double cpu = ThreadCpuMs();
        t.start();
        form.Timer1Timer();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        run.longestCpuMs = std::max(run.longestCpuMs, ThreadCpuMs() - cpu);
        if (ms > run.longestMs) {
            run.longestMs = ms;
            const std::size_t n = form.Memo3->lineCount();
            run.longestAt = n ? form.Memo3->line(n - 1) : std::string();
        }
        ++run.ticks;
        if (sample && run.ticks % 50 == 0)
            sample();
        if (!form.Timer1->isEnabled())
            loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    form.btnStartClick();
    if (form.Timer1->isEnabled())
        loop.exec();
    run.seconds = double(elapsed.nsecsElapsed()) / 1e9;
    QObject::disconnect(tick);
    QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &form, &vx::TForm1::Timer1Timer);
    if (form.pStop->caption() != QStringLiteral("完了"))
        std::fprintf(stderr, "look: the scan did not complete\n");
    return run;
}

// Holds this thread, and every process or thread it starts meanwhile, to its first
// processor until released.
struct OneProcessor {
    cpu_set_t every;
    bool held = false;
    OneProcessor()
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        if (::sched_getaffinity(0, sizeof every, &every) == 0) {
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &every)) {
                    CPU_SET(c, &one);
                    break;
                }
            held = ::sched_setaffinity(0, sizeof one, &one) == 0;
        }
        if (!held)
            std::fprintf(stderr, "look: the one-worker run could not be held to one processor\n");
    }
    void Release()
    {
        if (held)
            ::sched_setaffinity(0, sizeof every, &every);
        held = false;
    }
    ~OneProcessor() { Release(); }
};

void RunLookWindow()
{
    vx::LookJudgePool one(vx::LookJudgeFactory(1), 1);
    vx::LookJudgePool all(vx::LookJudgeFactory(vx::DefaultLookWorkers()), vx::DefaultLookWorkers());
    vx::DriveMap drives;
    vxbench::NoDialogs dialogs;
    vx::SystemClock clock;
    vx::TForm1 form(drives, dialogs, clock);
    form.SetLookJudge(&one);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "look: window not exposed\n");
    // The one-worker run is held to one processor, its helper and the window alike, so that
    // the quotient says what the other processors add: left free, a lone helper's model
    // spreads each inference over every processor by itself. The helper inherits the mask.
    OneProcessor held;
    std::string why;
    if (!one.Prepare(&why)) {
        std::fprintf(stderr, "look: the judge cannot start: %s\n", why.c_str());
        return;
    }

    const std::string pictures = MakePictureFolder();
    if (pictures.empty()) {
        std::fprintf(stderr, "look: no picture folder\n");
        return;
    }
    const auto notJudged = [&form] {
        int n = 0;
        for (std::size_t i = 0; i < form.Memo1->lineCount(); ++i)
            n += form.Memo1->line(i).find("判定できず") != std::string::npos;
        return n;
    };
    TimedScan(form, vx::tmImage, pictures);   // warms the file cache
    // One worker, then every worker, on the same folder in the same run.
    HelperMemory memoryOne, memoryAll;
    double windowCpu = ProcessCpuMs();
    const TickRun p1 = TimedScan(form, vx::tmImage, pictures, true, [&] { memoryOne.Sample(one); });
    const double windowCpuOne = ProcessCpuMs() - windowCpu;
    const int notJudgedOne = notJudged();
    held.Release();
    form.SetLookJudge(&all);
    windowCpu = ProcessCpuMs();
    const TickRun p = TimedScan(form, vx::tmImage, pictures, true, [&] { memoryAll.Sample(all); });
    const double windowCpuAll = ProcessCpuMs() - windowCpu;
    const double perSecondOne = 200.0 / p1.seconds, perSecondAll = 200.0 / p.seconds;
    vxbench::Print("look_workers", all.Workers());
    vxbench::Print("look_pictures_per_s_1", perSecondOne);
    vxbench::Print("look_pictures_per_s_all", perSecondAll);
    vxbench::Print("look_parallel_speedup", perSecondAll / perSecondOne);
    vxbench::Print("look_pictures_per_s", perSecondAll);
    vxbench::Print("look_longest_tick_ms", std::max(p.longestMs, p1.longestMs));
    vxbench::Print("look_longest_tick_cpu_ms", std::max(p.longestCpuMs, p1.longestCpuMs));
    vxbench::Print("look_picture_not_judged", std::max(notJudgedOne, notJudged()));
    std::fprintf(stderr, "look: longest picture tick at %s\n", p.longestAt.c_str());
    double further = 0, furtherPss = 0;
    for (std::size_t i = 1; i < memoryAll.peakRssMb.size(); ++i) {
        further = std::max(further, memoryAll.peakRssMb[i]);
        furtherPss = std::max(furtherPss, memoryAll.pssMb[i]);
    }
    if (!memoryOne.peakRssMb.empty())
        vxbench::Print("look_helper_peak_rss_mb_first", memoryOne.peakRssMb[0]);
    vxbench::Print("look_helper_peak_rss_mb_further", further);
    vxbench::Print("look_helper_pss_mb_further", furtherPss);
    double furtherPrivate = 0;
    for (std::size_t i = 1; i < memoryAll.privateMb.size(); ++i)
        furtherPrivate = std::max(furtherPrivate, memoryAll.privateMb[i]);
    vxbench::Print("look_helper_private_mb_further", furtherPrivate);
    // Where the processor time of a picture goes: the window (walk, list, polling the
    // workers) and the helpers (sampled every 50 ticks, so a little short).
    vxbench::Print("look_window_cpu_ms_per_picture_1", windowCpuOne / 200);
    vxbench::Print("look_window_cpu_ms_per_picture_all", windowCpuAll / 200);
    vxbench::Print("look_helper_cpu_ms_per_picture_1", memoryOne.CpuMs() / 200);
    vxbench::Print("look_helper_cpu_ms_per_picture_all", memoryAll.CpuMs() / 200);
    // The same folder scanned as designed, right after: what the machine's load alone
    // gives the longest tick.
    const TickRun d = TimedScan(form, vx::tmImage, pictures, false);
    vxbench::Print("look_longest_tick_unchecked_ms", d.longestMs);
    vxbench::Print("look_longest_tick_unchecked_cpu_ms", d.longestCpuMs);
    vxbench::Print("look_picture_errors", double(vx::ScanState.errorImageCount));
    std::filesystem::remove_all(pictures);

    const std::string films = MakeFilmFolder();
    if (films.empty()) {
        std::fprintf(stderr, "look: film figure skipped\n");
    } else {
        const TickRun f = TimedScan(form, vx::tmVideo, films);
        vxbench::Print("look_film_longest_tick_ms", f.longestMs);
        vxbench::Print("look_film_longest_tick_cpu_ms", f.longestCpuMs);
        vxbench::Print("look_films_per_s", 20.0 / f.seconds);
        vxbench::Print("look_film_errors", double(vx::ScanState.errorImageCount));
        vxbench::Print("look_film_not_judged", notJudged());
        std::filesystem::remove_all(films);
    }
    one.Shutdown();
    all.Shutdown();
}

const vxbench::Register kLookWindow("look", RunLookWindow);

} // namespace
