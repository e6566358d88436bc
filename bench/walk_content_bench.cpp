// The walk of walk_bench.cpp again, with the image content box checked: every file of the
// tree is then read for its signature. Part of "walk", printed after its figures; the
// designed walk is measured again here, alternating with the content walk on the same warm
// tree, so the two figures share the machine's load; each is the best of a few rounds, the
// cost of the walk itself with the least interference from other work on the machine.
#include "app/MainForm.h"
#include "bench/WalkTree.h"
#include "bench/bench.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"

#include <QCheckBox>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 3;

// One whole image scan of `root`; seconds / (ticks x 1 ms).
double Walk(vx::TForm1& form, bool content)
{
    form.cbImgContent->setChecked(content);
    const vxbench::ScanRun run = vxbench::RunScan(form, "walk content");
    if (vx::ScanState.contentFilter != content)
        std::fprintf(stderr, "walk content: the content box was not taken\n");
    return run.seconds / (double(run.ticks) * 0.001);
}

void RunContentWalk()
{
    const std::string root = vxbench::MakeWalkTree("content");
    {
        vx::DriveMap drives;
        vxbench::NoDialogs dialogs;
        vx::SystemClock clock;
        vx::TForm1 form(drives, dialogs, clock);
        vxbench::PrepareImageScan(form, root, "walk content");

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
