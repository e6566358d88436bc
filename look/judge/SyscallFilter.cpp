#include "look/judge/SyscallFilter.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VX_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_SANITIZER_RUNTIME 1
#endif
#endif

namespace vx {

namespace {

// Allowed whatever their arguments: memory, reading a descriptor already held, clocks,
// waiting, signals to itself handled, the process's own ids, processor time.
constexpr const char* kAlways[] = {
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    "read", "readv", "pread64", "preadv", "preadv2", "lseek", "fstat",
    "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time",
    "futex", "set_robust_list", "rseq", "sched_yield", "sched_getaffinity",
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack",
    "exit", "exit_group", "restart_syscall",
    "getpid", "gettid", "getuid", "geteuid", "getgid", "getegid",
    "timer_create", "timer_settime", "timer_gettime", "timer_getoverrun", "timer_delete",
    "getrusage", "getrandom",
    // The same on 32-bit architectures (names another architecture lacks are skipped).
    "mmap2", "_llseek", "fstat64", "clock_gettime64", "clock_getres_time64",
    "clock_nanosleep_time64", "futex_time64", "timer_settime64", "timer_gettime64",
    "ugetrlimit", "sigreturn",
#ifdef VX_SANITIZER_RUNTIME
    // The sanitizers' runtime names its program when it reports, and tries whether memory
    // reads (a dynamic type's check) by writing it into a pipe of its own.
    "readlink", "readlinkat", "pipe", "pipe2",
#endif
};

// A new thread, never a new process nor namespace. CLONE_NEWTIME is left out: with clone it
// is the exit signal's bit, and clone3 (the only way to ask for it) is refused.
constexpr std::uint64_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                                        | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

struct FilterContext {
    scmp_filter_ctx ctx;
    explicit FilterContext(std::uint32_t def) : ctx(seccomp_init(def)) {}
    ~FilterContext()
    {
        if (ctx)
            seccomp_release(ctx);
    }
};

// The call's number on this architecture; -1 when it has none (a name another
// architecture uses, e.g. a 32-bit one).
int Resolve(const char* name)
{
    const int nr = seccomp_syscall_resolve_name(name);
    return nr == __NR_SCMP_ERROR || nr < 0 ? -1 : nr;
}

// An int argument equal to `value`: its low 32 bits alone, as the kernel reads it.
scmp_arg_cmp IntIs(unsigned arg, std::uint32_t value)
{
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFull, value};
}

std::string Why(const char* what, int rc)
{
    return std::string(what) + ": " + std::strerror(-rc);
}

} // namespace

bool KernelFiltersSyscalls()
{
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0)
        return false;   // built without seccomp
    // Filter mode, and the two actions the filter is made of.
    for (std::uint32_t action : {std::uint32_t(SECCOMP_RET_ERRNO), std::uint32_t(SECCOMP_RET_KILL_PROCESS)})
        if (::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0)
            return false;
    return true;
}

