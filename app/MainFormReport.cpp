// The findings as an HTML page with thumbnails and as CSV, from the menu 編集.
#include "app/Application.h"
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "app/ReportThumbnails.h"
#include "app/ReviewWindow.h"
#include "detect/FileActions.h"
#include "review/ListLines.h"
#include "export/ResultsFolder.h"
#include "platform/TextEncoding.h"
#include "scan/ScanState.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace vx {

namespace {

// Often enough that a finished report frees its menu items at once to the eye.
constexpr int kReportPollMs = 50;

} // namespace

void TForm1::BuildReportMenu()
{
    // Right after 「検出結果を保存」.
    N12 = N2->addAction(QStringLiteral("検出結果をHTMLで保存"));
    N12->setObjectName(QStringLiteral("N12"));
    N13 = N2->addAction(QStringLiteral("検出結果をCSVで保存"));
    N13->setObjectName(QStringLiteral("N13"));
    N14 = N2->addAction(QStringLiteral("検出結果を見る"));
    N14->setObjectName(QStringLiteral("N14"));
    connect(N14, &QAction::triggered, this, [this] { Guarded([this] { N14Click(); }); });
    connect(Memo1, &LineList::lineDoubleClicked, this,
            [this](std::size_t line) { Guarded([this, line] { Memo1LineDoubleClicked(line); }); });
    connect(N12, &QAction::triggered, this, [this] { Guarded([this] { N12Click(); }); });
    connect(N13, &QAction::triggered, this, [this] { Guarded([this] { N13Click(); }); });
    reportPoll_ = new QTimer(this);
    reportPoll_->setInterval(kReportPollMs);
    connect(reportPoll_, &QTimer::timeout, this, [this] { Guarded([this] { PollReport(); }); });
}

void TForm1::NoteScanStart(const LocalDateTime& now)
{
    ScanSummary s;
    const int target = rg1->itemIndex();
    s.target = rg1->itemText(target).toStdString();
    // A typed folder is walked whatever the drive box says.
    if (!((target == tmVideo || target == tmImage) && cbTarget->isChecked()))
        s.drive = cb1->currentText().toStdString();
    s.root = ScanState.pathPrefix[0];
    s.started = now;
    auto note = [&s](const char* panel, const QCheckBox* box) {
        if (box && box->isChecked())
            s.optIns.push_back(std::string(panel) + ": " + box->text().toStdString());
    };
    if (target == tmVideo)
        note("動画フィルタ", cbMovContent);
    else if (target == tmImage)
        note("画像フィルタ", cbImgContent);
    else {
        note("WEB調査の範囲", cbWebUsers);
        note("WEB調査の範囲", cbWebContent);
        note("WEB調査の範囲", cbWebBrowsers);
    }
    scanSummary_ = std::move(s);
}

void TForm1::N12Click() { StartReport(ReportJob::Format::Html); }

void TForm1::N14Click()
{
    // As the reports: only once a scan has run.
    if (!btSave->isEnabled() && !(reviewWindow_ && reviewWindow_->isVisible())) {
        dialogs_.Show(PlainMessage("調査が行われていません！"));
        return;
    }
    Review()->OpenAt(std::nullopt);
}

void TForm1::Memo1LineDoubleClicked(std::size_t line)
{
    const std::optional<std::size_t> finding = review::FindingOfListLine(
        ScanFindings.Items(), [this](std::size_t i) { return Memo1->line(i); },
        Memo1->lineCount(), line);
    if (finding)
        Review()->OpenAt(finding);
}

void TForm1::SetDesktopOpener(DesktopOpener* opener)
{
    opener_ = opener ? opener : &SystemDesktopOpener();
    if (reviewWindow_)
        reviewWindow_->SetOpener(*opener_);
}

ReviewWindow* TForm1::Review()
{
    if (!reviewWindow_) {
        // The collect folder of the drive box as it is when an action runs, as during a scan.
        reviewWindow_ = new ReviewWindow(ScanFindings, dialogs_, *opener_, [this] {
            return CollectFolder(drives_, cb1->currentIndex(), ScanState.pathPrefix[0]);
        }, this, pictureMakers_);
    }
    return reviewWindow_;
}
void TForm1::N13Click() { StartReport(ReportJob::Format::Csv); }

void TForm1::StartReport(ReportJob::Format format)
{
    if (reportJob_)
        return;
    // As 「検出結果を保存」: only once a scan has run.
    if (!btSave->isEnabled()) {
        dialogs_.Show(PlainMessage("調査が行われていません！"));
        return;
    }
    PrepareResultsFolder(resultsFolder_);
    ScanSummary summary = scanSummary_;
    summary.elapsed = Edit2->text().toStdString();
    summary.entriesVisited = ScanState.accessCount;
    summary.findings = ScanState.foundCount;
    // What the scan really looked at: a web-site scan widened by its boxes walks more
    // folders and reads stores; any other walks its one root.
    if (web_.Widened()) {
        summary.folders = web_.WalkedFolders();
        summary.stores = web_.Stores();
    } else {
        summary.folders = {{summary.root, ScanState.rootOpened}};
    }
    reportJob_ = std::make_unique<ReportJob>(format, resultsFolder_, clock_.Now(),
                                             std::move(summary), ScanFindings.Snapshot(),
                                             std::make_unique<ReportThumbnails>(pictureMakers_));
    N12->setEnabled(false);
    N13->setEnabled(false);
    reportPoll_->start();
}

void TForm1::PollReport()
{
    if (!reportJob_ || !reportJob_->Done())
        return;
    reportPoll_->stop();
    const std::unique_ptr<ReportJob> job = std::move(reportJob_);
    N12->setEnabled(true);
    N13->setEnabled(true);
    if (!job->Error().empty()) {
        dialogs_.Show(StandardErrorBox(job->Error()));
        return;
    }
    lastReportPath_ = job->Path();
    TellReportWritten(lastReportPath_);
}

void TForm1::TellReportWritten(const std::string& path)
{
    // Unlike the designed text file, a report is made to be looked at: say where it is
    // and offer to open it.
    MessageBoxRequest box = PlainMessage(
        std::string(path.ends_with(".csv") ? "検出結果をCSVで保存しました。"
                                           : "検出結果をHTMLで保存しました。") +
        "\n" + PathTextForScreen(path));
    box.buttons = MsgButtons::OpenOrFolder;
    const MsgAnswer answer = dialogs_.Show(box);
    bool opened = true;
    if (answer == MsgAnswer::Open)
        opened = opener_->Open(path);
    else if (answer == MsgAnswer::OpenFolder)
        opened = opener_->ShowInFolder(path);
    if (!opened)
        dialogs_.Show(PlainMessage("開くことができませんでした。\n" + PathTextForScreen(path)));
}

} // namespace vx
