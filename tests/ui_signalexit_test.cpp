// Ending the program from outside: SIGTERM, SIGINT and SIGHUP reach the event loop as one
// call, and a window ended while it reads a browser store leaves no copy behind.
#include "app/SignalExit.h"
#include "tests/support/BrowserStores.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/ScopedEnv.h"

#include <QCheckBox>
#include <QElapsedTimer>

#include <csignal>
#include <dirent.h>

using namespace vx;

namespace {

bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(SignalExit, EachSignalBecomesOneCallOnTheEventLoop)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        int calls = 0;
        {
            SignalExit exit([&calls] { ++calls; });
            ASSERT_TRUE(exit.Installed());
            raise(sig);
            raise(sig);   // a second one before the loop runs: still one exit
            EXPECT_EQ(calls, 0);   // nothing runs inside the handler
            EXPECT_TRUE(WaitFor([&] { return calls > 0; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 1);
        }
        struct sigaction after {};
        sigaction(sig, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);   // given back
    }
}

class SignalDuringScanTest : public vxtest::MainFormTest {
protected:
    vxtest::TempDir scratch;
    vxtest::ScopedEnv tmpdir{"TMPDIR", scratch.path()};

    int Copies()
    {
        DIR* d = opendir(scratch.path().c_str());
        int n = 0;
        while (const dirent* e = d ? readdir(d) : nullptr)
            n += std::string_view(e->d_name).find("vexilo-web-") != std::string_view::npos;
        if (d)
            closedir(d);
        return n;
    }
};

TEST_F(SignalDuringScanTest, TheWindowEndedWhileReadingAStoreLeavesNoCopy)
{
    const std::string profile = "home/u/.config/chromium/Default/";
    tmp.Dir("driveC/" + profile);
    std::vector<std::string> urls;
    for (int i = 0; i < 50000; ++i)
        urls.push_back("https://h" + std::to_string(i) + ".test/" + std::string(200, 'p'));
    vxtest::MakeStore(driveC + profile + "History", vxtest::Store::ChromiumHistory, urls);
    form->cbWebBrowsers->setChecked(true);
    Choose(tmUnknownWeb);
    HoldTicks();
    form->btnStartClick();
    for (int i = 0; i < 10000 && form->Memo3->lineCount() == 0; ++i)
        form->Timer1Timer();
    form->Timer1Timer();
    ASSERT_EQ(Copies(), 1);

    // As the program's entry wires it: the exit path ends the timer and the window goes.
    SignalExit exit([this] {
        form->Timer1->setEnabled(false);
        form.reset();
    });
    raise(SIGTERM);
    ASSERT_TRUE(WaitFor([this] { return form == nullptr; }));
    EXPECT_EQ(Copies(), 0);
}

} // namespace
