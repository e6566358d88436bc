#include "look/judge/Sandbox.h"
#include "look/judge/SyscallFilter.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

// Landlock's later additions, for headers older than the kernels that have them.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#endif
#ifndef LANDLOCK_ACCESS_NET_CONNECT_TCP
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif
#ifndef PR_CAP_AMBIENT
#define PR_CAP_AMBIENT 47
#define PR_CAP_AMBIENT_IS_SET 1
#define PR_CAP_AMBIENT_CLEAR_ALL 4
#endif

namespace vx {

bool SanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool Confined(const SandboxReport& report)
{
    return report.filter && report.capabilities && report.identity;
}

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

bool StartedByRoot()
{
    uid_t r, e, s;
    return ::getresuid(&r, &e, &s) != 0 || r == 0 || e == 0 || s == 0;
}

bool NoRootIdentity()
{
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    return ::getresuid(&ru, &eu, &su) == 0 && ::getresgid(&rg, &eg, &sg) == 0
        && ru != 0 && eu != 0 && su != 0 && rg != 0 && eg != 0 && sg != 0;
}

// The unprivileged identity a helper started by root takes: `nobody`'s, looked up while
// files can still be read; its conventional ids when the system has none.
void NobodyIds(uid_t* uid, gid_t* gid)
{
    *uid = 65534;
    *gid = 65534;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwnam_r("nobody", &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_uid != 0
        && found->pw_gid != 0) {
        *uid = found->pw_uid;
        *gid = found->pw_gid;
    }
}

bool BecomeNobody(std::string* why)
{
    uid_t uid;
    gid_t gid;
    NobodyIds(&uid, &gid);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        *why = std::string("cannot leave root: ") + std::strerror(errno);
        return false;
    }
    return ::getgroups(0, nullptr) == 0 && NoRootIdentity();
}

// Empties the bounding set, which takes CAP_SETPCAP: as root, or in a user namespace of
// its own. False when a capability stays in it.
bool DropBoundingSet()
{
    bool ok = true;
    for (int cap = 0; cap < 64; ++cap) {
        const int in = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (in < 0)
            break;   // past the kernel's last capability
        if (in == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            ok = false;
    }
    return ok;
}

bool ClearCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    const bool set = ::syscall(SYS_capset, &header, data) == 0;
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return set;
}

// No capability effective, permitted, inheritable or ambient, and none in the bounding set
// when it could be emptied (an ordinary user without a user namespace cannot; with no new
// privileges and no exec it gives nothing).
bool HoldsNoCapability(bool boundingEmptied)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const auto& d : data)
        if (d.effective || d.permitted || d.inheritable)
            return false;
    for (int cap = 0; cap < 64; ++cap) {
        const int bounded = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (bounded < 0)
            break;
        if ((boundingEmptied && bounded == 1) || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1)
            return false;
    }
    return true;
}

// landlock_ruleset_attr as the newest kernels read it; older ones are given its start.
struct RulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

long LandlockAbi()
{
#ifdef SYS_landlock_create_ruleset
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* LANDLOCK_CREATE_RULESET_VERSION */);
#else
    return -1;
#endif
}

bool AddPathRule(int ruleset, int fd, std::uint64_t access)
{
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = access;
    beneath.parent_fd = fd;
    return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

} // namespace

