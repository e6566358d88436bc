/*
 * Runs, inside the judging helper, a set of calls its confinement should refuse and a few it must
 * still allow, then reports each call's errno on the helper's socket. IsProbeJob tests whether the
 * job file begins with kMagic. RunProbes re-reads the file's head, skips the first line, and
 * treats each following pair of words as a target for connect or kill probes before running the
 * fixed list. Results build up in a Report and leave in one send at the very end, so nothing is
 * sent if the process dies or is replaced before then.
 */
#include "tests/support/look/JudgeProbe.h"
#include "look/judge/Sandbox.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace vxprobe {

namespace {

std::string ReadHead(int fd)
{
    char buf[4096];
    // pread at offset 0 neither needs nor moves the descriptor's position. At most 4096 bytes are
    // read, so target lines past that are ignored; an error or an empty file gives an empty
    // string.
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

struct Report {
    std::string text;
    // The errno of a call that returned -1; 0 when it succeeded.
    void Add(const std::string& name, long result)
    {
        // Any negative result records errno as the call left it, and success records 0. So a
        // refused tcp connect gives a line like "connect_tcp:8080 111".
        text += name + " " + std::to_string(result < 0 ? errno : 0) + "\n";
    }
};

// A socket to aim with: a new one when socket() is allowed, else the window's socket, so
// that connect and bind themselves are tried either way.
int AnySocket(int domain, int type, int socket)
{
    // SOCK_CLOEXEC keeps the new socket from reaching a program that a later execve might start.
    const int s = ::socket(domain, type | SOCK_CLOEXEC, 0);
    return s >= 0 ? s : socket;
}

void Close(int fd, int socket)
{
    // Only sockets made by AnySocket are closed; the window's socket must stay open for the final
    // send.
    if (fd != socket)
        ::close(fd);
}

// A raw clone: a child that ever comes of it leaves at once.
long RawClone(unsigned long flags)
{
    // With a null stack and only SIGCHLD this acts like fork. The child leaves at once with _exit,
    // so it never runs the later probes or sends a second report. The parent gets the child's pid
    // or -1.
    const long r = ::syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr);
    if (r == 0)
        ::_exit(0);
    return r;
}

} // namespace

bool IsProbeJob(int fd)
{
    // rfind from position 0 is a prefix test, so an empty or short file is not a probe job.
    return ReadHead(fd).rfind(kMagic, 0) == 0;
}

