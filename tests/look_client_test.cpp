// The window's side of judging by look, against a helper that misbehaves on command.
#include "look/JudgeProtocol.h"
#include "look/LookJudgeClient.h"
#include "look/LookJudgePool.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/JudgeTesting.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;
using vx::LookJudgeClient;
using vx::LookKind;
using vxtest::ChildProcesses;
using vxtest::WaitForAnswer;

namespace {

// Gives each test its own temporary folder for model and job files, plus a counter that keeps job
// file names distinct.
class LookClient : public ::testing::Test {
protected:
    // Options for one client: the fake helper and a model file whose content is `start`, which
    // tells the helper how to behave while it starts. Timing is a one-second stuck limit, progress
    // checked every 20 ms, a processor ceiling of 1.2 and two seconds to start.
    LookJudgeClient::Options Options(const std::string& start = "ready")
    {
        LookJudgeClient::Options o;
        o.helperPath = VX_FAKE_JUDGE_HELPER;
        // The file name carries `start` too, so each start mode has its own path and the error
        // messages can be checked for that exact path.
        o.modelPath = dir.File("model-" + start, start);
        o.stuckLimit = 1s;
        o.progressInterval = 20ms;
        o.processorCeiling = 1.2;
        o.startBudget = 2s;
        return o;
    }
    // A file whose content tells the fake helper what to do with the job.
    int Job(const std::string& command)
    {
        // jobs is incremented before use, giving job-1, job-2 and so on, so no job shares
        // another's file. The descriptor from OpenForJudging is what Submit and SubmitPicture
        // take.
        return vxtest::OpenForJudging(dir.File("job-" + std::to_string(++jobs), command));
    }
    // After a failed start: a killed helper that the system has not yet let go of is taken
    // by the client's next call (here Cancel, which changes nothing else), within moments.
    void ExpectNoHelperLeftBy(LookJudgeClient& judge)
    {
        // Up to 200 rounds of 10 ms, about two seconds, with one Cancel each round, before
        // checking that no child process remains.
        for (int i = 0; i < 200 && !ChildProcesses().empty(); ++i) {
            judge.Cancel();
            std::this_thread::sleep_for(10ms);
        }
        ExpectNoProcessLeft();
    }
    void ExpectNoProcessLeft()
    {
        // On failure the count of remaining processes is printed.
        EXPECT_TRUE(ChildProcesses().empty()) << ChildProcesses().size() << " process(es) left";
    }

    vxtest::TempDir dir;
    int jobs = 0;
};

// The helper answers "ok N" as N hundredths, so 70 gives 0.70. Its "kind" command scores 0 for
// Picture and 1 for Film, which shows the kind passed to Submit reaches the helper.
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
    // Kept so the end of the test can check that no case replaced a helper that answered properly.
    const pid_t helper = judge.HelperPid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(judge.Submit(Job(c.command), c.kind));
        // A client holds one job at a time, so a second Submit before the answer is taken is
        // refused.
        EXPECT_FALSE(judge.Submit(Job("ok 1"), c.kind)) << "a second job while one is out";
        // WaitForAnswer gives up after three seconds, and an empty result fails the case.
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->judged, c.judged);
        EXPECT_NEAR(v->score, c.score, 1e-5);
        // Polling again right after the answer must find nothing: each job has exactly one answer.
        EXPECT_FALSE(judge.Poll()) << "one answer per job";
    }
    EXPECT_EQ(judge.HelperPid(), helper) << "a helper that behaves is kept";
}

