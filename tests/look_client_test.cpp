// The window's side of judging by look, against a helper that misbehaves on command.
#include "look/LookJudgeClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/JudgeTesting.h"
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using vx::LookJudgeClient;
using vx::LookKind;
using vxtest::ChildProcesses;
using vxtest::WaitForAnswer;

namespace {

class LookClient : public ::testing::Test {
protected:
    LookJudgeClient::Options Options(const std::string& start = "ready")
    {
        LookJudgeClient::Options o;
        o.helperPath = VX_FAKE_JUDGE_HELPER;
        o.modelPath = dir.File("model-" + start, start);
        o.pictureBudget = 300ms;
        o.filmBudget = 1500ms;
        o.startBudget = 2s;
        return o;
    }
    // A file whose content tells the fake helper what to do with the job.
    int Job(const std::string& command)
    {
        return vxtest::OpenForJudging(dir.File("job-" + std::to_string(++jobs), command));
    }
    void ExpectNoProcessLeft()
    {
        EXPECT_TRUE(ChildProcesses().empty()) << ChildProcesses().size() << " process(es) left";
    }

    vxtest::TempDir dir;
    int jobs = 0;
};

TEST_F(LookClient, AnswersCarryTheHelpersVerdictAndTheKind)
{
    struct Case {
        const char* command;
        LookKind kind;
        bool judged;
        float score;
    } cases[] = {
        {"ok 70", LookKind::Picture, true, 0.70f},
        {"ok 0", LookKind::Film, true, 0.f},
        {"ok 100", LookKind::Picture, true, 1.f},
        {"notjudged", LookKind::Film, false, 0.f},
        {"kind", LookKind::Picture, true, 0.f},
        {"kind", LookKind::Film, true, 1.f},
    };
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    const pid_t helper = judge.HelperPid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(judge.Submit(Job(c.command), c.kind));
        EXPECT_FALSE(judge.Submit(Job("ok 1"), c.kind)) << "a second job while one is out";
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->judged, c.judged);
        EXPECT_NEAR(v->score, c.score, 1e-5);
        EXPECT_FALSE(judge.Poll()) << "one answer per job";
    }
    EXPECT_EQ(judge.HelperPid(), helper) << "a helper that behaves is kept";
}

TEST_F(LookClient, AMisbehavingHelperMakesTheFileNotJudgedAndIsReplaced)
{
    const char* commands[] = {"crash", "exit", "garbage", "wrongid", "badsum", "long", "hang", "slow 800"};
    LookJudgeClient judge(Options());
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(judge.Submit(Job(command), LookKind::Picture));
        const pid_t helper = judge.HelperPid();
        ASSERT_GT(helper, 0);
        std::chrono::milliseconds waited{};
        const auto v = WaitForAnswer(judge, 3s, &waited);
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->judged);
        EXPECT_LT(waited, 300ms + 2s) << "answered within the start and job budgets";
        EXPECT_EQ(judge.HelperPid(), -1);
        ExpectNoProcessLeft();
        // The next file is judged by a fresh helper.
        ASSERT_TRUE(judge.Submit(Job("ok 40"), LookKind::Picture));
        const auto next = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->judged);
        EXPECT_NEAR(next->score, 0.40f, 1e-5);
        EXPECT_NE(judge.HelperPid(), helper);
    }
}

TEST_F(LookClient, EachKindHasItsOwnBudget)
{
    struct Case {
        const char* command;
        LookKind kind;
        bool judged;
    } cases[] = {
        {"slow 100", LookKind::Picture, true},
        {"slow 600", LookKind::Picture, false},
        {"slow 600", LookKind::Film, true},
        {"slow 2500", LookKind::Film, false},
    };
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(judge.Submit(Job(c.command), c.kind));
        const auto v = WaitForAnswer(judge, 5s);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->judged, c.judged);
        ASSERT_TRUE(judge.Prepare(&error)) << error;
    }
}

