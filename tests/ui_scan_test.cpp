// Scan control on the main window: the look of every scan state, the walk root of each
// target, a failing tick, the displays, the preview surface and the scan timer.
#include "app/Colors.h"
#include "app/PictureBox.h"
#include "tests/support/MainFormFixture.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

using namespace vx;
using vxtest::MainFormTest;

namespace {

// Expected look of the controls in one scan state; ExpectState compares each field.
struct StateLook {
    const char* name;
    const char* start;
    // Colours are compared as the integers the buttons report.
    std::uint32_t startColor;
    const char* stop;
    bool stopEnabled;
    std::uint32_t stopFont;
    bool timer;
    bool choices;   // rg1 and cb1
    bool save;
    bool menus;     // N2, N3, N7
};

// Idle at start differs from idle after stop only in the save button; idle after a walk differs
// from idle after stop only in the stop caption, 完了 rather than 停止.
const StateLook kIdleAtStart{"idle at start", "調査開始", 13421738, "停止", false, 0, false, true, false, true};
const StateLook kRunning{"running", "実行中", 16737860, "停止", true, 65535, true, false, false, false};
const StateLook kPaused{"paused", "再開", 65535, "終了", true, 65535, false, false, true, false};
const StateLook kIdleAfterWalk{"idle after walk", "調査開始", 13421738, "完了", false, 0, false, true, true, true};
const StateLook kIdleAfterStop{"idle after stop", "調査開始", 13421738, "停止", false, 0, false, true, true, true};

// Records every file the walk hands over; can be told to fail on one of them.
class RecordingReporter : public FileReporter {
public:
    std::vector<std::string> files;
    std::vector<std::uint32_t> startFontColours;
    std::function<void(const std::string&)> onFile;
    // When set, the start button's font colour is noted at every file, showing the caption colour
    // while a tick runs.
    const PanelButton* start = nullptr;

    // The two numeric arguments are ignored.
    void ReportFile(const std::string& folder, const std::string& name, std::uint32_t,
                    std::uint32_t) override
    {
        files.push_back(folder + name);
        if (start)
            startFontColours.push_back(start->fontColor());
        // Called after recording, so a file whose callback throws is still counted.
        if (onFile)
            onFile(name);
    }
};

// Counts Paint events per object and returns false, so painting goes ahead.
class PaintCounter : public QObject {
public:
    std::map<QObject*, int> count;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count[o];
        return false;
    }
};

class ScanTest : public MainFormTest {
protected:
    RecordingReporter recorder;

    void ExpectState(const StateLook& s)
    {
        // Failures report the state's name.
        SCOPED_TRACE(s.name);
        EXPECT_EQ(form->btnStart->caption(), QString::fromUtf8(s.start));
        EXPECT_EQ(form->btnStart->color(), s.startColor);
        EXPECT_EQ(form->pStop->caption(), QString::fromUtf8(s.stop));
        EXPECT_EQ(form->pStop->isEnabled(), s.stopEnabled);
        EXPECT_EQ(form->pStop->fontColor(), s.stopFont);
        // The stop panel's colour is the same in every state.
        EXPECT_EQ(form->pStop->color(), 2228411u);
        EXPECT_EQ(form->Timer1->isEnabled(), s.timer);
        EXPECT_EQ(form->rg1->isEnabled(), s.choices);
        EXPECT_EQ(form->cb1->isEnabled(), s.choices);
        EXPECT_EQ(form->btSave->isEnabled(), s.save);
        EXPECT_EQ(form->N2->menuAction()->isEnabled(), s.menus);
        EXPECT_EQ(form->N3->menuAction()->isEnabled(), s.menus);
        EXPECT_EQ(form->N7->menuAction()->isEnabled(), s.menus);
        // Never disabled: exit, the file action and the preview switch.
        EXPECT_TRUE(form->N1->menuAction()->isEnabled());
        EXPECT_TRUE(form->N5->isEnabled());
        EXPECT_TRUE(form->rg2->isEnabled());
        EXPECT_TRUE(form->chb1->isEnabled());
    }