// When a file is judged, and why not: the helper's own answer keeps it; a helper that is
// stuck (no processor time for the stuck limit), over its processor budget (the kernel's
// limit, or the window's ceiling above it), crashed, ended or garbled is replaced.
TEST_F(LookClient, BudgetsAndReasonsOfFilesNotJudged)
{
    struct Case {
        const char* command;
        bool judged;
        vx::NotJudged why;
        bool replaced;
    } cases[] = {
        {"ok 70", true, vx::NotJudged::None, false},
        {"slow 600", true, vx::NotJudged::None, false},          // idle, but under the stuck limit
        {"spin 700", true, vx::NotJudged::None, false},          // slow but progressing
        {"notjudged", false, vx::NotJudged::Undecodable, false},
        {"novideo", false, vx::NotJudged::NoVideo, false},
        {"hang", false, vx::NotJudged::Stuck, true},             // no processor time at all
        {"slow 2500", false, vx::NotJudged::Stuck, true},        // idle past the stuck limit
        {"overbudget", false, vx::NotJudged::OverBudget, true},  // the kernel's limit
        {"spinforever", false, vx::NotJudged::OverBudget, true}, // the window's ceiling
        {"crash", false, vx::NotJudged::Crashed, true},
        {"exit", false, vx::NotJudged::Crashed, true},
        {"garbage", false, vx::NotJudged::Garbled, true},
        {"wrongid", false, vx::NotJudged::Garbled, true},
        {"badsum", false, vx::NotJudged::Garbled, true},
        {"long", false, vx::NotJudged::Garbled, true},
    };
    // One client serves all cases. Each case starts with Prepare, which brings a helper up again
    // where the previous case ended one.
    LookJudgeClient judge(Options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string error;
        ASSERT_TRUE(judge.Prepare(&error)) << error;
        const pid_t helper = judge.HelperPid();
        ASSERT_GT(helper, 0);
        ASSERT_TRUE(judge.Submit(Job(c.command), LookKind::Picture));
        // HasRoom is false while a job is out and turns true once its answer has been taken.
        EXPECT_FALSE(judge.HasRoom());
        const auto v = WaitForAnswer(judge, 20s);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->judged, c.judged);
        // Reasons are compared as int so a mismatch prints numbers, with the reason's text
        // alongside.
        EXPECT_EQ(int(v->why), int(c.why)) << vx::NotJudgedText(v->why);
        EXPECT_TRUE(judge.HasRoom());
        if (c.replaced) {
            // -1 means no helper: the one that misbehaved has been ended, and no child process may
            // remain.
            EXPECT_EQ(judge.HelperPid(), -1);
            ExpectNoProcessLeft();
        } else {
            EXPECT_EQ(judge.HelperPid(), helper);
        }
        // The next file is judged, by a fresh helper where the last one was ended.
        ASSERT_TRUE(judge.Submit(Job("ok 40"), LookKind::Picture));
        const auto next = WaitForAnswer(judge, 5s);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->judged);
        EXPECT_NEAR(next->score, 0.40f, 1e-5);
    }
}

