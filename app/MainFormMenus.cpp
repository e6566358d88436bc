// Menu commands, saving, the settings panels and the pressed look of the panel buttons.
#include "app/Colors.h"
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/ScanTimer.h"
#include "export/ResultsFolder.h"
#include "export/SaveResults.h"
#include "platform/FileServices.h"
#include "scan/ScanState.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace vx {

namespace {

constexpr std::uint32_t kStopPressColor = 68;          // 0x00000044
constexpr std::uint32_t kStopReleaseColor = 2228411;   // 0x002200BB
constexpr std::uint32_t kClosePressColor = 8421504;    // gray

struct StartLook {
    const char16_t* caption;
    std::uint32_t press;
    std::uint32_t release;
};
constexpr StartLook kStartLooks[] = {
    {u"調査開始", 8947814, 13421738},
    {u"実行中", 8925986, 16737860},
    {u"再開", 26214, 65535},
};

const StartLook* StartLookFor(const QString& caption)
{
    for (const StartLook& look : kStartLooks)
        if (caption == QString::fromUtf16(look.caption))
            return &look;
    return nullptr;
}

void SetBevels(PanelButton* b, Bevel both)
{
    b->setBevelOuter(both);
    b->setBevelInner(both);
}

} // namespace

void TForm1::N5Click()
{
    // No walk step may run once the exit has begun.
    Timer1->setEnabled(false);
    for (FindHandle& h : ScanState.findHandles) {
        if (h != kInvalidFindHandle) {
            FindClose(h);
            h = kInvalidFindHandle;
        }
    }
    EndLookJudge();
    QCoreApplication::exit(0);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, also while the version window is shown.
    Timer1->setEnabled(false);
    EndLookJudge();
    event->accept();
    QCoreApplication::exit(0);
}

void TForm1::N6Click()
{
    if (btSave->isEnabled())
        SaveResults();
    else
        dialogs_.Show(PlainMessage("調査が行われていません！"));
}

void TForm1::btSaveClick() { SaveResults(); }

void TForm1::SaveResults()
{
    // A failure propagates to the handler's guard, which shows it in the standard error
    // box; nothing is shown when the file has been written.
    PrepareResultsFolder(resultsFolder_);
    SaveResultsFile(resultsFolder_, clock_.Now(),
                    [this](std::size_t i) { return Memo1->line(i); });
}

void TForm1::N10Click() { pAddress->setVisible(true); }
void TForm1::N8Click() { pFilter1->setVisible(true); }
void TForm1::N9Click() { pFilter2->setVisible(true); }
void TForm1::pClose1Click() { pAddress->setVisible(false); }
void TForm1::pClose2Click() { pFilter1->setVisible(false); }
void TForm1::pClose3Click() { pFilter2->setVisible(false); }

void TForm1::N4Click()
{
    if (form2_) {
        form2_->setVisible(true);
        form2_->raise();
        form2_->activateWindow();
    }
    setEnabled(false);
}

void TForm1::cbTargetMouseUp() { edt_AddressSet->setEnabled(cbTarget->isChecked()); }

void TForm1::btnStartMouseDown()
{
    SetBevels(btnStart, Bevel::Lowered);
    if (const StartLook* look = StartLookFor(btnStart->caption()))
        btnStart->setColor(look->press);
}

void TForm1::btnStartMouseUp()
{
    // Looked up after the click action, which may have changed the caption.
    SetBevels(btnStart, Bevel::Raised);
    if (const StartLook* look = StartLookFor(btnStart->caption()))
        btnStart->setColor(look->release);
}

void TForm1::pStopMouseDown()
{
    SetBevels(pStop, Bevel::Lowered);
    pStop->setColor(kStopPressColor);
}

void TForm1::pStopMouseUp()
{
    SetBevels(pStop, Bevel::Raised);
    pStop->setColor(kStopReleaseColor);
}

void TForm1::pCloseMouseDown(PanelButton* button)
{
    SetBevels(button, Bevel::Lowered);
    button->setColor(kClosePressColor);
}

void TForm1::pCloseMouseUp(PanelButton* button)
{
    SetBevels(button, Bevel::Raised);
    button->setColorQ(SystemButtonFace());
}

} // namespace vx
