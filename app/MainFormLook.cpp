// Judging pictures and films by their look: the judge is made ready when a scan that needs
// it starts, never before, and ended with the program.
#include "app/MainForm.h"
#include "scan/ScanState.h"
#include <QCheckBox>

namespace vx {

void TForm1::SetLookJudge(LookJudge* judge)
{
    lookJudge_ = judge;
    reporter_.SetLookJudge(judge);
}

bool TForm1::PrepareLook(int target, bool* look)
{
    *look = (target == tmVideo && cbMovLook->isChecked()) ||
            (target == tmImage && cbImgLook->isChecked());
    if (!*look)
        return true;
    std::string why;
    if (lookJudge_ && lookJudge_->Prepare(&why))
        return true;
    if (why.empty())
        why = "見た目で判定するプログラム（vexilo-judge）を起動できません。";
    MessageBoxRequest box;
    box.caption = "エラー";
    box.text = why + "\n「成人向けに見えるものだけ」のチェックを外すと調査できます。";
    box.buttons = MsgButtons::Ok;
    box.defaultButton = MsgAnswer::Ok;
    box.icon = MsgIcon::Error;
    dialogs_.Show(box);
    return false;
}

void TForm1::EndLookJudge()
{
    reporter_.EndScan();
    if (lookJudge_)
        lookJudge_->Shutdown();
}

} // namespace vx
