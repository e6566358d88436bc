// The application shell: ending the program, the error guard and the real message boxes.
#include "app/Application.h"
#include "app/QtDialogs.h"
#include "app/VersionForm.h"
#include "tests/support/MainFormFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace vx;
using vxtest::MainFormTest;

namespace {

// Runs the application's event loop until the program is told to end; a watchdog ends
// it with 99 if nothing does.
int RunLoop(const std::function<void()>& whileRunning)
{
    // The single-shot watchdog exits the loop with 99 after ten seconds. A test whose exit path
    // never fires therefore fails on the return code instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    // This is queued with zero delay so whileRunning starts only after exec() has entered the
    // loop. Any exit it asks for then ends a running loop and becomes exec()'s return value.
    QTimer::singleShot(0, whileRunning);
    return QApplication::exec();
}

// The scan is stepped by hand through Timer1Timer until the walk is two folders deep inside A/B/C.
// The exit item N5 is then triggered in the middle of that walk.
TEST_F(MainFormTest, ExitDuringAScanClosesTheWalkAndEndsWithZero)
{
    tmp.File("driveC/A/B/C/deep.jpg", "x");
    tmp.File("driveC/A/a.jpg", "x");
    Choose(tmImage);
    std::uint32_t countAtExit = 0;
    const int rc = RunLoop([&] {
        Click(form->btnStart);
        // The loop also stops once the timer is disabled, so a walk that ends early cannot spin
        // here forever.
        while (ScanState.depth < 2 && form->Timer1->isEnabled())
            form->Timer1Timer();
        // This is taken just before the exit, so any scan step that ran afterwards would raise
        // accessCount above it.
        countAtExit = ScanState.accessCount;
        form->N5->trigger();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_GE(countAtExit, 1u);
    EXPECT_EQ(ScanState.accessCount, countAtExit);   // no step ran after the exit began
    EXPECT_FALSE(form->Timer1->isEnabled());
    // Every slot of findHandles must be back to kInvalidFindHandle, so no open directory walk
    // survives the exit.
    EXPECT_TRUE(std::all_of(std::begin(ScanState.findHandles), std::end(ScanState.findHandles),
                            [](FindHandle h) { return h == kInvalidFindHandle; }));
    EXPECT_TRUE(dialogs.shown.empty());   // no question, nothing saved
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "results"));
}

TEST_F(MainFormTest, ClosingTheMainWindowEndsTheProgram)
{
    // The version form is parented to the main form and registered with it, so a second top-level
    // window exists when the main one closes.
    TForm2 form2(form.get());
    form->SetVersionForm(&form2);
    const int rc = RunLoop([&] {
        form->N4->trigger();   // the version window stays open meanwhile
        // Closing the main window must end exec() with 0 while the version window is still open. A
        // 99 would mean only the watchdog stopped the loop.
        form->close();
    });
    EXPECT_EQ(rc, 0);
}

// RunGuarded returns true when the callable completes and false when anything escapes it. Each
// escape shows exactly one error box.
TEST(Guard, ShowsWhatEscapesAHandlerAndGoesOn)
{
    vxtest::ScriptedDialogs dialogs;
    EXPECT_TRUE(RunGuarded(dialogs, [] {}));
    EXPECT_TRUE(dialogs.shown.empty());

    EXPECT_FALSE(RunGuarded(dialogs, [] { throw std::runtime_error("書き込めません"); }));
    EXPECT_FALSE(RunGuarded(dialogs, [] { throw 7; }));
    EXPECT_FALSE(RunGuarded(dialogs, [] { throw std::string("not an exception"); }));
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].text, "書き込めません");
    // An int and a std::string carry no std::exception message, so their boxes show empty text.
    EXPECT_EQ(dialogs.shown[1].text, "");
    EXPECT_EQ(dialogs.shown[2].text, "");
    for (const auto& box : dialogs.shown) {
        EXPECT_EQ(box.icon, MsgIcon::Error);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        EXPECT_EQ(box.caption, "Vexilo");
    }
}

TEST(Guard, SystemFailuresReadInJapanese)
{
    vxtest::ScriptedDialogs dialogs;
    // The return values are ignored here; only the box texts matter. The "open" context given to
    // the EACCES error does not appear, so these failures get fixed texts chosen by their kind and
    // code rather than what().
    RunGuarded(dialogs, [] { throw std::bad_alloc(); });
    RunGuarded(dialogs, [] { throw std::system_error(EACCES, std::generic_category(), "open"); });
    RunGuarded(dialogs, [] { throw std::system_error(ENOSPC, std::system_category()); });
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].text, "メモリが足りません。");
    EXPECT_EQ(dialogs.shown[1].text, "アクセス権限がありません。");
    EXPECT_EQ(dialogs.shown[2].text, "ディスクの空き容量が足りません。");
}

