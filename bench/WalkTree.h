#pragma once
// What the walk benchmarks share: the tree they walk and one whole image scan of it in the
// real window.
#include "app/MainForm.h"
#include "platform/Dialogs.h"

#include <string>

namespace vxbench {

class NoDialogs : public vx::DialogService {
public:
    vx::MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        return r.buttons == vx::MsgButtons::Ok ? vx::MsgAnswer::Ok : vx::MsgAnswer::No;
    }
};

// 100 folders of 200 one-byte files each, in a new folder under $TMPDIR named after `tag`;
// its path ending in '/'.
std::string MakeWalkTree(const std::string& tag);

// Shows the window and sets it for an image scan of `root` without preview; `what` names
// the benchmark in messages.
void PrepareImageScan(vx::TForm1& form, const std::string& root, const char* what);

struct ScanRun {
    long ticks = 0;
    double seconds = 0;
    double cpuSeconds = 0;   // of this thread
};

// One whole scan as set in the window, from its start button to the end of its timer.
ScanRun RunScan(vx::TForm1& form, const char* what);

} // namespace vxbench