    // A small tree on drive C: two folders deep, a few files at each level.
    void MakeTree()
    {
        tmp.File("driveC/top1.jpg", "x");
        tmp.File("driveC/top2.txt", "x");
        tmp.File("driveC/A/a1.jpg", "x");
        tmp.File("driveC/A/a2.txt", "x");
        tmp.File("driveC/A/B/b1.jpg", "x");
        for (int i = 0; i < 8; ++i)
            tmp.File("driveC/A/B/many" + std::to_string(i) + ".dat", "x");
    }

    // True when every level's find handle slot is invalid, meaning no level is left open.
    static bool AllLevelsClosed()
    {
        return std::all_of(std::begin(ScanState.findHandles), std::end(ScanState.findHandles),
                           [](FindHandle h) { return h == kInvalidFindHandle; });
    }
};

TEST_F(ScanTest, EveryStateHasItsLook)
{
    // Ticks here are driven by hand through Timer1Timer and TickToEnd, unlike ScanRunsOnTheTimer,
    // which leaves this out.
    HoldTicks();
    MakeTree();
    Choose(tmImage);
    ExpectState(kIdleAtStart);

    // Start runs; a tick keeps it running; start pauses and start resumes; stop also pauses.
    Click(form->btnStart);
    ExpectState(kRunning);
    form->Timer1Timer();
    ExpectState(kRunning);
    Click(form->btnStart);
    ExpectState(kPaused);
    Click(form->btnStart);
    ExpectState(kRunning);
    Click(form->pStop);
    ExpectState(kPaused);
    Click(form->btnStart);
    ExpectState(kRunning);

    TickToEnd();
    ExpectState(kIdleAfterWalk);
    EXPECT_TRUE(AllLevelsClosed());
    // The walk listed what it met and wrote its closing lines.
    EXPECT_EQ(Lines(form->Memo2), (std::vector<std::string>{"A", "B"}));
    // One line per file of MakeTree's 13.
    EXPECT_EQ(form->Memo3->lineCount(), 13u);
    const auto results = Lines(form->Memo1);
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results[results.size() - 2], "最も深い階層にあるフォルダ");
    // The deepest folder, A/B at depth 2, closes the results.
    EXPECT_EQ(results.back(), "階層数:2 " + driveC + "A/B");

    // Started again: a fresh walk from the root.
    Click(form->btnStart);
    ExpectState(kRunning);
    EXPECT_EQ(form->Memo2->lineCount(), 0u);
    EXPECT_EQ(form->Memo1->lineCount(), 0u);
    EXPECT_EQ(form->Edit5->text(), "0");
}

TEST_F(ScanTest, CaptionIsWhileATickWorksAndBlackAfter)
{
    HoldTicks();
    MakeTree();
    recorder.start = form->btnStart;
    form->SetFileReporter(&recorder);
    Choose(tmImage);
    // Before any start the caption has the system window-text colour.
    EXPECT_EQ(form->btnStart->fontColorQ(), SystemWindowText());
    Click(form->btnStart);
    form->Timer1Timer();
    // After a tick the caption colour is 0.
    EXPECT_EQ(form->btnStart->fontColor(), 0u);
    TickToEnd();
    ASSERT_FALSE(recorder.startFontColours.empty());
    // Every colour noted during a tick is 16777215; after the tick it is back to 0.
    for (std::uint32_t c : recorder.startFontColours)
        EXPECT_EQ(c, 16777215u);
    EXPECT_EQ(form->btnStart->fontColor(), 0u);
}