TEST(Guard, ProgramEntryShowsAFailureAndStillReturnsZero)
{
    vxtest::ScriptedDialogs dialogs;
    // RunEntry returns 0 whether the body throws or not. A throw costs one box; a clean run shows
    // none.
    EXPECT_EQ(RunEntry(dialogs, [] {}), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(RunEntry(dialogs, [] { throw 1.5; }), 0);
    EXPECT_EQ(RunEntry(dialogs, [] { throw std::logic_error("start-up failed"); }), 0);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // A thrown double has no message, so its box text is empty; the logic_error shows its what()
    // text unchanged.
    EXPECT_EQ(dialogs.shown[0].text, "");
    EXPECT_EQ(dialogs.shown[1].text, "start-up failed");
}

// Inspects the box the dialog service opens, then presses one of its buttons.
struct BoxAnswer {
    explicit BoxAnswer(QMessageBox::StandardButton p) : press(p) {}
    QMessageBox::StandardButton press;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool seen = false;
};

MsgAnswer ShowAndAnswer(const MessageBoxRequest& request, BoxAnswer& answer)
{
    // Show blocks in the box's own modal loop, so the answer must be queued before calling it. The
    // zero-delay timer then fires inside that nested loop while the box is up.
    QTimer::singleShot(0, [&answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.seen = true;
        answer.title = box->windowTitle();
        answer.text = box->text();
        answer.icon = box->icon();
        answer.buttons = box->standardButtons();
        // defaultButton() gives the push button, and standardButton maps it back to the enum so it
        // can be compared with the requested default answer.
        answer.defaultButton = box->standardButton(box->defaultButton());
        // Escape names no button on the box, so box->button would find nothing to click. The
        // Escape key is sent instead, letting the box pick its own escape answer.
        if (answer.press == QMessageBox::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(answer.press)->click();
    });
    QtDialogs dialogs;
    return dialogs.Show(request);
}

TEST(QtDialogs, ShowsTheRequestedBoxAndReturnsTheAnswer)
{
    // The request fields are caption, text, buttons, default answer and icon, in that order, as
    // the checks below confirm.
    BoxAnswer no{QMessageBox::No};
    EXPECT_EQ(ShowAndAnswer({"警告", "ファイル操作を続けますか？", MsgButtons::YesNo, MsgAnswer::Yes,
                             MsgIcon::None},
                            no),
              MsgAnswer::No);
    ASSERT_TRUE(no.seen);
    EXPECT_EQ(no.title, "警告");
    EXPECT_EQ(no.text, "ファイル操作を続けますか？");
    EXPECT_EQ(no.icon, QMessageBox::NoIcon);
    EXPECT_EQ(no.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(no.defaultButton, QMessageBox::Yes);

    // With No as the requested default, the box's default button follows the request rather than a
    // fixed choice.
    BoxAnswer yes{QMessageBox::Yes};
    EXPECT_EQ(ShowAndAnswer({"警告", "q", MsgButtons::YesNo, MsgAnswer::No, MsgIcon::None}, yes),
              MsgAnswer::Yes);
    EXPECT_EQ(yes.defaultButton, QMessageBox::No);

    // Escape on a Yes/No box answers No, even though Yes is the default here.
    BoxAnswer escape{QMessageBox::Escape};
    EXPECT_EQ(ShowAndAnswer({"警告", "q", MsgButtons::YesNo, MsgAnswer::Yes, MsgIcon::None}, escape),
              MsgAnswer::No);

    BoxAnswer ok{QMessageBox::Ok};
    // The text is compared unaltered, so the markup and ampersand are neither escaped nor
    // rendered.
    EXPECT_EQ(ShowAndAnswer(StandardErrorBox("<b>a&b</b>"), ok), MsgAnswer::Ok);
    EXPECT_EQ(ok.icon, QMessageBox::Critical);
    EXPECT_EQ(ok.buttons, QMessageBox::Ok);
    EXPECT_EQ(ok.text, "<b>a&b</b>");   // shown as plain text
}

} // namespace