bool LoadSyscallFilter(const SyscallFilterOptions& options, std::string* why)
{
    auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    if (!KernelFiltersSyscalls())
        return fail("the kernel cannot filter system calls");
    FilterContext f(SCMP_ACT_ERRNO(EPERM));
    if (!f.ctx)
        return fail("libseccomp cannot make a filter");
    // Every thread gets it (the model's worker threads exist by now); a call made through
    // another architecture's entry (int 0x80, x32) ends the process.
    int rc = seccomp_attr_set(f.ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = seccomp_attr_set(f.ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    if (rc == 0)
        rc = seccomp_attr_set(f.ctx, SCMP_FLTATR_CTL_NNP, 1);
    if (rc != 0)
        return fail(Why("seccomp attributes", rc));

    auto add = [&](std::uint32_t action, const char* name, std::vector<scmp_arg_cmp> args = {}) {
        const int nr = Resolve(name);
        if (nr < 0 || rc != 0)
            return;
        rc = seccomp_rule_add_array(f.ctx, action, nr, unsigned(args.size()), args.data());
        if (rc != 0 && why)
            *why = Why(name, rc);
    };
    for (const char* name : kAlways)
        add(SCMP_ACT_ALLOW, name);

    // Status of a descriptor, never of a name: fstat as glibc makes it (AT_EMPTY_PATH).
    add(SCMP_ACT_ALLOW, "newfstatat", {SCMP_A3_64(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    add(SCMP_ACT_ALLOW, "fstatat64", {SCMP_A3_64(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    add(SCMP_ACT_ALLOW, "statx", {SCMP_A2_64(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    // A descriptor's flags read or its close-on-exec set; never duplicated, locked or leased.
    for (int cmd : {F_GETFD, F_SETFD, F_GETFL})
        for (const char* name : {"fcntl", "fcntl64"})
            add(SCMP_ACT_ALLOW, name, {IntIs(1, std::uint32_t(cmd))});
    // The kernel reads the low 32 bits alone, so a number past them would wrap onto the
    // kept ones: the range allowed is spelled as aligned blocks below 2^32.
    for (std::uint64_t from = std::uint64_t(std::max(options.firstJobFd, 0)); from < (1ull << 32);) {
        std::uint64_t size = 1;
        while (from % (size * 2) == 0 && from + size * 2 <= (1ull << 32))
            size *= 2;
        add(SCMP_ACT_ALLOW, "close", {SCMP_A0_64(SCMP_CMP_MASKED_EQ, ~(size - 1), from)});
        from += size;
    }
    // Messages on the window's socket alone.
    const auto socket = std::uint32_t(options.socket);
    for (const char* name : {"recvmsg", "recvfrom", "recv", "sendmsg", "sendto", "send"})
        add(SCMP_ACT_ALLOW, name, {IntIs(0, socket)});
    // Writes to the standard output and error (/dev/null) alone: a job's file never. (A
    // sanitizer build writes into its pipes too; a job's file is open read-only all the same.)
#ifdef VX_SANITIZER_RUNTIME
    add(SCMP_ACT_ALLOW, "write");
    add(SCMP_ACT_ALLOW, "writev");
#else
    for (std::uint32_t fd : {1u, 2u})
        for (const char* name : {"write", "writev"})
            add(SCMP_ACT_ALLOW, name, {IntIs(0, fd)});
#endif
    // Signals to itself (abort, a thread woken), to no other process.
    const auto self = std::uint32_t(options.self > 0 ? options.self : ::getpid());
    for (const char* name : {"kill", "tgkill", "tkill"})
        if (options.forker)
            add(SCMP_ACT_ALLOW, name);
        else
            add(SCMP_ACT_ALLOW, name, {IntIs(0, self)});
    if (options.forker) {
        add(SCMP_ACT_ALLOW, "clone", {SCMP_A0_64(SCMP_CMP_MASKED_EQ, kNamespaceFlags | CLONE_THREAD, 0)});
        for (const char* name : {"wait4", "waitid", "ppoll", "getppid", "seccomp", "setrlimit"})
            add(SCMP_ACT_ALLOW, name);
        add(SCMP_ACT_ALLOW, "dup2", {IntIs(1, socket)});
        add(SCMP_ACT_ALLOW, "dup3", {IntIs(1, socket)});
        add(SCMP_ACT_ALLOW, "prlimit64", {IntIs(0, 0)});
        for (int op : {PR_SET_PDEATHSIG, PR_SET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_SET_SECCOMP})
            add(SCMP_ACT_ALLOW, "prctl", {IntIs(0, std::uint32_t(op))});
    }
    add(SCMP_ACT_ALLOW, "clone",
        {SCMP_A0_64(SCMP_CMP_MASKED_EQ, kNamespaceFlags | CLONE_THREAD, CLONE_THREAD)});
    // clone3's flags sit in memory the filter cannot read: glibc falls back to clone.
    add(SCMP_ACT_ERRNO(ENOSYS), "clone3");
    // Its own limits read, never set.
    add(SCMP_ACT_ALLOW, "prlimit64", {IntIs(0, 0), SCMP_A2_64(SCMP_CMP_EQ, 0)});
    add(SCMP_ACT_ALLOW, "getrlimit");
    // Threads name themselves.
    for (int op : {PR_SET_NAME, PR_GET_NAME})
        add(SCMP_ACT_ALLOW, "prctl", {IntIs(0, std::uint32_t(op))});
    if (rc != 0)
        return false;
    rc = seccomp_load(f.ctx);
    if (rc != 0)
        return fail(Why("seccomp_load", rc));
    return true;
}

} // namespace vx
