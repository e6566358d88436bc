// The walk of walk_bench.cpp again, with the image content box checked: every file of the
// tree is then read for its signature. Part of "walk", printed after its figures; the
// designed walk is measured again here, alternating with the content walk on the same warm
// tree, so the two figures share the machine's load; each is the best of a few rounds, the
// cost of the walk itself with the least interference from other work on the machine.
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

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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
constexpr int kRounds = 3;

std::string MakeTree()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-content-bench-XXXXXX";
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

// One whole image scan of `root`; seconds / (ticks x 1 ms).
double Walk(vx::TForm1& form, bool content)
{
    form.cbImgContent->setChecked(content);
    long ticks = 0;
    QEventLoop loop;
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
    if (form.pStop->caption() != QStringLiteral("完了"))
        std::fprintf(stderr, "walk content: the scan did not complete\n");
    if (vx::ScanState.contentFilter != content)
        std::fprintf(stderr, "walk content: the content box was not taken\n");
    return seconds / (double(ticks) * 0.001);
}


void RunContentWalk()
{
    const std::string root = MakeTree();
    {
        vx::DriveMap drives;
        NoDialogs dialogs;
        vx::SystemClock clock;
        vx::TForm1 form(drives, dialogs, clock);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            std::fprintf(stderr, "walk content: window not exposed\n");
        form.rg1->setItemIndex(vx::tmImage);
        form.chb1->setChecked(false);
        form.cbTarget->setChecked(true);
        form.edt_AddressSet->setText(QString::fromStdString(root));

        Walk(form, true);   // warms the cache for both
        std::vector<double> design, content;
        for (int i = 0; i < kRounds; ++i) {
            design.push_back(Walk(form, false));
            content.push_back(Walk(form, true));
        }
        const double d = *std::min_element(design.begin(), design.end());
        const double c = *std::min_element(content.begin(), content.end());
        vxbench::Print("walk_design_ratio_content", c);
        vxbench::Print("walk_design_ratio_alternating", d);
        vxbench::Print("walk_content_over_design", c / d);
    }
    std::filesystem::remove_all(root);
}

const vxbench::Register kWalkContent("walk", RunContentWalk);

} // namespace