void EnterSandbox(const SandboxLimits& limits, SandboxReport* report)
{
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The budget's signal ends the process, whatever the starter left.
    ::signal(SIGXCPU, SIG_DFL);
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    ::sigprocmask(SIG_UNBLOCK, &xcpu, nullptr);

    const bool root = StartedByRoot();
    // Root takes a network namespace directly, while it still may; the namespace stays
    // owned by the first user namespace, where the helper will hold no capability.
    report->network = root && ::unshare(CLONE_NEWNET) == 0;
    bool boundingDropped = false;
    if (root) {
        boundingDropped = DropBoundingSet();   // takes CAP_SETPCAP, gone with root
        report->identity = BecomeNobody(&report->failure);
    } else {
        report->identity = NoRootIdentity();
    }
    if (!report->network) {
        // Unprivileged, a network namespace comes with a user namespace of its own, in which
        // the helper holds every capability until they are dropped just below. The kernel's
        // ids of the process stay what they are, so the user's own files still read.
        report->network = ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
        if (report->network)
            boundingDropped = DropBoundingSet();
    }
    ClearCapabilities();
    report->capabilities = HoldsNoCapability(boundingDropped);
    if (!report->capabilities && report->failure.empty())
        report->failure = "capabilities remain";
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // A change of identity clears the parent-death signal: set again, and a parent gone
    // meanwhile ends the helper here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);

    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    const rlim_t cpuLimit = std::min<rlim_t>(cpu.rlim_max, limits.cpuSecondsTotal);
    // The address sanitizer's shadow memory needs far more address space than any limit
    // that bounds a job leaves; under it the decoders' own size checks bound a job.
    report->limits = SetLimit(RLIMIT_CORE, 0, 0)
        && (SanitizerBuild() || SetLimit(RLIMIT_AS, limits.addressSpace, limits.addressSpace))
        && SetLimit(RLIMIT_CPU, cpuLimit, cpuLimit);
}

void ForbidPaths(const std::vector<int>& readable, SandboxReport* report)
{
    const long abi = LandlockAbi();
    if (abi < 1)
        return;
    RulesetAttr attr;
    attr.handledAccessFs = (1ULL << 13) - 1;   // every right of the first version
    if (abi >= 2)
        attr.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        attr.handledAccessFs |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        attr.handledAccessFs |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    if (abi >= 4)
        attr.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    if (abi >= 6)
        attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    const std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0)
        return;
    // Nothing may be made or removed anywhere, nor opened but below /usr (the libraries and
    // plugins a decoder loads) and the files given (the model): nothing of the user's.
    bool ok = true;
    const int usr = ::open("/usr", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (usr >= 0) {
        ok = AddPathRule(ruleset, usr, LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR
                                           | LANDLOCK_ACCESS_FS_EXECUTE);
        ::close(usr);
    }
    for (int fd : readable)
        if (fd >= 0)
            ok = AddPathRule(ruleset, fd, LANDLOCK_ACCESS_FS_READ_FILE) && ok;
    ok = ok && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    report->paths = ok;
    report->scopes = ok && abi >= 6;
}

namespace {

// The job budget's timer on the process's processor clock; created before the filter.
timer_t* BudgetTimer()
{
    static timer_t timer;
    static const bool made = [] {
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGXCPU;
        return ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &ev, &timer) == 0;
    }();
    return made ? &timer : nullptr;
}

} // namespace

void CloseSandbox(const SandboxLimits& limits, int socket, SandboxReport* report, bool forker)
{
    report->limits = SetLimit(RLIMIT_NOFILE, limits.openFiles, limits.openFiles) && report->limits;
    if (!forker)
        BudgetTimer();
    SyscallFilterOptions options;
    options.socket = socket;
    options.firstJobFd = std::max(socket, 2) + 1;
    options.forker = forker;
    std::string why;
    report->filter = LoadSyscallFilter(options, &why);
    if (!report->filter && report->failure.empty())
        report->failure = why;
}

bool JobTimerRuns()
{
    timer_t* timer = BudgetTimer();
    itimerspec spec{};
    return timer && ::timer_gettime(*timer, &spec) == 0;
}

void SetJobProcessorBudget(double seconds)
{
    // Measured on the clock the kernel keeps the process's processor time on, from now: a
    // job under its budget is never ended. While a timer runs, that clock is brought up to
    // date at each scheduler tick, so the start it counts from may lie up to a tick (10 ms
    // at the coarsest) before now: the budget gets that much more. The hard RLIMIT_CPU stays
    // far off as a backstop.
    timer_t* timer = BudgetTimer();
    if (!timer)
        return;   // the window's wall-clock budget still holds
    itimerspec spec{};
    if (seconds > 0) {
        seconds += 0.01;
        const double whole = std::floor(seconds);
        spec.it_value.tv_sec = time_t(whole);
        spec.it_value.tv_nsec = long((seconds - whole) * 1e9);
    }
    ::timer_settime(*timer, 0, &spec, nullptr);
}

} // namespace vx