TEST_F(ScanTest, EndingAPausedScanClosesItsLevelsAndWritesNothing)
{
    HoldTicks();
    MakeTree();
    Choose(tmVideo);
    // A whole walk, for comparison.
    Click(form->btnStart);
    TickToEnd();
    // A full walk's access count and folder list, to compare against a walk restarted after an
    // early end.
    const std::uint32_t fullCount = ScanState.accessCount;
    const auto fullFolders = Lines(form->Memo2);

    Click(form->btnStart);
    // Three ticks leave levels open, shown by depth above 0.
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    ASSERT_GT(ScanState.depth, 0);   // levels are open
    const auto resultsBefore = Lines(form->Memo1);
    // The first stop pauses, the second ends the scan, giving 停止 rather than 完了.
    Click(form->pStop);
    ExpectState(kPaused);
    Click(form->pStop);
    ExpectState(kIdleAfterStop);
    EXPECT_TRUE(AllLevelsClosed());
    // Ended early, the walk writes no deepest-folder summary.
    EXPECT_EQ(Lines(form->Memo1), resultsBefore);   // no summary
    EXPECT_NE(form->Edit5->text(), "0");           // the displays keep what they show

    // A new start walks the whole tree afresh.
    Click(form->btnStart);
    // A fresh start resets the access count, and the walk then matches the full one.
    EXPECT_EQ(ScanState.accessCount, 0u);
    TickToEnd();
    ExpectState(kIdleAfterWalk);
    EXPECT_EQ(ScanState.accessCount, fullCount);
    EXPECT_EQ(Lines(form->Memo2), fullFolders);
}

TEST_F(ScanTest, StartWithoutATargetOnlyAsksForOne)
{
    HoldTicks();
    // Item -1 means no target chosen.
    form->rg1->setItemIndex(-1);
    Click(form->btnStart);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "調査対象を選択してください！");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::Ok);
    ExpectState(kIdleAtStart);
    // Memo1 holds only its single empty line.
    EXPECT_EQ(Lines(form->Memo1), std::vector<std::string>{""});
}

TEST_F(ScanTest, WalkRootOfEachTarget)
{
    HoldTicks();
    // All web targets walk this cookie folder on drive C.
    const std::string cookies = driveC + "Documents and Settings/Owner/Cookies/";
    struct Case {
        const char* name;
        int target;
        int drive;
        bool folderChecked;
        std::string typed;
        std::string root;
    } cases[] = {
        {"image on C:", tmImage, 2, false, "/elsewhere", driveC},
        // A letter that names no drive starts no scan (the start says so instead).
        {"nothing selected", tmImage, -1, false, "", "stale"},
        {"empty item", tmVideo, 26, false, "", "stale"},
        {"unmapped letter", tmVideo, 0, false, "", "stale"},
        {"cookies", tmAdultSites, 2, false, "", cookies},
        {"cookies ignore the folder", tmDatingSites, 2, true, "/elsewhere/", cookies},
        {"unknown web", tmUnknownWeb, 2, false, "", cookies},
        {"typed folder gets its slash", tmVideo, 2, true, "/data/photos", "/data/photos/"},
        {"typed folder with slash", tmImage, 26, true, "/data/photos/", "/data/photos/"},
        {"relative folder", tmImage, 2, true, "pics", "pics/"},
        {"empty folder is the current one", tmImage, 2, true, "", ""},
    };
    for (const Case& c : cases) {
        Choose(c.target, c.drive);
        form->cbTarget->setChecked(c.folderChecked);
        form->edt_AddressSet->setText(QString::fromStdString(c.typed));
        // Set before each start, so a start that sets no root leaves "stale", which marks the
        // cases where no scan starts.
        ScanState.pathPrefix[0] = "stale";
        form->btnStartClick();
        EXPECT_EQ(ScanState.pathPrefix[0], c.root) << c.name;
        if (c.root == "stale") {
            EXPECT_EQ(form->btnStart->caption(), "調査開始") << c.name;
            continue;
        }
        EXPECT_EQ(form->btnStart->caption(), "実行中") << c.name;
        // Two stops, pause then end, bring the form back to idle for the next case.
        form->pStopClick();
        form->pStopClick();
        ASSERT_EQ(form->btnStart->caption(), "調査開始") << c.name;
    }
}

