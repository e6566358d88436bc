/*
 * Builds the benchmark tree on disk and drives one image scan of it through the real main window.
 * MakeWalkTree writes the folders under a unique temporary folder. PrepareImageScan must run
 * first, to point the window at that root. RunScan then presses start and runs a local event loop
 * until a tick leaves the scan timer disabled, measuring wall time and this thread's CPU time.
 */
#include "bench/WalkTree.h"
#include "app/PanelButton.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "scan/ScanState.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <time.h>

namespace vxbench {

namespace {

constexpr int kFolders = 100;
// 100 × 200 gives 20,000 files in the tree.
constexpr int kFilesPerFolder = 200;

double ThreadCpuSeconds()
{
    timespec ts{};
    // Thread CPU time leaves out the time the thread spends waiting between timer ticks.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

std::string MakeWalkTree(const std::string& tag)
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-" + tag + "-bench-XXXXXX";
    // mkdtemp fills in the trailing XXXXXX in place and creates the folder, hence the writable
    // buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string root = tmpl + "/";
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = root + "folder" + std::to_string(d) + "/";
        std::filesystem::create_directory(folder);
        for (int f = 0; f < kFilesPerFolder; ++f)
            std::ofstream(folder + "file" + std::to_string(f) + ".dat") << 'x';
    }
    return root;
}

void PrepareImageScan(vx::TForm1& form, const std::string& root, const char* what)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "%s: window not exposed\n", what);
    form.rg1->setItemIndex(vx::tmImage);
    form.chb1->setChecked(false);
    form.cbTarget->setChecked(true);
    form.edt_AddressSet->setText(QString::fromStdString(root));
}

ScanRun RunScan(vx::TForm1& form, const char* what)
{
    ScanRun run;
    QEventLoop loop;
    // Connected after the window's own handler, so it sees the tick's outcome.
    const auto tick = QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &loop, [&] {
        ++run.ticks;
        // A tick disables the timer while it works and enables it again when it is done, so a
        // timer still disabled after the window's handler means the scan has ended.
        if (!form.Timer1->isEnabled())
            loop.quit();
    });
    QElapsedTimer elapsed;
    const double cpuBefore = ThreadCpuSeconds();
    elapsed.start();
    form.btnStartClick();
    loop.exec();
    run.seconds = double(elapsed.nsecsElapsed()) / 1e9;
    run.cpuSeconds = ThreadCpuSeconds() - cpuBefore;
    QObject::disconnect(tick);
    // Any caption other than the one shown at completion is reported as a scan that did not
    // finish.
    if (form.pStop->caption() != QStringLiteral("完了"))
        std::fprintf(stderr, "%s: the scan did not complete\n", what);
    return run;
}

} // namespace vxbench
