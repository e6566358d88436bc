// The fences the judging helper puts up around itself, tried in a child process.
#include "look/judge/Sandbox.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process and returns its exit status (0: every check held).
template <class F>
int InChild(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(LookSandbox, NoNetworkNoPathsNoStrayDescriptorsAndLimits)
{
    // Opened before the fences: one kept (as a job's file would be), one left over.
    const int kept = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const int stray = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(kept, 0);
    const int status = InChild([&] {
        ::dup2(kept, 3);
        vx::CloseInheritedDescriptors(3);
        if (::fcntl(stray, F_GETFD) != -1)
            return 1;
        vx::SandboxLimits limits;
        vx::SandboxReport report;
        vx::EnterSandbox(limits, &report);
        vx::CloseSandbox(limits, &report);
        if (!report.limits)
            return 2;
        if (std::getenv("VEXILO_SANDBOX_REPORT"))
            std::fprintf(stderr, "network %d paths %d\n", report.network, report.paths);
        rlimit r{};
        ::getrlimit(RLIMIT_AS, &r);
        if (r.rlim_cur != limits.addressSpace)
            return 3;
        ::getrlimit(RLIMIT_CORE, &r);
        if (r.rlim_cur != 0)
            return 4;
        ::getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_cur != limits.openFiles)
            return 5;
        if (report.network) {
            // Nothing to reach: not even this machine's own address.
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(9);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                return 6;
        }
        if (report.paths && ::open("/etc/hostname", O_RDONLY) >= 0)
            return 7;
        // The descriptors already held still read.
        char c;
        if (::pread(3, &c, 1, 0) != 1)
            return 8;
        // A memory limit that holds.
        if (::malloc(std::size_t(2) << 30) != nullptr)
            return 9;
        return 0;
    });
    EXPECT_EQ(status, 0);
    ::close(kept);
    ::close(stray);
}

TEST(LookSandbox, AJobPastItsProcessorBudgetEnds)
{
    const int status = InChild([] {
        vx::SetJobProcessorBudget(0.1);
        volatile unsigned long spins = 0;
        for (;;)
            spins = spins + 1;
        return 0;
    });
    EXPECT_EQ(status, 100 + SIGXCPU);
}

} // namespace