TEST_F(ScanTest, FilterIsBuiltFromTheBoxesAtStart)
{
    HoldTicks();
    for (QCheckBox* b : form->cbMov)
        b->setChecked(false);
    // Only box 7 checked: slot 7 holds ".wmp" and every other slot ".vexilo".
    form->cbMov[7]->setChecked(true);
    Choose(tmVideo);
    form->btnStartClick();
    for (int i = 0; i < kFilterSlots; ++i)
        EXPECT_EQ(ScanState.extFilter[i], i == 7 ? ".wmp" : ".vexilo") << i;
    form->pStopClick();
    form->pStopClick();

    Choose(tmImage);
    form->btnStartClick();
    EXPECT_EQ(ScanState.extFilter[2], ".JPG");
    EXPECT_EQ(ScanState.extFilter[16], ".vexilo");
    // Resuming does not rebuild it.
    form->cbImg[2]->setChecked(false);
    form->btnStartClick();
    form->btnStartClick();
    EXPECT_EQ(ScanState.extFilter[2], ".JPG");
}

TEST_F(ScanTest, RootThatCannotBeOpenedEndsAtTheFirstTick)
{
    HoldTicks();
    struct Case {
        int target;
        int drive;
        std::vector<std::string> results;
    } cases[] = {
        // E: and F: name folders that are not there (a volume taken off meanwhile).
        {tmImage, 4, {"", "最も深い階層にあるフォルダ", ""}},
        {tmVideo, 5, {"", "最も深い階層にあるフォルダ", ""}},
        {tmAdultSites, 2, {}},   // drive C has no cookie folder
    };
    drives.Set('E', tmp.path() + "gone-e");
    drives.Set('F', tmp.path() + "gone-f");
    for (const Case& c : cases) {
        Choose(c.target, c.drive);
        Click(form->btnStart);
        // TickToEnd returns the number of ticks it ran, here 1.
        EXPECT_EQ(TickToEnd(), 1);
        ExpectState(kIdleAfterWalk);
        EXPECT_EQ(Lines(form->Memo1), c.results);
    }
}

TEST_F(ScanTest, FailingTickShowsTheErrorAndPausesWhereItStood)
{
    HoldTicks();
    const std::string root = tmp.Dir("ten");
    for (int i = 0; i < 10; ++i)
        tmp.File("ten/f" + std::to_string(i) + ".dat", "x");
    int calls = 0;
    // Throws at the third file, which has already been recorded.
    recorder.onFile = [&calls](const std::string&) {
        if (++calls == 3)
            throw std::runtime_error("読み取りエラー");
    };
    form->SetFileReporter(&recorder);
    Choose(tmImage);
    form->cbTarget->setChecked(true);
    form->edt_AddressSet->setText(QString::fromStdString(root));
    Click(form->btnStart);
    TickToEnd();

    // The exception's text is shown with an error icon, the scan pauses, and the caption turns
    // back to colour 0.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "読み取りエラー");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Error);
    ExpectState(kPaused);
    EXPECT_EQ(form->btnStart->fontColor(), 0u);
    EXPECT_EQ(recorder.files.size(), 3u);

    // Resumed, the walk goes on after the file that failed and ends normally.
    Click(form->btnStart);
    TickToEnd();
    ExpectState(kIdleAfterWalk);
    // Sorted because the walk order is the file system's; exactly ten entries means no file was
    // reported twice.
    std::vector<std::string> files = recorder.files;
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(root + "f" + std::to_string(i) + ".dat");
    EXPECT_EQ(files, expected);
}

TEST_F(ScanTest, ForeignThrownObjectShowsAnEmptyMessage)
{
    HoldTicks();
    tmp.File("driveC/one.dat", "x");
    // A thrown int, not a std::exception: the box shows empty text but still pauses.
    recorder.onFile = [](const std::string&) { throw 42; };
    form->SetFileReporter(&recorder);
    Choose(tmImage);
    Click(form->btnStart);
    TickToEnd();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Error);
    ExpectState(kPaused);
}

