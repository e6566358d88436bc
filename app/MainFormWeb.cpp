// The web-survey panel's commands and the web-site scan beyond the designed cookie folder.
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/RadioGroup.h"
#include "scan/ScanState.h"
#include "webtrace/CookieFile.h"

#include <QCheckBox>
#include <QComboBox>

namespace vx {

void TForm1::N11Click() { pWeb->setVisible(true); }
void TForm1::pClose4Click() { pWeb->setVisible(false); }

// Runs at every scan start, also for the file targets. The cookie content judge is set only for
// the web targets with cbWebContent checked; otherwise it is cleared, so an earlier scan's judge
// does not remain.
void TForm1::StartWebTrace()
{
    const int target = rg1->itemIndex();
    const bool webTarget = target == tmAdultSites || target == tmDatingSites || target == tmUnknownWeb;
    const WebTraceOptions options{cbWebUsers->isChecked(), cbWebContent->isChecked(),
                                  cbWebBrowsers->isChecked()};
    reporter_.SetCookieContentJudge(webTarget && options.content
                                        ? DetectionReporter::CookieContentJudge(JudgeCookieCandidate)
                                        : nullptr);
    // The same letter mapping as WalkRoot: index 2 gives 'C'.
    const char letter = char((int('A') + cb1->currentIndex()) & 0xFF);
    web_.Start(target, options, drives_.RootOrUnopenable(letter), ScanState.pathPrefix[0]);
}

bool TForm1::WebTraceTick()
{
    // Returns true once the trace has ended, as Timer1Timer expects; found counts reach Edit1
    // through the callback.
    return web_.Tick(*this, *fileReporter_, clock_,
                     [this](std::uint32_t count) { ShowFoundCount(count); });
}

} // namespace vx