TEST_F(LookClient, AHelperThatCannotStartSaysWhyAndLeavesNothing)
{
    using vx::JudgeFailure;
    struct Case {
        const char* start;
        JudgeFailure failure;
        const char* message;   // follows the file's name in the text for the person
    } cases[] = {
        {"missing", JudgeFailure::ModelMissing, " がありません。"},
        {"damaged", JudgeFailure::ModelDamaged, " が壊れていて読み込めません。"},
        {"wrong", JudgeFailure::ModelNotThisNetwork, " が、このプログラムの使うモデルではありません。"},
        {"nosandbox", JudgeFailure::NoSandbox, " が、ファイルを安全に調べるための囲い"},
        {"crash", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"exit", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"garbage", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"badcode", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"okcode", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"lengthlie", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"overlong", JudgeFailure::HelperStopped, " が起動してすぐに止まりました。"},
        {"hang", JudgeFailure::HelperNoAnswer, " が応答しません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto options = Options(c.start);
        // A short start budget keeps the "hang" case quick: no answer within 300 ms must count as
        // HelperNoAnswer.
        options.startBudget = 300ms;
        LookJudgeClient judge(options);
        std::string error;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(judge.Prepare(&error));
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        // A helper killed during the failed start must be gone after a few Cancel calls, before
        // the failure itself is checked.
        ExpectNoHelperLeftBy(judge);
        EXPECT_EQ(judge.LastFailure(), c.failure);
        // The model's or the helper's own file, where it belongs, and what to do.
        const bool model = c.failure == JudgeFailure::ModelMissing
            || c.failure == JudgeFailure::ModelDamaged || c.failure == JudgeFailure::ModelNotThisNetwork;
        const std::string file = model ? options.modelPath : options.helperPath;
        EXPECT_NE(error.find(file + c.message), std::string::npos) << error;
        // Every failure except the missing sandbox must advise rebuilding the program.
        if (c.failure != JudgeFailure::NoSandbox) {
            EXPECT_NE(error.find("プログラムをビルドし直してください。"), std::string::npos) << error;
        }
        // The library's words reach standard error, on one line, never the person.
        EXPECT_EQ(error.find("OpenCV"), std::string::npos) << error;
        // Standard error must start with the fixed two-part prefix and hold exactly one newline,
        // so a multi-line detail from the helper arrives folded onto one line.
        EXPECT_EQ(stderrText.rfind("vexilo: vexilo-judge: ", 0), 0u) << stderrText;
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        if (model || c.failure == JudgeFailure::NoSandbox) {
            // For model and sandbox failures the helper's detail must reach standard error whole,
            // including its library location and a 300-character run of x, not cut short.
            EXPECT_NE(stderrText.find("OpenCV(4.6.0) onnx_importer.cpp:260"), std::string::npos);
            EXPECT_NE(stderrText.find(std::string(300, 'x')), std::string::npos) << "the detail whole";
        }
        // A job given to a helper that does not come up is answered, not judged.
        ::testing::internal::CaptureStderr();
        // Submit is still accepted after a failed start. The job comes back as not judged with
        // NoHelper, so the caller gets an answer instead of waiting forever.
        ASSERT_TRUE(judge.Submit(Job("ok 50"), LookKind::Film));
        const auto v = WaitForAnswer(judge, 3s);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->judged);
        EXPECT_EQ(v->why, vx::NotJudged::NoHelper);
        ExpectNoHelperLeftBy(judge);
    }
    auto options = Options();
    // A helper path with no file behind it fails as HelperMissing. Unlike the failed starts above,
    // Submit then refuses the job outright.
    options.helperPath = dir.path() + "no-such-helper";
    LookJudgeClient missing(options);
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(missing.Prepare(&error));
    EXPECT_EQ(missing.LastFailure(), JudgeFailure::HelperMissing);
    EXPECT_NE(error.find(options.helperPath + " が見つかりません。"), std::string::npos) << error;
    EXPECT_FALSE(missing.Submit(Job("ok 50"), LookKind::Picture));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(LookClient, OnlyRegularFilesAreEverSent)
{
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    // A FIFO, /dev/null, a folder, a symbolic link and a socket are each refused. The link's
    // target holds a valid job command, so following the link would be noticed.
    const std::string fifo = dir.path() + "film.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Dir("folder.mp4");
    const std::string link = dir.path() + "link.mp4";
    ASSERT_EQ(::symlink(dir.File("target.mp4", "ok 90").c_str(), link.c_str()), 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    // The FIFO opens with O_NONBLOCK so the open does not wait for a writer. The link is opened
    // with O_PATH | O_NOFOLLOW, so the descriptor is the link itself. -1 stands for a failed open.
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
        // Each is refused before anything is sent, so there is nothing to poll.
        EXPECT_FALSE(judge.Submit(fd, LookKind::Film));
        EXPECT_FALSE(judge.Poll());
        if (fd >= 0) {
            // F_GETFD failing shows the client closed the refused descriptor itself.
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
    // No Prepare here: the first Submit starts the helper.
    LookJudgeClient judge(Options());
    struct Case {
        const char* command;
        float score;
    } cases[] = {
        {"fds", 0.05f},   // /dev/null as 0, 1, 2; the socket; the job's file
        {"env", 0.f},
    };
    // "fds" must see exactly the five descriptors listed beside it, and "env" must see no
    // environment at all. Those scores show neither the leaked descriptor nor the variable got
    // through.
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
        // Submit without Prepare starts a helper for the job.
        ASSERT_TRUE(judge.Submit(Job("hang"), LookKind::Film));
        std::this_thread::sleep_for(50ms);
        // "hang" never answers, so after 50 ms there is nothing to poll.
        EXPECT_FALSE(judge.Poll());
        // Cancel ends the helper holding the job, leaving no process behind.
        judge.Cancel();
        ExpectNoProcessLeft();
        EXPECT_FALSE(judge.Poll()) << "a cancelled job has no answer";
        // Judging goes on with the next file.
        ASSERT_TRUE(judge.Submit(Job("ok 20"), LookKind::Film));
        const auto v = WaitForAnswer(judge, 3s);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->judged);

        // Shutdown ends the helper, yet the client stays usable afterwards.
        judge.Shutdown();
        ExpectNoProcessLeft();
        std::string error;
        ASSERT_TRUE(judge.Prepare(&error)) << "Prepare starts it again: " << error;
        // This "hang" job is left out when the block closes, so the destructor must end the helper
        // that holds it.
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
    // The helper is killed between jobs, so the client finds out only at the next send.
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    // Gives the kill time to land before the next job is sent.
    std::this_thread::sleep_for(50ms);
    // The job still goes through: the failed send to the dead helper's socket leads to a fresh
    // helper rather than a lost job.
    ASSERT_TRUE(judge.Submit(Job("ok 30"), LookKind::Picture));
    const auto v = WaitForAnswer(judge, 3s);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->judged) << "the file waits for a fresh helper";
    EXPECT_NE(judge.HelperPid(), helper);
    judge.Shutdown();
    ExpectNoProcessLeft();
}

// Several helpers at once: a later file's answer waits for the earlier ones.
TEST_F(LookClient, APoolJudgesAtOnceAndAnswersInSubmissionOrder)
{
    auto options = Options();
    // The pool builds each of its three workers from the factory, here a client with the same
    // options.
    vx::LookJudgePool pool([options] { return std::make_unique<LookJudgeClient>(options); }, 3);
    std::string error;
    ASSERT_TRUE(pool.Prepare(&error)) << error;
    // Prepare on the pool readies every worker, so three helpers run before any job is sent.
    EXPECT_EQ(ChildProcesses().size(), 3u) << "a helper per worker, all made ready";
    // The first answers last, the second first.
    const char* commands[] = {"after 700 10", "after 50 20", "after 300 30", "ok 40", "after 100 50",
                              "crash", "ok 70"};
    std::vector<float> scores;
    std::vector<vx::NotJudged> whys;
    // next indexes commands, out counts jobs in flight, and mostOut keeps the peak of out.
    std::size_t next = 0, mostOut = 0, out = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Each round submits while the pool has room, then takes one answer if one is ready and
    // otherwise sleeps 2 ms. The 20-second deadline ends a run that stalls.
    while (scores.size() < std::size(commands) && std::chrono::steady_clock::now() < until) {
        while (next < std::size(commands) && pool.HasRoom()) {
            ASSERT_TRUE(pool.Submit(Job(commands[next++]), LookKind::Picture));
            mostOut = std::max(mostOut, ++out);
        }
        if (auto v = pool.Poll()) {
            scores.push_back(v->score);
            whys.push_back(v->why);
            --out;
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    ASSERT_EQ(scores.size(), std::size(commands));
    // Scores must arrive in submission order, whatever the helpers' delays. The "crash" job gives
    // 0 with Crashed, and the job after it is still judged.
    const float expected[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.f, 0.7f};
    for (std::size_t i = 0; i < scores.size(); ++i)
        EXPECT_NEAR(scores[i], expected[i], 1e-5) << i;
    EXPECT_EQ(whys[5], vx::NotJudged::Crashed);
    // The slow first jobs keep workers busy, so at least three jobs were out together.
    EXPECT_GE(mostOut, 3u) << "three files out at once";
    EXPECT_FALSE(pool.Poll());
    // Every worker busy: no room; a submission then is refused and its descriptor closed.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.Submit(Job("hang"), LookKind::Picture));
    EXPECT_FALSE(pool.HasRoom());
    const int extra = Job("ok 1");
    // A fourth job while all three workers are busy is refused and its descriptor closed, as with
    // a single client.
    EXPECT_FALSE(pool.Submit(extra, LookKind::Picture));
    EXPECT_EQ(::fcntl(extra, F_GETFD), -1);
    // Cancel drops every job out, so room returns and nothing is left to poll.
    pool.Cancel();
    EXPECT_TRUE(pool.HasRoom());
    EXPECT_FALSE(pool.Poll());
    pool.Shutdown();
    ExpectNoProcessLeft();
}

} // namespace

// Pictures for a person to see: whatever the helper sends is checked against what was asked
// before it is taken; a picture that does not match is no picture and the helper is ended.
TEST_F(LookClient, PicturesAreTakenOnlyAsAskedFor)
{
    struct Case {
        const char* command;
        int edge;
        vx::NotJudged why;   // None: a picture of `width` x `height`
        int width, height;
        bool helperKept;
    } cases[] = {
        {"pic 8 6", 160, vx::NotJudged::None, 8, 6, true},
        {"pic 160 150", 160, vx::NotJudged::None, 160, 150, true},
        // Two chunks, the last one short.
        {"pic 300 200", 400, vx::NotJudged::None, 300, 200, true},
        {"pic 1 1", 1, vx::NotJudged::None, 1, 1, true},
        {"pic-none", 160, vx::NotJudged::Undecodable, 0, 0, true},
        {"pic-oversize", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic 0 5", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-lie", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-badreason", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-shortchunk", 400, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-longchunk", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-answer", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"pic-dies", 400, vx::NotJudged::Crashed, 0, 0, false},
        {"garbage", 160, vx::NotJudged::Garbled, 0, 0, false},
        {"hang", 160, vx::NotJudged::Stuck, 0, 0, false},
    };
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const pid_t helper = judge.HelperPid();
        // The edge bounds both the width and the height a picture may have. The third argument is
        // -1 in every call here.
        ASSERT_TRUE(judge.SubmitPicture(Job(c.command), c.edge, -1));
        EXPECT_FALSE(judge.SubmitPicture(Job("pic 2 2"), c.edge, -1)) << "a second job while one is out";
        std::optional<vx::LookPicture> p;
        // Polls for up to 500 rounds of 10 ms, about five seconds, long enough for "hang" to pass
        // the one-second stuck limit.
        for (int i = 0; i < 500 && !p; ++i) {
            p = judge.PollPicture();
            if (!p)
                std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->why, c.why);
        EXPECT_EQ(p->image.width, c.width);
        EXPECT_EQ(p->image.height, c.height);
        // The pixel count is width × height × 3 bytes, for example 8 × 6 × 3 = 144; a refused
        // picture has none.
        EXPECT_EQ(p->image.pixels.size(), std::size_t(c.width * c.height * 3));
        if (c.why == vx::NotJudged::None) {
            // Every pixel byte of a picture from the helper must be 128, so bytes lost or shifted
            // between chunks would show.
            EXPECT_TRUE(std::all_of(p->image.pixels.begin(), p->image.pixels.end(),
                                    [](std::uint8_t v) { return v == 128; }));
        }
        // Among the failures only "pic-none" keeps the helper: its own no-picture answer is taken
        // like a not-judged verdict, while each malformed message, a crash or a stuck helper ends
        // it.
        EXPECT_EQ(judge.HelperPid() == helper, c.helperKept);
        if (!c.helperKept) {
            // HelperPid is read at the start of each case, so a replacement helper is started
            // before the next case begins.
            ASSERT_TRUE(judge.Prepare(&error)) << error;
        }
    }
    // An edge no job may ask for is refused before anything is sent.
    EXPECT_FALSE(judge.SubmitPicture(Job("pic 2 2"), 0, -1));
    EXPECT_FALSE(judge.SubmitPicture(Job("pic 2 2"), vx::judgewire::kMaxPictureEdge + 1, -1));
    judge.Shutdown();
    ExpectNoProcessLeft();
}

// Two pictures out at once: each comes back in the order asked and is checked against its
// own job; a malformed second answer is refused as the first would be, and a helper that
// fails on the first leaves the second to a new helper.
TEST_F(LookClient, TwoPicturesOutComeBackInOrderEachCheckedAsItsOwn)
{
    struct Want {
        vx::NotJudged why;
        int width, height;
    };
    struct Case {
        const char* first;
        const char* second;
        Want a, b;
    } cases[] = {
        {"pic 8 6", "pic 10 4", {vx::NotJudged::None, 8, 6}, {vx::NotJudged::None, 10, 4}},
        {"pic 160 150", "pic 3 7", {vx::NotJudged::None, 160, 150}, {vx::NotJudged::None, 3, 7}},
        {"pic 8 6", "pic-lie", {vx::NotJudged::None, 8, 6}, {vx::NotJudged::Garbled, 0, 0}},
        {"pic 8 6", "pic-oversize", {vx::NotJudged::None, 8, 6}, {vx::NotJudged::Garbled, 0, 0}},
        {"pic 8 6", "pic-longchunk", {vx::NotJudged::None, 8, 6}, {vx::NotJudged::Garbled, 0, 0}},
        {"pic 8 6", "pic-none", {vx::NotJudged::None, 8, 6}, {vx::NotJudged::Undecodable, 0, 0}},
        {"pic-none", "pic 10 4", {vx::NotJudged::Undecodable, 0, 0}, {vx::NotJudged::None, 10, 4}},
        {"pic-lie", "pic 10 4", {vx::NotJudged::Garbled, 0, 0}, {vx::NotJudged::None, 10, 4}},
        {"pic-dies", "pic 10 4", {vx::NotJudged::Crashed, 0, 0}, {vx::NotJudged::None, 10, 4}},
    };
    LookJudgeClient judge(Options());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        std::string error;
        ASSERT_TRUE(judge.Prepare(&error)) << error;
        // SubmitNextPicture queues behind a picture already out, so with nothing out there is no
        // room for one.
        EXPECT_FALSE(judge.HasRoomForNextPicture()) << "nothing out to go behind";
        ASSERT_TRUE(judge.SubmitPicture(Job(c.first), 400, -1));
        ASSERT_TRUE(judge.HasRoomForNextPicture());
        // The edge is checked here too before anything is sent.
        EXPECT_FALSE(judge.SubmitNextPicture(Job("pic 2 2"), 0, -1)) << "an edge no job may ask for";
        ASSERT_TRUE(judge.SubmitNextPicture(Job(c.second), 400, -1));
        EXPECT_FALSE(judge.HasRoomForNextPicture());
        // At most two pictures may be out, so a third is refused by either call.
        EXPECT_FALSE(judge.SubmitNextPicture(Job("pic 2 2"), 160, -1)) << "a third while two are out";
        EXPECT_FALSE(judge.SubmitPicture(Job("pic 2 2"), 160, -1));
        // Answers come back in submission order, each checked against its own request. After
        // "pic-dies" the second job still comes back as a picture.
        for (const Want& want : {c.a, c.b}) {
            std::optional<vx::LookPicture> p;
            for (int i = 0; i < 500 && !p; ++i) {
                p = judge.PollPicture();
                if (!p)
                    std::this_thread::sleep_for(10ms);
            }
            ASSERT_TRUE(p);
            EXPECT_EQ(p->why, want.why) << vx::NotJudgedText(p->why);
            EXPECT_EQ(p->image.width, want.width);
            EXPECT_EQ(p->image.height, want.height);
            EXPECT_EQ(p->image.pixels.size(), std::size_t(want.width * want.height * 3));
        }
        // A short wait gives a stray third answer time to arrive, so the check below could see it.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(judge.PollPicture()) << "one picture per job";
        EXPECT_TRUE(judge.HasRoomForPicture());
    }
    judge.Shutdown();
    ExpectNoProcessLeft();
}

