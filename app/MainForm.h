#pragma once
#include "app/DesktopOpen.h"
#include "app/OuterSize.h"
#include "app/ReportJob.h"
#include "app/ReportThumbnails.h"
#include "detect/Preview.h"
#include "detect/Report.h"
#include "look/Look.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/DriveMap.h"
#include "scan/Findings.h"
#include "scan/Walk.h"
#include "webtrace/WebScan.h"
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;

namespace vx {

class LineList;
class PanelButton;
class PictureBox;
class RadioGroup;
class ReviewWindow;
class ScanTimer;

// The main window: every control of the tool, the scan control, the menus and the
// settings panels. The scan's data is the process-wide ScanState, not part of the window.
class TForm1 : public QMainWindow,
               public ScanView,
               public DetectionView,
               public PreviewSurface {
    Q_OBJECT
public:
    // The outer size of the window, frame, title and menu bar included.
    static constexpr int kOuterWidth = 939;
    static constexpr int kOuterHeight = 720;

    TForm1(const DriveMap& drives, DialogService& dialogs, const Clock& clock,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up placement of the window (frame position) and of the three settings panels
    // (client positions), from the screen size and the window's outer size.
    struct Placement {
        QPoint window, address, filter1, filter2;
    };
    static Placement ComputePlacement(QSize screen, QSize outer, QSize addressPanel,
                                      QSize filterPanel1, QSize filterPanel2);
    void CenterWindowAndPanels();                  // the primary screen's full geometry
    void CenterWindowAndPanels(QSize screen);

    // The version window Help > "バージョン" shows; it is created after this window.
    void SetVersionForm(QWidget* form2) { form2_ = form2; }
    // Where saving writes; by default the program's folder + "Data/", or the user's own
    // results folder when the program's folder cannot be written.
    void SetResultsFolder(std::string folder) { resultsFolder_ = std::move(folder); }
    const std::string& ResultsFolder() const { return resultsFolder_; }
    // The per-file step of the walk; nullptr restores detection reporting.
    void SetFileReporter(FileReporter* reporter) { fileReporter_ = reporter ? reporter : &reporter_; }
    // Where pictures and films are judged by their look when a look box is checked; made
    // ready at the first scan that needs it. nullptr (the default): no judge, and a scan
    // with a look box checked does not start.
    void SetLookJudge(LookJudge* judge);

    // Scan control.
    void btnStartClick();
    void Timer1Timer();
    void pStopClick();
    void ResetScan();

    // Menu commands, saving and the settings panels.
    void N5Click();
    void N6Click();
    void N10Click();
    void N8Click();
    void N9Click();
    void N4Click();
    void btSaveClick();
    void SaveResults();
    void pClose1Click();
    void pClose2Click();
    void pClose3Click();
    void cbTargetMouseUp();
    void N11Click();
    void pClose4Click();
    // Edit > the findings as an HTML page or as CSV, written beside the designed text file.
    void N12Click();
    void N13Click();
    // Edit > 「検出結果を見る」, and a double click on a line of the results list: the
    // review window, at that line's finding.
    void N14Click();
    void Memo1LineDoubleClicked(std::size_t line);
    ReviewWindow* Review();
    // A report being written (its menu items are disabled meanwhile); the last one's path.
    bool ReportWriting() const { return reportJob_ != nullptr; }
    const std::string& LastReportPath() const { return lastReportPath_; }
    // Where files are handed to the desktop (a report, a finding); by default the session's.
    void SetDesktopOpener(DesktopOpener* opener);
    // What makes the pictures of the review window and the HTML report (a vexilo-judge
    // each, by default); set before either is first used.
    void SetPictureMakers(PictureMakerFactory makers) { pictureMakers_ = std::move(makers); }

    // Pressed and released look of the panel buttons.
    void btnStartMouseDown();
    void btnStartMouseUp();
    void pStopMouseDown();
    void pStopMouseUp();
    void pCloseMouseDown(PanelButton* button);
    void pCloseMouseUp(PanelButton* button);

    // ScanView
    void AddFolderLine(std::string_view name) override;
    void AddFileLine(std::string_view name) override;
    void AddResultLine(std::string_view text) override;
    void ShowDepth(unsigned depth) override;
    void ShowAccessCount(std::uint32_t count) override;
    void ShowElapsed(std::string_view text) override;
    void RepaintNow() override;
    int TargetIndex() const override;

    // DetectionView
    int FileActionIndex() const override;
    void SetFileActionIndex(int index) override;
    bool PreviewChecked() const override;
    int DriveIndex() const override;
    void ShowFoundCount(std::uint32_t count) override;
    void PreviewImage(const std::string& root, const std::string& folder,
                      const std::string& name) override;
    void PreviewContent(const std::string& root, const std::string& folder,
                        const std::string& name, ContentType type) override;

    // PreviewSurface
    void ShowPicture(const QImage& picture) override;
    void ShowBroken() override;

    // The controls, by their design names.
    QWidget* client = nullptr;   // the client area below the menu bar
    PictureBox* Image1 = nullptr;
    PanelButton* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    PanelButton* btnStart = nullptr;
    PanelButton* pStop = nullptr;
    RadioGroup* rg1 = nullptr;
    RadioGroup* rg2 = nullptr;
    QGroupBox* gb1 = nullptr;
    QComboBox* cb1 = nullptr;
    QCheckBox* chb1 = nullptr;
    PanelButton* Panel2 = nullptr;
    PictureBox* Image2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit5 = nullptr;
    LineList* Memo1 = nullptr;
    LineList* Memo2 = nullptr;
    LineList* Memo3 = nullptr;
    QPushButton* btSave = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label21 = nullptr;

    PanelButton* pAddress = nullptr;
    QCheckBox* cbTarget = nullptr;
    QLineEdit* edt_AddressSet = nullptr;
    PanelButton* pClose1 = nullptr;
    PanelButton* pFilter1 = nullptr;
    std::array<QCheckBox*, 17> cbMov{};   // cbMov1 .. cbMov17
    PanelButton* pClose2 = nullptr;
    PanelButton* pFilter2 = nullptr;
    std::array<QCheckBox*, 16> cbImg{};   // cbImg1 .. cbImg16
    PanelButton* pClose3 = nullptr;
    PanelButton* pWeb = nullptr;
    QLabel* Label31 = nullptr;
    QCheckBox* cbWebUsers = nullptr;
    QCheckBox* cbWebContent = nullptr;
    QCheckBox* cbWebBrowsers = nullptr;
    QLabel* Label32 = nullptr;
    PanelButton* pClose4 = nullptr;
    QCheckBox* cbMovContent = nullptr;   // on pFilter1: judge video files by content too
    QCheckBox* cbImgContent = nullptr;   // on pFilter2: judge image files by content too
    QCheckBox* cbMovLook = nullptr;      // on pFilter1: keep only films that look adult
    QCheckBox* cbImgLook = nullptr;      // on pFilter2: keep only pictures that look adult

    ScanTimer* Timer1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;   // "ファイル"
    QMenu* N2 = nullptr;   // "編集"
    QMenu* N7 = nullptr;   // "設定"
    QMenu* N3 = nullptr;   // "ヘルプ"
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;
    QAction* N10 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;
    QAction* N4 = nullptr;
    QAction* N11 = nullptr;
    QAction* N12 = nullptr;   // "検出結果をHTMLで保存"
    QAction* N13 = nullptr;   // "検出結果をCSVで保存"
    QAction* N14 = nullptr;   // "検出結果を見る"

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void BuildSettingsPanels();
    void BuildContentBoxes();
    void BuildLookBoxes();
    // The target's look box as the scan starts; false after telling the user why, when it
    // is checked and no judge can be made ready (the scan then does not start).
    bool PrepareLook(int target, bool* look);
    // The program ends: no judgment outstanding, and no judging process left behind.
    void EndLookJudge();
    void BuildMenu();
    void BuildWebPanel();
    void BuildReportMenu();
    // What a report says about the scan, noted when it starts.
    void NoteScanStart(const LocalDateTime& now);
    void StartReport(ReportJob::Format format);
    void PollReport();
    void TellReportWritten(const std::string& path);
    void WireEvents();
    // Runs a handler behind the guard: a failure is shown in the standard error box.
    void Guarded(const std::function<void()>& handler);

    // Whether the scan about to start has a folder to walk: false after saying so when the
    // drive box names no drive of this computer and no folder is typed.
    bool DriveExists();
    void PauseScan();
    void ShowIdleAfterWalk();
    void SetMenusEnabled(bool on);
    std::string WalkRoot() const;
    // The web-site scan beyond the designed cookie folder, as the web panel asks.
    void StartWebTrace();
    bool WebTraceTick();
    static void SetTextIfChanged(QLineEdit* edit, const QString& text);

    const DriveMap& drives_;
    DialogService& dialogs_;
    const Clock& clock_;
    DetectionReporter reporter_;
    FileReporter* fileReporter_ = &reporter_;
    QPointer<QWidget> form2_;
    std::string resultsFolder_;
    OuterSize outerSize_{this, QSize(kOuterWidth, kOuterHeight)};
    WebTraceScan web_;
    ScanSummary scanSummary_;
    std::unique_ptr<ReportJob> reportJob_;
    QTimer* reportPoll_ = nullptr;
    std::string lastReportPath_;
    LookJudge* lookJudge_ = nullptr;
    DesktopOpener* opener_ = &SystemDesktopOpener();
    PictureMakerFactory pictureMakers_ = HelperPictureFactory();
    QPointer<ReviewWindow> reviewWindow_;
};

} // namespace vx