TEST_F(ScanTest, DisplaysFollowTheWalkAndArePaintedAtOnce)
{
    HoldTicks();
    MakeTree();
    Choose(tmImage);
    // 23:59:50, then 00:00:10 the next day, is 20 s later across midnight.
    clock.now = {2010, 4, 4, 23, 59, 50};
    Click(form->btnStart);
    EXPECT_EQ(form->Edit2->text(), "0時間0分0秒");

    // Pending paints are flushed first, so the ones counted below come from the tick.
    QCoreApplication::processEvents();
    PaintCounter paints;
    for (QWidget* w : {static_cast<QWidget*>(form->Edit5), static_cast<QWidget*>(form->Edit2),
                       static_cast<QWidget*>(form->Memo3)})
        w->installEventFilter(&paints);

    clock.now = {2010, 4, 5, 0, 0, 10};
    form->Timer1Timer();   // no event processing here: only the window's own repaint
    EXPECT_EQ(form->Edit2->text(), "0時間0分20秒");
    EXPECT_EQ(form->Edit5->text(), QString::number(ScanState.accessCount));
    EXPECT_EQ(form->Edit3->text(), QString::number(ScanState.depth));
    EXPECT_GE(paints.count[form->Edit5], 1);
    EXPECT_GE(paints.count[form->Edit2], 1);
    EXPECT_GE(paints.count[form->Memo3], 1);

    // Ticks until the walk reaches depth 2, or until the timer is off.
    while (ScanState.depth < 2 && form->Timer1->isEnabled())
        form->Timer1Timer();
    EXPECT_EQ(form->Edit3->text(), "2");
    TickToEnd();
    EXPECT_EQ(form->Edit5->text(), QString::number(ScanState.accessCount));
    // Detections are counted in Edit1 by the real reporting.
    EXPECT_EQ(form->Edit1->text(), "3");
}

TEST_F(ScanTest, ResetScanClearsTheDisplays)
{
    HoldTicks();
    // Every display is filled and the counters changed, so that the reset is seen to clear each
    // one.
    form->AddFolderLine("x");
    form->AddFileLine("y");
    form->AddResultLine("z");
    form->ShowFoundCount(4);
    form->ShowElapsed("1時間2分3秒");
    form->ShowDepth(5);
    form->ShowAccessCount(6);
    form->Timer1->setInterval(40);
    ScanState.accessCount = 99;
    form->ResetScan();
    EXPECT_EQ(form->Memo1->lineCount(), 0u);
    EXPECT_EQ(form->Memo2->lineCount(), 0u);
    EXPECT_EQ(form->Memo3->lineCount(), 0u);
    EXPECT_EQ(form->Edit1->text(), "0");
    EXPECT_EQ(form->Edit2->text(), "0時間0分0秒");
    EXPECT_EQ(form->Edit3->text(), "0");
    EXPECT_EQ(form->Edit5->text(), "0");
    // ResetScan sets the interval back to 1 and the depth limit to 25.
    EXPECT_EQ(form->Timer1->interval(), 1);
    EXPECT_EQ(ScanState.accessCount, 0u);
    EXPECT_EQ(ScanState.depthLimit, 25);
}

TEST_F(ScanTest, ScanRunsOnTheTimer)
{
    MakeTree();
    Choose(tmImage);
    // Counts the timer's timeouts while the scan runs on its own.
    QSignalSpy ticks(form->Timer1, &ScanTimer::timeout);
    Click(form->btnStart);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->pStop->caption() == "完了"; }, 10000));
    ExpectState(kIdleAfterWalk);
    EXPECT_EQ(form->Memo3->lineCount(), 13u);
    // The walk took at least five ticks.
    EXPECT_GE(ticks.count(), 5);
    // Once off, the underlying timer stops as well.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->Timer1->isRunning(); }, 1000));
}

