#include "look/judge/Sandbox.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace vx {

void CloseInheritedDescriptors(int keep)
{
    // close_range where the kernel has it; else each open descriptor listed by /proc.
    bool done;
    if (keep <= 2)
        done = ::close_range(3, ~0U, 0) == 0;
    else
        done = (keep == 3 || ::close_range(3, unsigned(keep - 1), 0) == 0)
            && ::close_range(unsigned(keep + 1), ~0U, 0) == 0;
    if (done)
        return;
    std::vector<int> open;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != keep && fd != own)
                open.push_back(fd);
        }
        ::closedir(d);
    }
    for (int fd : open)
        ::close(fd);
}

namespace {

bool SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit r{soft, hard};
    return ::setrlimit(resource, &r) == 0;
}

bool CutNetwork()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    // As an ordinary user a network namespace needs a user namespace of its own; the
    // kernel's ids of the process stay what they are, so reading our own files still works.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
}

bool ForbidPaths()
{
#ifdef LANDLOCK_CREATE_RULESET_VERSION
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0,
                               LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = (1ULL << 13) - 1;   // every right of the first version
    if (abi >= 2)
        attr.handled_access_fs |= 1ULL << 13;    // refer
    if (abi >= 3)
        attr.handled_access_fs |= 1ULL << 14;    // truncate
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    // A ruleset with no rule: nothing below / may be opened, made or removed.
    const bool ok = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return ok;
#else
    return false;
#endif
}

} // namespace

void EnterSandbox(const SandboxLimits& limits, SandboxReport* report)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    report->network = CutNetwork();
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    report->limits = SetLimit(RLIMIT_CORE, 0, 0)
        && SetLimit(RLIMIT_AS, limits.addressSpace, limits.addressSpace)
        && SetLimit(RLIMIT_CPU, limits.cpuSecondsTotal,
                    std::min<rlim_t>(cpu.rlim_max, limits.cpuSecondsTotal));
}

void CloseSandbox(const SandboxLimits& limits, SandboxReport* report)
{
    report->limits = SetLimit(RLIMIT_NOFILE, limits.openFiles, limits.openFiles) && report->limits;
    report->paths = ForbidPaths();
}

void SetJobProcessorBudget(double seconds)
{
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const double used = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    rlimit r{};
    ::getrlimit(RLIMIT_CPU, &r);
    const rlim_t soft = rlim_t(std::ceil(used + seconds));
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? soft : std::min(soft, r.rlim_max);
    ::setrlimit(RLIMIT_CPU, &r);
}

} // namespace vx
