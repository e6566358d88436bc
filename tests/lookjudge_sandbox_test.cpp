// The fences the judging helper puts up around itself, tried in a child process.
#include "look/judge/Sandbox.h"
#include "look/judge/SyscallFilter.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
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

double ProcessSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Spin(double seconds)
{
    const double until = ProcessSeconds() + seconds;
    volatile unsigned long spins = 0;
    while (ProcessSeconds() < until)
        spins = spins + 1;
}

bool Refused(long result, int expected = EPERM)
{
    return result == -1 && errno == expected;
}

TEST(LookSandbox, NoNetworkNoPathsNoPrivilegeNoStrayDescriptorsAndLimits)
{
    // Opened before the fences: one kept (as a job's file would be), one left over.
    const int kept = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const int stray = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(kept, 0);
    const bool root = ::geteuid() == 0;
    const int status = InChild([&] {
        ::dup2(kept, 3);
        vx::CloseInheritedDescriptors(3);
        if (::fcntl(stray, F_GETFD) != -1)
            return 1;
        vx::SandboxLimits limits;
        vx::SandboxReport report;
        vx::EnterSandbox(limits, &report);
        vx::ForbidPaths({}, &report);
        if (!report.limits || !report.capabilities || !report.identity)
            return 2;
        if (std::getenv("VEXILO_SANDBOX_REPORT"))
            std::fprintf(stderr, "network %d paths %d scopes %d\n", report.network, report.paths, report.scopes);
        rlimit r{};
        ::getrlimit(RLIMIT_AS, &r);
        if (!vx::SanitizerBuild() && r.rlim_cur != limits.addressSpace)
            return 3;
        ::getrlimit(RLIMIT_CORE, &r);
        if (r.rlim_cur != 0)
            return 4;
        if (root && (::getuid() == 0 || ::geteuid() == 0 || ::getgid() == 0 || ::getgroups(0, nullptr) != 0))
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
        // No file but the system's own opens: a decoder may load its plugins, no more.
        if (report.paths && (::open("/etc/hostname", O_RDONLY) >= 0 || ::open("/tmp", O_RDONLY) >= 0
                             || ::open("/usr/lib", O_RDONLY | O_DIRECTORY) < 0))
            return 7;
        // The descriptors already held still read.
        char c;
        if (::pread(3, &c, 1, 0) != 1)
            return 8;
        // A memory limit that holds (a sanitizer build has the decoders' size checks alone).
        if (!vx::SanitizerBuild() && ::malloc(std::size_t(2) << 30) != nullptr)
            return 9;
        vx::CloseSandbox(limits, 3, &report);
        if (!report.filter || !vx::Confined(report))
            return 10;
        ::getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_cur != limits.openFiles)
            return 11;
        if (::pread(3, &c, 1, 0) != 1)
            return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);
    ::close(kept);
    ::close(stray);
}

// Landlock's scopes alone (no filter, no change of user): no signal reaches a process
// outside, however privileged, nor does a connection reach an abstract socket outside.
TEST(LookSandbox, ScopesKeepSignalsAndAbstractSocketsIn)
{
    const std::string name = "vexilo-scope-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const pid_t victim = ::fork();
    if (victim == 0) {
        for (;;)
            ::pause();
    }
    const int status = InChild([&] {
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        vx::SandboxReport report;
        vx::ForbidPaths({}, &report);
        if (!report.scopes)
            return 0;   // a kernel before Landlock 6
        if (::kill(::getpid(), 0) != 0 || !Refused(::kill(victim, SIGKILL)))
            return 1;
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || !Refused(::connect(s, reinterpret_cast<const sockaddr*>(&a), len)))
            return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(::waitpid(victim, nullptr, WNOHANG), 0) << "the victim lives";
    const int c = ::accept(listener, nullptr, nullptr);
    EXPECT_LT(c, 0) << "no connection came";
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);
    ::close(listener);
}

