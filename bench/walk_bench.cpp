// A whole scan through the real main window, shown, with every display live: how close the
// walk comes to one timer period per tick, beside an empty 1 ms timer measured in the same
// run (the floor). With a display at hand (DISPLAY set), the same is measured again under
// the xcb platform in a child process, since one process holds one platform.
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/ScanTimer.h"
#include "bench/WalkTree.h"
#include "bench/bench.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>
#include <string>

namespace {

// "_xcb" under a real display, nothing offscreen.
std::string Suffix()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb") ? "_xcb" : "";
}

// Seconds per 1 ms tick of a timer that does nothing, as the scan's timer runs.
double TimerFloorRatio(long ticks)
{
    vx::ScanTimer timer;
    long seen = 0;
    QEventLoop loop;
    QObject::connect(&timer, &vx::ScanTimer::timeout, &loop, [&] {
        timer.setEnabled(false);
        if (++seen >= ticks) {
            loop.quit();
            return;
        }
        timer.setEnabled(true);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    timer.setEnabled(true);
    loop.exec();
    return double(elapsed.nsecsElapsed()) / 1e9 / (double(seen) * 0.001);
}

struct Round {
    double entries = 0, ticks = 0, seconds = 0, floor = 0, ratio = 0, cpuMsPerTick = 0;
};

// One whole scan of `root` in the real window, then the empty timer for as many ticks.
Round RunRound(const std::string& root)
{
    Round r;
    vx::DriveMap drives;
    vxbench::NoDialogs dialogs;
    vx::SystemClock clock;
    vx::TForm1 form(drives, dialogs, clock);
    vxbench::PrepareImageScan(form, root, "walk");
    const vxbench::ScanRun run = vxbench::RunScan(form, "walk");

    r.entries = vx::ScanState.accessCount;
    r.ticks = double(run.ticks);
    r.seconds = run.seconds;
    r.ratio = r.seconds / (r.ticks * 0.001);
    r.cpuMsPerTick = run.cpuSeconds * 1000.0 / r.ticks;
    r.floor = TimerFloorRatio(run.ticks);
    return r;
}

using vxbench::Median;

void PrintRounds(const std::vector<Round>& rounds, const std::string& suffix)
{
    auto print = [&](const char* name, double Round::*field) {
        std::vector<double> v;
        for (const Round& r : rounds)
            v.push_back(r.*field);
        vxbench::Print((name + suffix).c_str(), Median(v));
    };
    print("walk_entries", &Round::entries);
    print("walk_ticks", &Round::ticks);
    print("walk_seconds", &Round::seconds);
    print("timer_floor_ratio", &Round::floor);
    print("walk_design_ratio", &Round::ratio);
    // What a tick costs the processor, waits left out: above 1 ms no timer can keep up.
    print("walk_cpu_ms_per_tick", &Round::cpuMsPerTick);
    std::vector<double> over;
    for (const Round& r : rounds)
        over.push_back(r.ratio / r.floor);
    vxbench::Print(("walk_over_floor" + suffix).c_str(), Median(over));
}

// One round under xcb in a child process (one process holds one platform).
bool RunRoundUnderXcb(const std::string& root, Round& out)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VEXILO_WALK_TREE"), QString::fromStdString(root));
    env.insert(QStringLiteral("VEXILO_WALK_ROUNDS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("walk")});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return false;
    std::map<std::string, double> values;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            values[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toDouble();
    }
    out.entries = values["walk_entries_xcb"];
    out.ticks = values["walk_ticks_xcb"];
    out.seconds = values["walk_seconds_xcb"];
    out.floor = values["timer_floor_ratio_xcb"];
    out.ratio = values["walk_design_ratio_xcb"];
    out.cpuMsPerTick = values["walk_cpu_ms_per_tick_xcb"];
    return out.ticks > 0 && out.floor > 0;
}

// Each round measures the walk and the floor back to back, and under a display the xcb
// round follows right after the offscreen one, so both see the same load; the figures are
// the medians over the rounds (VEXILO_WALK_ROUNDS, 3 by default).
void RunWalk()
{
    const QByteArray given = qgetenv("VEXILO_WALK_TREE");
    const std::string root = given.isEmpty() ? vxbench::MakeWalkTree("walk") : given.toStdString();
    const int rounds = std::max(1, qEnvironmentVariableIntValue("VEXILO_WALK_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("VEXILO_WALK_ROUNDS")
                                       : 3);
    const bool withXcb = Suffix().empty() && !qEnvironmentVariableIsEmpty("DISPLAY");
    std::vector<Round> here, xcb;
    for (int i = 0; i < rounds; ++i) {
        here.push_back(RunRound(root));
        Round r;
        if (withXcb) {
            if (RunRoundUnderXcb(root, r))
                xcb.push_back(r);
            else
                std::fprintf(stderr, "walk: the round under xcb failed\n");
        }
    }
    if (given.isEmpty())
        std::filesystem::remove_all(root);
    PrintRounds(here, Suffix());
    if (!xcb.empty())
        PrintRounds(xcb, "_xcb");
}

const vxbench::Register kWalk("walk", RunWalk);

} // namespace