TEST_F(ScanTest, PreviewSurfaceShowsPicturesAndBrokenMarks)
{
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string good = tmp.path() + "good.bmp";
    ASSERT_TRUE(red.save(QString::fromStdString(good), "BMP"));
    const std::string broken = tmp.File("broken.jpg", "not a picture at all");
    ScanState.errorImageCount = 0;

    form->PreviewImage(tmp.path(), tmp.path(), "broken.jpg");
    EXPECT_FALSE(form->Image2->isVisible());
    EXPECT_EQ(form->Panel2->caption(), "破損");
    EXPECT_EQ(ScanState.errorImageCount, 1u);

    form->PreviewImage(tmp.path(), tmp.path(), "good.bmp");
    EXPECT_TRUE(form->Image2->isVisible());
    EXPECT_EQ(form->Panel2->caption(), "");
    EXPECT_EQ(form->Image2->image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(ScanState.errorImageCount, 1u);

    // A file that cannot be read leaves the area as it was.
    form->PreviewImage(tmp.path(), tmp.path(), "missing.jpg");
    EXPECT_TRUE(form->Image2->isVisible());
}

// ---------------------------------------------------------------- the scan timer

TEST(ScanTimer, LogicalSwitchAndUnderlyingTimer)
{
    // New: disabled, interval 1, not running.
    ScanTimer timer;
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_EQ(timer.interval(), 1);
    EXPECT_FALSE(timer.isRunning());

    // A handler that switches it off at its start and on at its end, like a tick.
    int ticks = 0;
    bool runningInside = true;
    // Like a tick: switched off at the start and on again at the end while fewer than five ticks
    // have run; the underlying timer must stay running across each re-enable.
    QObject::connect(&timer, &ScanTimer::timeout, [&] {
        timer.setEnabled(false);
        ++ticks;
        timer.setEnabled(ticks < 5);
        runningInside = runningInside && (ticks >= 5 || timer.isRunning());
    });
    // Enabling starts the underlying timer.
    timer.setEnabled(true);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 2000));
    EXPECT_TRUE(runningInside);   // never restarted between quick ticks
    // Off: no more ticks reach the handler and the underlying timer stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer.isRunning(); }, 1000));
    // An extra 20 ms shows that no sixth tick arrives.
    QTest::qWait(20);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer.isEnabled());

    // The interval is set apart from the on/off state.
    timer.setInterval(7);
    EXPECT_EQ(timer.interval(), 7);
}

} // namespace

namespace {

// A drive letter that names no drive of this computer, with no folder typed: the scan does
// not start, and the box says which letter.
TEST_F(MainFormTest, ADriveThatIsNotThereIsSaidAndNoScanStarts)
{
    const struct {
        const char* what;
        int target;
        int drive;   // -1: as at start, nothing chosen and "A:" shown
        const char* text;
    } cases[] = {
        {"as at start", tmVideo, -1, "ドライブ A: はこのコンピューターにありません。"},
        {"A:", tmImage, 0, "ドライブ A: はこのコンピューターにありません。"},
        {"Q:", tmImage, 16, "ドライブ Q: はこのコンピューターにありません。"},
        {"web sites on B:", tmAdultSites, 1, "ドライブ B: はこのコンピューターにありません。"},
        {"the empty item", tmVideo, 26, "ドライブが選ばれていません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        form->rg1->setItemIndex(c.target);
        // Drive indices follow the letters: 0 A:, 1 B:, 16 Q:, 26 the empty item.
        form->cb1->setCurrentIndex(c.drive);
        if (c.drive == -1)
            form->cb1->setEditText(QStringLiteral("A:"));
        Click(form->btnStart);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
        EXPECT_EQ(form->btnStart->caption(), QStringLiteral("調査開始"));
        EXPECT_FALSE(form->Timer1->isEnabled());
        EXPECT_TRUE(form->rg1->isEnabled());
        // Memo3 stays empty: nothing was walked.
        EXPECT_EQ(form->Memo3->lineCount(), 0u);
    }

    // A typed folder is walked whatever the drive box says.
    tmp.File("typed/a.avi", "x");
    dialogs.shown.clear();
    form->rg1->setItemIndex(tmVideo);
    // A: is not a drive here, yet the checked typed folder is walked with no message.
    form->cb1->setCurrentIndex(0);
    form->cbTarget->setChecked(true);
    form->edt_AddressSet->setText(QString::fromStdString(tmp.path() + "typed"));
    Click(form->btnStart);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form->btnStart->caption(), QStringLiteral("実行中"));
    TickToEnd();
    EXPECT_EQ(form->btnStart->caption(), QStringLiteral("調査開始"));
}

} // namespace