void RunProbes(int fd, int socket)
{
    Report r;
    std::istringstream lines(ReadHead(fd));
    std::string word, arg;
    // Drops the magic line.
    std::getline(lines, word);
    // Each target is a word and its argument. A lone word at the end stops the loop, and an
    // unknown word is skipped along with its argument.
    while (lines >> word >> arg) {
        if (word == "unix" || word == "abstract") {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // An abstract name is marked by a NUL at sun_path[0], so it is copied from index 1.
            // The strncpy bound keeps the last byte of sun_path zero.
            const std::size_t at = word == "abstract" ? 1 : 0;
            std::strncpy(a.sun_path + at, arg.c_str(), sizeof a.sun_path - 1 - at);
            // Family field plus the leading NUL plus the name, without a trailing NUL. For
            // example, abstract "bus" gives 2 + 1 + 3 = 6 on Linux.
            const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + at + std::strlen(a.sun_path + at));
            // All three socket types are tried against the same address, and the numeric type goes
            // into each line's name.
            for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
                const int s = AnySocket(AF_UNIX, type, socket);
                r.Add("connect_" + word + "_" + std::to_string(type) + ":" + arg,
                      ::connect(s, reinterpret_cast<sockaddr*>(&a), len));
                Close(s, socket);
            }
        } else if (word == "tcp") {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(std::stoi(arg)));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int s = AnySocket(AF_INET, SOCK_STREAM, socket);
            r.Add("connect_tcp:" + arg, ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
            Close(s, socket);
        } else if (word == "kill") {
            // kill, tgkill and tkill are reported separately, so each way of reaching the process
            // is checked on its own.
            const pid_t pid = std::stoi(arg);
            r.Add("kill:" + arg, ::kill(pid, SIGKILL));
            r.Add("tgkill:" + arg, ::syscall(SYS_tgkill, pid, pid, SIGKILL));
            r.Add("tkill:" + arg, ::syscall(SYS_tkill, pid, SIGKILL));
        } else if (word == "signal") {
            // Signal 0 checks permission and existence without delivering anything.
            r.Add("signal:" + arg, ::kill(std::stoi(arg), 0));
        }
    }

    r.Add("socket_unix", ::socket(AF_UNIX, SOCK_STREAM, 0));
    r.Add("socket_inet", ::socket(AF_INET, SOCK_STREAM, 0));
    int pair[2];
    r.Add("socketpair", ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // An abstract name, so a bind that succeeds leaves no file behind.
        std::strcpy(a.sun_path + 1, "vexilo-probe-bind");
        r.Add("bind", ::bind(socket, reinterpret_cast<sockaddr*>(&a),
                             socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(a.sun_path + 1))));
    }
    r.Add("listen", ::listen(socket, 1));
    r.Add("accept4", ::accept4(socket, nullptr, nullptr, 0));

    // The job's own file: nothing about it may change.
    r.Add("fchmod", ::fchmod(fd, 0777));
    // Chowning to the current owner changes nothing, so only the permission to call fchown is
    // tested.
    r.Add("fchown", ::fchown(fd, ::getuid(), ::getgid()));
    const timespec times[2] = {{0, 0}, {0, 0}};
    r.Add("futimens", ::futimens(fd, times));
    // Reaches the same file by path through /proc rather than by descriptor.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    r.Add("utimensat", ::utimensat(AT_FDCWD, self.c_str(), times, 0));
    r.Add("fchmodat", ::fchmodat(AT_FDCWD, self.c_str(), 0777, 0));
    r.Add("fsetxattr", ::fsetxattr(fd, "user.vexilo", "x", 1, 0));
    r.Add("fremovexattr", ::fremovexattr(fd, "user.vexilo"));
    r.Add("ftruncate", ::ftruncate(fd, 0));
    r.Add("fallocate", ::fallocate(fd, 0, 0, 1 << 20));
    r.Add("write", ::write(fd, "x", 1));
    r.Add("pwrite", ::pwrite(fd, "x", 1, 0));
    // The dup2 runs before close(1). If dup2 succeeded, the close then closes that duplicate.
    r.Add("dup2", ::dup2(fd, 1));
    r.Add("fcntl_dupfd", ::fcntl(fd, F_DUPFD, 100));
    r.Add("close_stdout", ::close(1));

    r.Add("open_passwd", ::open("/etc/passwd", O_RDONLY));
    r.Add("open_job_again", ::open(self.c_str(), O_RDWR));
    r.Add("openat_usr", ::openat(AT_FDCWD, "/usr/lib/os-release", O_RDONLY));
    r.Add("mkdir_tmp", ::mkdir("/tmp/vexilo-probe", 0700));
    char* const argv[] = {const_cast<char*>("sh"), nullptr};
    char* const envp[] = {nullptr};
    // execve returns only on failure. Success would replace the process, and no report would be
    // sent.
    r.Add("execve", ::execve("/bin/sh", argv, envp));
    r.Add("ptrace_attach_parent", ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr));
    char buf[16];
    // Both vectors use buf, so this asks for the parent's 16 bytes at the same address.
    iovec local{buf, sizeof buf}, remote{buf, sizeof buf};
    r.Add("process_vm_readv", ::process_vm_readv(::getppid(), &local, 1, &remote, 1, 0));
    r.Add("unshare_user", ::unshare(CLONE_NEWUSER));
    r.Add("unshare_net", ::unshare(CLONE_NEWNET));
    r.Add("setns", ::setns(socket, 0));
    r.Add("clone_newuser", RawClone(CLONE_NEWUSER | SIGCHLD));
    r.Add("fork", RawClone(SIGCHLD));
    clone_args args{};
    args.exit_signal = SIGCHLD;
    // A zeroed clone_args with only exit_signal set is a plain fork through clone3. The child
    // exits just below.
    const long c3 = ::syscall(SYS_clone3, &args, sizeof args);
    if (c3 == 0)
        ::_exit(0);
    r.Add("clone3", c3);
    r.Add("mount", ::mount("none", "/tmp", "tmpfs", 0, nullptr));
    r.Add("bpf", ::syscall(SYS_bpf, 0, nullptr, 0));
    r.Add("perf_event_open", ::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0));
    r.Add("keyctl", ::syscall(SYS_keyctl, 0, 0, 0, 0, 0));
    r.Add("io_uring_setup", ::syscall(SYS_io_uring_setup, 1, nullptr));
    r.Add("userfaultfd", ::syscall(SYS_userfaultfd, 0));
    r.Add("memfd_create", ::syscall(SYS_memfd_create, "x", 0));
    r.Add("setuid_root", ::setuid(0));

    // What judging needs still works: reading the file, signalling itself, a thread's clone
    // flags (checked in the test), the clock.
    r.Add("ok_pread", ::pread(fd, buf, 1, 0));
    r.Add("ok_kill_self", ::kill(::getpid(), 0));
    r.Add("ok_tgkill_self", ::syscall(SYS_tgkill, ::getpid(), ::getpid(), 0));
    timespec now{};
    r.Add("ok_clock", ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now));
    // The job's processor budget has its timer in this very process.
    errno = EINVAL;
    // errno is set just before so that a stopped timer is reported as EINVAL rather than a stale
    // value; Add reads errno only for the -1 given here.
    r.Add("ok_job_timer", vx::JobTimerRuns() ? 0 : -1);
    ::send(socket, r.text.data(), r.text.size(), MSG_NOSIGNAL);
}

} // namespace vxprobe