// The picture message alone, as the window reads it.
TEST(LookPictureMessage, OnlyAWellFormedMessageToTheJobAskedIsRead)
{
    namespace wire = vx::judgewire;
    // Builds a well-formed picture header for job 7 whose byte count is width × height × 3. Each
    // case below changes one thing from it.
    auto made = [](int w, int h) {
        wire::PictureMessage m;
        m.jobId = 7;
        m.made = 1;
        m.width = std::uint16_t(w);
        m.height = std::uint16_t(h);
        m.bytes = std::uint32_t(w * h * 3);
        return m;
    };
    struct Case {
        const char* what;
        wire::PictureMessage m;
        std::size_t size;
        bool ok;
    };
    std::vector<Case> cases;
    // A 160 × 90 picture's header plus its 160 × 90 × 3 = 43,200 pixel bytes.
    const std::size_t full = sizeof(wire::PictureMessage) + 160 * 90 * 3;
    cases.push_back({"a picture and its pixels", made(160, 90), full, true});
    cases.push_back({"one byte more", made(160, 90), full + 1, false});
    cases.push_back({"one byte less", made(160, 90), full - 1, false});
    cases.push_back({"its fields alone", made(160, 90), sizeof(wire::PictureMessage), false});
    // For a 160 × 160 picture, the header plus one chunk is refused as not the whole picture.
    cases.push_back({"a large one's first chunk", made(160, 160),
                     sizeof(wire::PictureMessage) + wire::kPictureChunk, false});
    // 161 is one over the 160 edge passed to ReadPictureMessage below, tried as the width and then
    // as the height.
    auto m = made(161, 90);
    cases.push_back({"wider than asked", m, sizeof m + 161 * 90 * 3, false});
    m = made(90, 161);
    cases.push_back({"taller than asked", m, sizeof m + 161 * 90 * 3, false});
    m = made(160, 90);
    m.jobId = 8;
    cases.push_back({"another job", m, full, false});
    m = made(160, 90);
    m.magic = 0;
    cases.push_back({"no magic", m, full, false});
    m = made(160, 90);
    m.type = wire::Type::Answer;
    cases.push_back({"another type", m, full, false});
    m = made(160, 90);
    m.bytes += 3;
    cases.push_back({"bytes not its pixels", m, full + 3, false});
    m = made(160, 90);
    m.reason = 2;
    cases.push_back({"made, with a reason", m, full, false});
    m = made(160, 90);
    m.made = 2;
    cases.push_back({"made neither 0 nor 1", m, full, false});
    // A zeroed message with made 0 carries no picture, only a reason.
    m = wire::PictureMessage{};
    m.jobId = 7;
    m.reason = std::uint16_t(vx::NotJudged::NoVideo);
    cases.push_back({"none, the helper's reason", m, sizeof m, true});
    // NoVideo is a reason the helper may give, but Stuck belongs to the window and is refused when
    // it comes from the helper.
    m.reason = std::uint16_t(vx::NotJudged::Stuck);
    cases.push_back({"none, the window's reason", m, sizeof m, false});
    m.reason = std::uint16_t(vx::NotJudged::Undecodable);
    m.width = 4;
    cases.push_back({"none, with a size", m, sizeof m, false});
    // One buffer, large enough for a header, one chunk and one byte more, is reused for every
    // case. Only the first c.size bytes are passed to ReadPictureMessage.
    std::vector<char> buf(sizeof(wire::PictureMessage) + wire::kPictureChunk + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(buf.data(), &c.m, sizeof c.m);
        int w = -1, h = -1;
        vx::NotJudged why = vx::NotJudged::Crashed;
        // Job 7 and edge 160 are what was asked, and each case must be read or refused as its ok
        // says.
        EXPECT_EQ(wire::ReadPictureMessage(buf.data(), c.size, 7, 160, &w, &h, &why), c.ok);
    }
}

