// A whole scan through the real main window, shown, with every display live: how close the
// walk comes to one timer period per tick.
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "bench/bench.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

class NoDialogs : public vx::DialogService {
public:
    vx::MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        return r.buttons == vx::MsgButtons::Ok ? vx::MsgAnswer::Ok : vx::MsgAnswer::No;
    }
};

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;

std::string MakeTree()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-walk-bench-XXXXXX";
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

void RunWalk()
{
    const std::string root = MakeTree();
    {
        vx::DriveMap drives;
        NoDialogs dialogs;
        vx::SystemClock clock;
        vx::TForm1 form(drives, dialogs, clock);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            std::fprintf(stderr, "walk: window not exposed\n");

        form.rg1->setItemIndex(vx::tmImage);
        form.chb1->setChecked(false);
        form.cbTarget->setChecked(true);
        form.edt_AddressSet->setText(QString::fromStdString(root));

        long ticks = 0;
        QEventLoop loop;
        // Connected after the window's own handler, so it sees the tick's outcome.
        QObject::connect(form.Timer1, &vx::ScanTimer::timeout, &loop, [&] {
            ++ticks;
            if (!form.Timer1->isEnabled())
                loop.quit();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        form.btnStartClick();
        loop.exec();
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;

        vxbench::Print("walk_entries", vx::ScanState.accessCount);
        vxbench::Print("walk_ticks", double(ticks));
        vxbench::Print("walk_seconds", seconds);
        vxbench::Print("walk_design_ratio", seconds / (double(ticks) * 0.001));
        if (form.pStop->caption() != QStringLiteral("完了"))
            std::fprintf(stderr, "walk: the scan did not complete\n");
    }
    std::filesystem::remove_all(root);
}

const vxbench::Register kWalk("walk", RunWalk);

} // namespace
