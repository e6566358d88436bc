// Scan control: start, pause, resume, early end and completion, and the displays the walk
// writes to.
#include "app/Application.h"
#include "app/Colors.h"
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/PictureBox.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace vx {

namespace {

// These captions are also the scan's state: btnStartClick and pStopClick pick their branch by
// comparing the button's current caption with them, so changing one of these texts changes which
// branch runs.
const QString kStartCaption = QStringLiteral("調査開始");
const QString kRunningCaption = QStringLiteral("実行中");
const QString kResumeCaption = QStringLiteral("再開");
const QString kStopCaption = QStringLiteral("停止");
const QString kEndCaption = QStringLiteral("終了");
const QString kDoneCaption = QStringLiteral("完了");

constexpr std::uint32_t kStartIdleColor = 13421738;   // 0x00CCCCAA
constexpr std::uint32_t kStartRunningColor = 16737860;   // 0x00FF6644
constexpr std::uint32_t kYellow = 65535;
constexpr std::uint32_t kWhite = 16777215;
constexpr std::uint32_t kBlack = 0;

// Passes the length explicitly, so the view need not be NUL-terminated.
QString FromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// Runs a handler under RunGuarded with this form's dialogs; BuildReportMenu wraps its menu,
// double-click and poll-timer handlers this way.
void TForm1::Guarded(const std::function<void()>& handler)
{
    RunGuarded(dialogs_, handler);
}

// Switches the three menus' own actions, so the whole menu titles grey out; btnStartClick turns
// them off at start, while only ShowIdleAfterWalk and the end branch of pStopClick turn them back
// on, so they stay off while paused.
void TForm1::SetMenusEnabled(bool on)
{
    N2->menuAction()->setEnabled(on);
    N3->menuAction()->setEnabled(on);
    N7->menuAction()->setEnabled(on);
}

// The path the walk starts from, stored by btnStartClick in ScanState.pathPrefix[0]. For the video
// and image targets with cbTarget checked, the typed text wins, so "D:/pics" becomes "D:/pics/";
// otherwise the drive chosen in cb1 is used.
std::string TForm1::WalkRoot() const
{
    const int target = rg1->itemIndex();
    if ((target == tmVideo || target == tmImage) && cbTarget->isChecked()) {
        std::string typed = edt_AddressSet->text().toStdString();
        // A typed folder is walked itself, not the entries of its parent that begin with
        // its name; an empty text stays empty, the current folder.
        if (!typed.empty() && typed.back() != '/')
            typed += '/';
        return typed;
    }
    // -1 (nothing selected) and 26 (the empty item) give characters that name no drive.
    const char letter = char((int('A') + cb1->currentIndex()) & 0xFF);
    std::string root = drives_.RootOrUnopenable(letter);
    // The web targets start in the cookie folder under the drive root; StartWebTrace may widen the
    // scan beyond it.
    if (target == tmAdultSites || target == tmDatingSites || target == tmUnknownWeb)
        root += "Documents and Settings/Owner/Cookies/";
    return root;
}

// Refuses a start when the chosen drive has no root, after showing a message; a typed folder skips
// the check.
bool TForm1::DriveExists()
{
    const int target = rg1->itemIndex();
    if ((target == tmVideo || target == tmImage) && cbTarget->isChecked())
        return true;   // a typed folder is walked whatever the drive box says
    const int index = cb1->currentIndex();
    if (drives_.Root(char((int('A') + index) & 0xFF)))
        return true;
    // The letter as the box shows it: nothing selected shows its edit text ("A:" at start).
    const QString shown = index >= 0 && index < 26 ? QString(QChar(u'A' + index)) + u':'
                                                   : cb1->currentText().trimmed();
    dialogs_.Show(PlainMessage(shown.isEmpty()
                                   ? std::string("ドライブが選ばれていません。")
                                   : "ドライブ " + shown.toStdString() +
                                         " はこのコンピューターにありません。"));
    return false;
}

// One button, three actions, chosen by its caption: kStartCaption starts a new scan,
// kRunningCaption pauses and kResumeCaption resumes.
void TForm1::btnStartClick()
{
    const QString caption = btnStart->caption();
    if (caption == kStartCaption) {
        // -1 means no target item is chosen.
        if (rg1->itemIndex() == -1) {
            dialogs_.Show(PlainMessage("調査対象を選択してください！"));
            return;
        }
        // All refusals come before anything is disabled or reset, so a refused start leaves the
        // previous results and controls untouched.
        if (!DriveExists())
            return;
        bool look = false;
        if (!PrepareLook(rg1->itemIndex(), &look))
            return;
        rg1->setEnabled(false);
        cb1->setEnabled(false);
        btSave->setEnabled(false);
        ResetScan();
        // Paints the cleared displays before the first tick runs.
        RepaintNow();
        const LocalDateTime now = clock_.Now();
        ScanState.startHour = std::uint16_t(now.hour);
        ScanState.startMinute = std::uint16_t(now.minute);
        ScanState.startSecond = std::uint16_t(now.second);
        // This must be stored before NoteScanStart and StartWebTrace, which both read
        // ScanState.pathPrefix[0].
        ScanState.pathPrefix[0] = WalkRoot();
        NoteScanStart(now);
        StartWebTrace();
        const int target = rg1->itemIndex();
        ScanState.lookFilter = look;
        // Only the video and image targets build a file filter from their panel's boxes, in box
        // order, and begin the reporter; the web targets are set up by StartWebTrace.
        if (target == tmVideo || target == tmImage) {
            std::vector<FilterBox> boxes;
            auto collect = [&boxes](auto& checkBoxes) {
                for (QCheckBox* b : checkBoxes)
                    boxes.push_back({b->isChecked(), b->text().toStdString()});
            };
            if (target == tmVideo) {
                collect(cbMov);
                BuildVideoFilter(boxes);
                ScanState.contentFilter = cbMovContent->isChecked();
            } else {
                collect(cbImg);
                BuildImageFilter(boxes);
                ScanState.contentFilter = cbImgContent->isChecked();
            }
            // Matched by reporter_.EndScan in ShowIdleAfterWalk, in the end branch of pStopClick
            // and in EndLookJudge.
            reporter_.BeginScan();
        }
        // Each timer tick runs one walk step in Timer1Timer.
        Timer1->setEnabled(true);
        btnStart->setCaption(kRunningCaption);
        btnStart->setColor(kStartRunningColor);
        pStop->setEnabled(true);
        pStop->setCaption(kStopCaption);
        pStop->setFontColor(kYellow);
        SetMenusEnabled(false);
    } else if (caption == kRunningCaption) {
        PauseScan();
    } else if (caption == kResumeCaption) {
        btnStart->setCaption(kRunningCaption);
        btnStart->setColor(kStartRunningColor);
        pStop->setCaption(kStopCaption);
        btSave->setEnabled(false);
        Timer1->setEnabled(true);
    }
}

// Turns pStop into the end button, so a second press of pStop ends the scan; saving is allowed
// while paused.
void TForm1::PauseScan()
{
    Timer1->setEnabled(false);
    btnStart->setCaption(kResumeCaption);
    btnStart->setColor(kYellow);
    btSave->setEnabled(true);
    pStop->setCaption(kEndCaption);
}

// Called once a step reports that the walk has ended; pStop shows kDoneCaption and stays disabled
// until the next start.
void TForm1::ShowIdleAfterWalk()
{
    reporter_.EndScan();
    btnStart->setCaption(kStartCaption);
    btnStart->setColor(kStartIdleColor);
    rg1->setEnabled(true);
    cb1->setEnabled(true);
    btSave->setEnabled(true);
    pStop->setCaption(kDoneCaption);
    pStop->setFontColor(kBlack);
    pStop->setEnabled(false);
    SetMenusEnabled(true);
}

void TForm1::Timer1Timer()
{
    // Stopped while the step runs, so a dialog's nested event loop cannot start another tick
    // inside this one; the white caption marks a step in progress.
    Timer1->setEnabled(false);
    btnStart->setFontColor(kWhite);
    bool ended = false;
    bool failed = false;
    try {
        // Both step functions return true once the walk has ended.
        ended = web_.Active() ? WebTraceTick() : HddCheck(*this, *fileReporter_, clock_);
    } catch (...) {
        // A failed step pauses the scan, so the user sees it and can go on from the saved
        // position, instead of the scan looking busy while nothing moves.
        failed = true;
        PauseScan();
        btnStart->setFontColor(kBlack);
        ShowCurrentException(dialogs_);
    }
    // After a failure the timer stays off, and PauseScan has left the resume state.
    if (failed)
        return;
    // The timer is restarted only while the walk goes on.
    if (!ended)
        Timer1->setEnabled(true);
    else
        ShowIdleAfterWalk();
    btnStart->setFontColor(kBlack);
}

// kStopCaption pauses and kEndCaption ends early; any other caption does nothing.
void TForm1::pStopClick()
{
    const QString caption = pStop->caption();
    if (caption == kStopCaption) {
        PauseScan();
    } else if (caption == kEndCaption) {
        // An early end keeps the results found so far: the open levels are closed, and both the
        // web trace and the reporter are ended. Unlike ShowIdleAfterWalk, pStop gets back
        // kStopCaption rather than kDoneCaption.
        Timer1->setEnabled(false);
        CloseOpenLevels();
        web_.End();
        reporter_.EndScan();
        btnStart->setCaption(kStartCaption);
        btnStart->setColor(kStartIdleColor);
        pStop->setCaption(kStopCaption);
        pStop->setFontColor(kBlack);
        pStop->setEnabled(false);
        rg1->setEnabled(true);
        cb1->setEnabled(true);
        btSave->setEnabled(true);
        SetMenusEnabled(true);
    }
}

void TForm1::ResetScan()
{
    ResetScanState();
    Memo1->clear();
    Memo2->clear();
    Memo3->clear();
    Edit1->setText(QStringLiteral("0"));
    Edit2->setText(QStringLiteral("0時間0分0秒"));
    Edit3->setText(QStringLiteral("0"));
    Edit5->setText(QStringLiteral("0"));
    // An interval of 1 ms lets ticks follow as fast as the event loop allows.
    Timer1->setInterval(1);
}

// ---- what the walk and detection reporting show

void TForm1::SetTextIfChanged(QLineEdit* edit, const QString& text)
{
    // Each change costs a repaint on the walk's hot path.
    if (edit->text() != text)
        edit->setText(text);
}

void TForm1::AddFolderLine(std::string_view name) { Memo2->addLine(name); }
void TForm1::AddFileLine(std::string_view name) { Memo3->addLine(name); }
void TForm1::AddResultLine(std::string_view text) { Memo1->addLine(text); }
// The counters go through SetTextIfChanged, which skips the repaint when the number is unchanged.
void TForm1::ShowDepth(unsigned depth) { SetTextIfChanged(Edit3, QString::number(depth)); }
void TForm1::ShowAccessCount(std::uint32_t count) { SetTextIfChanged(Edit5, QString::number(count)); }
void TForm1::ShowElapsed(std::string_view text) { SetTextIfChanged(Edit2, FromUtf8(text)); }
void TForm1::ShowFoundCount(std::uint32_t count) { SetTextIfChanged(Edit1, QString::number(count)); }

void TForm1::RepaintNow()
{
    // Paint now only what is waiting to be painted, into the window's backing store.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

int TForm1::TargetIndex() const { return rg1->itemIndex(); }
int TForm1::FileActionIndex() const { return rg2->itemIndex(); }
void TForm1::SetFileActionIndex(int index) { rg2->setItemIndex(index); }
bool TForm1::PreviewChecked() const { return chb1->isChecked(); }
int TForm1::DriveIndex() const { return cb1->currentIndex(); }

void TForm1::PreviewImage(const std::string& root, const std::string& folder,
                          const std::string& name)
{
    // The preview is made to fit the current size of Image2.
    vx::PreviewImage(*this, root, folder, name, Image2->size());
}

void TForm1::ShowPicture(const QImage& picture)
{
    Image2->setImage(picture);
    Image2->show();
    Panel2->setCaption(QString());
}

void TForm1::ShowBroken()
{
    // Hides the image and shows a caption on Panel2 in its place; ShowPicture clears that caption
    // again.
    Image2->hide();
    Panel2->setCaption(QStringLiteral("破損"));
}

} // namespace vx