// A film's verdict says when its best frame comes; nothing else may carry a time.
TEST(LookAnswer, OnlyAJudgedFilmCarriesAFrameTime)
{
    namespace wire = vx::judgewire;
    wire::AnswerMessage m;
    m.jobId = 3;
    m.judged = 1;
    m.probabilities[vx::lcPorn] = 0.75f;
    m.probabilities[vx::lcNeutral] = 0.25f;
    m.score = 0.75f;
    m.frameSeconds = 42.5f;
    vx::LookVerdict v;
    // A judged film answer with a frame time of 42.5 s is read, and the time is kept.
    ASSERT_TRUE(wire::ReadAnswer(&m, sizeof m, 3, LookKind::Film, &v));
    EXPECT_FLOAT_EQ(v.frameSeconds, 42.5f);
    // The same message is refused for a picture, since only a film may carry a time.
    EXPECT_FALSE(wire::ReadAnswer(&m, sizeof m, 3, LookKind::Picture, &v));
    // A negative, NaN or very large time is each refused, even for a judged film.
    for (float bad : {-1.f, std::nanf(""), 2e9f}) {
        m.frameSeconds = bad;
        EXPECT_FALSE(wire::ReadAnswer(&m, sizeof m, 3, LookKind::Film, &v)) << bad;
    }
    // A not-judged answer that carries a time is refused as well.
    m = wire::AnswerMessage{};
    m.jobId = 3;
    m.reason = std::uint16_t(vx::NotJudged::Undecodable);
    m.frameSeconds = 1;
    EXPECT_FALSE(wire::ReadAnswer(&m, sizeof m, 3, LookKind::Film, &v));
}
