// Several workers made by one forking vexilo-judge: each judges as a lone helper does, one
// that dies or hangs costs its own file alone and is replaced, and none outlives the pool.
#include "look/LookJudgeGroup.h"
#include "look/LookJudgePool.h"
#include "look/judge/JudgeSide.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/JudgeTesting.h"
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace std::chrono_literals;
using vx::LookJudgeClient;
using vx::LookKind;
using vxtest::ChildProcesses;

namespace {

pid_t ParentOf(pid_t pid)
{
    const std::string stat = vxtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren == std::string::npos ? -1 : std::atoi(stat.c_str() + paren + 4);
}

bool Gone(pid_t pid)
{
    if (pid <= 0)
        return false;
    // Killed workers are reaped by their forking helper within moments, not left as zombies
    // for the system to collect.
    for (int i = 0; i < 50; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class LookFork : public ::testing::Test {
protected:
    LookJudgeClient::Options Options()
    {
        LookJudgeClient::Options o;
        o.helperPath = VX_JUDGE_HELPER;
        o.modelPath = vx::LookModelPath();
        o.stuckLimit = 1s;
        o.progressInterval = 20ms;
        o.startBudget = 30s;
        return o;
    }
    int Picture(int width, int height)
    {
        const std::string path = dir.File("p" + std::to_string(++files) + ".jpg",
                                          vxtest::EncodeJpeg(vxtest::TexturedPicture(width, height)));
        return vxtest::OpenForJudging(path);
    }
    LookJudgeClient& Client(vx::LookJudgePool& pool, int i)
    {
        return *dynamic_cast<LookJudgeClient*>(pool.Worker(i));
    }
    // The answers to every job out, in submission order.
    std::vector<vx::LookVerdict> Answers(vx::LookJudgePool& pool, std::size_t count)
    {
        std::vector<vx::LookVerdict> out;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            if (auto v = pool.Poll())
                out.push_back(*v);
            else
                std::this_thread::sleep_for(2ms);
        }
        return out;
    }
    void ExpectNothingLeft(const std::vector<pid_t>& workers)
    {
        EXPECT_TRUE(ChildProcesses().empty()) << ChildProcesses().size() << " process(es) left";
        for (pid_t w : workers)
            EXPECT_TRUE(Gone(w)) << "worker " << w << " left";
    }

    vxtest::TempDir dir;
    int files = 0;
};

TEST_F(LookFork, WorkersOfOneForkingHelperJudgeAndEndWithThePool)
{
    vx::LookJudgePool pool(vx::LookJudgeFactory(3, Options()), 3);
    std::string error;
    ASSERT_TRUE(pool.Prepare(&error)) << error;
    const auto children = ChildProcesses();
    ASSERT_EQ(children.size(), 1u) << "one helper started, the workers made by it";
    std::set<pid_t> workers;
    for (int i = 0; i < 3; ++i) {
        LookJudgeClient& c = Client(pool, i);
        EXPECT_TRUE(c.Forked());
        ASSERT_GT(c.HelperPid(), 0);
        EXPECT_EQ(ParentOf(c.HelperPid()), children[0]);
        workers.insert(c.HelperPid());
    }
    EXPECT_EQ(workers.size(), 3u);
    std::vector<vx::LookVerdict> answers;
    int sent = 0;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         answers.size() < 9 && std::chrono::steady_clock::now() < until;) {
        while (sent < 9 && pool.HasRoom())
            ASSERT_TRUE(pool.Submit(Picture(320 + 40 * sent++, 240), LookKind::Picture));
        if (auto v = pool.Poll())
            answers.push_back(*v);
        else
            std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(answers.size(), 9u);
    for (const vx::LookVerdict& v : answers)
        EXPECT_TRUE(v.judged) << vx::NotJudgedText(v.why);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(workers.count(Client(pool, i).HelperPid())) << "no worker was replaced";
    pool.Shutdown();
    ExpectNothingLeft({workers.begin(), workers.end()});

    // The next scan starts them again.
    ASSERT_TRUE(pool.Prepare(&error)) << error;
    EXPECT_TRUE(Client(pool, 0).Forked());
    ASSERT_TRUE(pool.Submit(Picture(200, 100), LookKind::Picture));
    const auto again = Answers(pool, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].judged);
    const pid_t w = Client(pool, 0).HelperPid();
    pool.Shutdown();
    ExpectNothingLeft({w});
}

// A worker that dies in the middle of a job (as a decoder crash or its budget would end it)
// or hangs without using processor time costs that file alone: the others go on, and the next file
// finds a fresh worker made by the same forking helper.
TEST_F(LookFork, AWorkerKilledOrStuckMidJobCostsItsFileAlone)
{
    struct Case {
        const char* name;
        int signal;
        vx::NotJudged why;
    };
    // SIGXCPU is what the kernel sends a worker past its job's processor budget: the
    // forking helper, its parent, tells the window how it ended.
    const Case cases[] = {{"killed", SIGKILL, vx::NotJudged::Crashed},
                          {"stuck", SIGSTOP, vx::NotJudged::Stuck},
                          {"over its budget", SIGXCPU, vx::NotJudged::OverBudget}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::LookJudgePool pool(vx::LookJudgeFactory(2, Options()), 2);
        std::string error;
        ASSERT_TRUE(pool.Prepare(&error)) << error;
        const pid_t forker = ChildProcesses().at(0);
        const pid_t victim = Client(pool, 0).HelperPid();
        const pid_t other = Client(pool, 1).HelperPid();
        ASSERT_TRUE(pool.Submit(Picture(3000, 2000), LookKind::Picture));   // to the first idle worker
        ASSERT_TRUE(pool.Submit(Picture(640, 480), LookKind::Picture));
        ASSERT_EQ(::kill(victim, c.signal), 0);
        std::vector<vx::LookVerdict> answers = Answers(pool, 2);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_FALSE(answers[0].judged);
        EXPECT_EQ(answers[0].why, c.why) << vx::NotJudgedText(answers[0].why);
        EXPECT_TRUE(answers[1].judged);
        EXPECT_TRUE(Gone(victim)) << "the window ended it";
        EXPECT_EQ(Client(pool, 1).HelperPid(), other) << "the other worker is untouched";

        // Judging goes on, on both workers, the lost one made again by the forking helper.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pool.Submit(Picture(400, 300 + i), LookKind::Picture));
        answers = Answers(pool, 2);
        ASSERT_EQ(answers.size(), 2u);
        for (const vx::LookVerdict& v : answers)
            EXPECT_TRUE(v.judged) << vx::NotJudgedText(v.why);
        const pid_t fresh = Client(pool, 0).HelperPid();
        EXPECT_TRUE(Client(pool, 0).Forked());
        ASSERT_GT(fresh, 0);
        EXPECT_NE(fresh, victim);
        EXPECT_EQ(ParentOf(fresh), forker);
        pool.Shutdown();
        ExpectNothingLeft({fresh, other});
    }
}

} // namespace