TEST_F(LookClient, AHelperThatCannotStartSaysWhyAndLeavesNothing)
{
    struct Case {
        const char* start;
        const char* message;   // part of the text for the user
    } cases[] = {
        {"refuse", "モデルを読み込めません。（no model here）"},
        {"unconfined", "このコンピューターのカーネルでは判定するプログラムを閉じ込められないため、見た目で判定できません。（no seccomp here）"},
        {"crash", "動きません"},
        {"exit", "動きません"},
        {"garbage", "動きません"},
        {"hang", "応答しません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto options = Options(c.start);
        options.startBudget = 300ms;
        LookJudgeClient judge(options);
        std::string error;
        EXPECT_FALSE(judge.Prepare(&error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        ExpectNoProcessLeft();
        // A job given to a helper that does not come up is answered, not judged.
        ASSERT_TRUE(judge.Submit(Job("ok 50"), LookKind::Film));
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->judged);
        ExpectNoProcessLeft();
    }
    auto options = Options();
    options.helperPath = dir.path() + "no-such-helper";
    LookJudgeClient missing(options);
    std::string error;
    EXPECT_FALSE(missing.Prepare(&error));
    EXPECT_NE(error.find("見つかりません"), std::string::npos) << error;
    EXPECT_FALSE(missing.Submit(Job("ok 50"), LookKind::Picture));
}

TEST_F(LookClient, OnlyRegularFilesAreEverSent)
{
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    const std::string fifo = dir.path() + "film.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Dir("folder.mp4");
    const std::string link = dir.path() + "link.mp4";
    ASSERT_EQ(::symlink(dir.File("target.mp4", "ok 90").c_str(), link.c_str()), 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    const int refused[] = {
        ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC),
        ::open("/dev/null", O_RDONLY | O_CLOEXEC),
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        ::open(link.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC),
        pair[0],
        -1,
    };
    for (int fd : refused) {
        SCOPED_TRACE(fd);
        EXPECT_FALSE(judge.Submit(fd, LookKind::Film));
        EXPECT_FALSE(judge.Poll());
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed all the same";
        }
    }
    // The helper's first job is the next regular file: nothing else ever reached it.
    ASSERT_TRUE(judge.Submit(Job("count"), LookKind::Film));
    const auto v = WaitForAnswer(judge, 3s);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->score, 0.01f, 1e-5);
}

TEST_F(LookClient, TheHelperGetsItsSocketAloneAndNoEnvironment)
{
    ::setenv("VEXILO_TEST_SECRET", "1", 1);
    // A descriptor someone forgot to mark close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    LookJudgeClient judge(Options());
    struct Case {
        const char* command;
        float score;
    } cases[] = {
        {"fds", 0.05f},   // /dev/null as 0, 1, 2; the socket; the job's file
        {"env", 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(judge.Submit(Job(c.command), LookKind::Picture));
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->score, c.score, 1e-5);
    }
    ::close(leaked);
    ::unsetenv("VEXILO_TEST_SECRET");
}

TEST_F(LookClient, CancelShutdownAndTheDestructorLeaveNoProcess)
{
    {
        LookJudgeClient judge(Options());
        ASSERT_TRUE(judge.Submit(Job("hang"), LookKind::Film));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(judge.Poll());
        judge.Cancel();
        ExpectNoProcessLeft();
        EXPECT_FALSE(judge.Poll()) << "a cancelled job has no answer";
        // Judging goes on with the next file.
        ASSERT_TRUE(judge.Submit(Job("ok 20"), LookKind::Film));
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->judged);

        judge.Shutdown();
        ExpectNoProcessLeft();
        std::string error;
        ASSERT_TRUE(judge.Prepare(&error)) << "Prepare starts it again: " << error;
        ASSERT_TRUE(judge.Submit(Job("hang"), LookKind::Picture));
    }
    ExpectNoProcessLeft();
}

TEST_F(LookClient, AHelperGoneBetweenJobsIsReplacedWithoutASignal)
{
    // Without MSG_NOSIGNAL the send to the closed socket would end this test program.
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    const pid_t helper = judge.HelperPid();
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(judge.Submit(Job("ok 30"), LookKind::Picture));
    const auto v = WaitForAnswer(judge, 3s);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->judged) << "the file waits for a fresh helper";
    EXPECT_NE(judge.HelperPid(), helper);
    judge.Shutdown();
    ExpectNoProcessLeft();
}

} // namespace