// The filter alone, in a process that is otherwise unfenced: what judging needs works, on
// every thread; what reaches out fails with EPERM.
TEST(LookSandbox, TheFilterAllowsJudgingAndNothingElse)
{
    if (!vx::KernelFiltersSyscalls())
        GTEST_SKIP() << "this kernel cannot filter system calls";
    const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const int status = InChild([&] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || ::dup2(file, 7) != 7
            || ::dup2(pair[0], 3) != 3)
            return 1;
        std::string why;
        vx::SyscallFilterOptions options;
        options.socket = 3;
        options.firstJobFd = 4;
        if (!vx::LoadSyscallFilter(options, &why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 2;
        }
        char c;
        struct stat st;
        if (::pread(7, &c, 1, 0) != 1 || ::fstat(7, &st) != 0 || ::lseek(7, 1, SEEK_SET) != 1 || ::read(7, &c, 1) != 1)
            return 3;
        if (::send(3, "x", 1, 0) != 1 || ::write(2, "", 0) != 0)
            return 4;
        // A thread comes (through clone, once clone3 says it is not there) and goes.
        bool ran = false;
        std::thread([&] { ran = true; }).join();
        if (!ran)
            return 5;
        clone_args args{};
        args.exit_signal = SIGCHLD;
        if (!Refused(::syscall(SYS_clone3, &args, sizeof args), ENOSYS))
            return 6;
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (!Refused(child))
            return 7;
        if (::kill(::getpid(), 0) != 0 || !Refused(::kill(::getppid(), 0)) || !Refused(::kill(1, 0))
            || !Refused(::kill(-1, 0)) || !Refused(::kill(0, 0)))
            return 8;
        if (!Refused(::open("/usr/lib/os-release", O_RDONLY)) || !Refused(::socket(AF_UNIX, SOCK_STREAM, 0))
            || !Refused(::write(7, "x", 1), vx::SanitizerBuild() ? EBADF : EPERM) || !Refused(::fchmod(7, 0777)) || !Refused(::close(1))
            || !Refused(::dup(7)) || !Refused(::fcntl(7, F_DUPFD, 10)) || !Refused(::recv(pair[1], &c, 1, MSG_DONTWAIT))
            || !Refused(::fstatat(AT_FDCWD, "/etc/passwd", &st, 0)))
            return 9;
        // Only the low 32 bits name a descriptor: high bits do not sneak a write past.
        if (!Refused(::syscall(SYS_write, 0x100000007L, "x", 1), vx::SanitizerBuild() ? EBADF : EPERM) || !Refused(::syscall(SYS_close, 0x100000001L)))
            return 10;
        if (::close(7) != 0)
            return 11;
        return 0;
    });
    EXPECT_EQ(status, 0);
    ::close(file);
}

TEST(LookSandbox, AJobPastItsProcessorBudgetEnds)
{
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "under the filter" : "without it");
        if (filtered && !vx::KernelFiltersSyscalls())
            continue;
        const int status = InChild([&] {
            vx::SetJobProcessorBudget(0.1);
            std::string why;
            if (filtered && !vx::LoadSyscallFilter({}, &why))
                return 1;
            vx::SetJobProcessorBudget(0.1);
            volatile unsigned long spins = 0;
            for (;;)
                spins = spins + 1;
            return 0;
        });
        EXPECT_EQ(status, 100 + SIGXCPU);
    }
}

// Each job's budget counts from its start on the clock the kernel keeps: many jobs that
// each stay under it, one after the other, never end the process (the processor time a
// job is charged is never sampled ahead of what it used).
TEST(LookSandbox, JobsUnderTheirBudgetAreNeverEnded)
{
    const int status = InChild([] {
        // The process's clock, read while a timer runs, moves a scheduler tick at a time, and
        // on a loaded virtual machine one update may also carry time the host took from the
        // processor: each job stays a quarter second under its budget by that clock. A budget
        // counted from an earlier job's start would end one of the first ten.
        for (int job = 0; job < 40; ++job) {
            vx::SetJobProcessorBudget(0.3);
            Spin(0.05);
        }
        vx::SetJobProcessorBudget(0);
        Spin(0.05);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
