#pragma once
// vexilo-judge (or its probe build) started by hand, as the window starts it (socket as
// descriptor 3, /dev/null as 0, 1, 2, no environment), optionally as another user: for the
// tests that look at the helper from outside and for the benchmark.
#include "look/JudgeProtocol.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vxtest {

namespace judgewire = vx::judgewire;

class HelperProcess {
public:
    struct Identity {
        uid_t uid;
        gid_t gid;
    };

    HelperProcess() = default;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess() { Stop(); }

    // Starts `program` with `args`; as `as` when given (the caller must be root).
    bool Start(const std::string& program, const std::vector<std::string>& args = {},
               std::optional<Identity> as = std::nullopt)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pair[1], 3);   // dup2 clears close-on-exec on the copy
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close_range(4, ~0U, 0);
            if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0
                       || ::setresuid(as->uid, as->uid, as->uid) != 0))
                ::_exit(126);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            char* envp[] = {nullptr};
            ::execve(program.c_str(), argv.data(), envp);
            ::_exit(127);
        }
        ::close(pair[1]);
        if (pid < 0) {
            ::close(pair[0]);
            return false;
        }
        pid_ = pid;
        socket_ = pair[0];
        return true;
    }

    // The ready message: its status (judgewire::kReady*), or -1 when none came in time.
    int Ready(std::string* reason = nullptr, int timeoutMs = 20000)
    {
        judgewire::ReadyMessage m;
        const ssize_t n = Receive(&m, sizeof m, timeoutMs);
        if (n < ssize_t(judgewire::kReadyHeaderSize) || m.magic != judgewire::kMagic
            || m.type != judgewire::Type::Ready)
            return -1;
        if (reason)
            reason->assign(m.detail, std::min<std::size_t>(m.detailLength, sizeof m.detail));
        return m.ok;
    }

    bool Send(int fd, vx::LookKind kind, std::uint32_t jobId)
    {
        judgewire::JobMessage m;
        m.kind = kind;
        m.jobId = jobId;
        iovec iov{&m, sizeof m};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        return ::sendmsg(socket_, &msg, MSG_NOSIGNAL) == ssize_t(sizeof m);
    }

    // One message; -1 on time out or error, 0 when the helper closed its end.
    ssize_t Receive(void* buf, std::size_t size, int timeoutMs)
    {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::recv(socket_, buf, size, 0);
    }

    // The verdict on job `jobId`, or nullopt when none came (the helper died or said
    // something else).
    std::optional<vx::LookVerdict> Judge(int fd, vx::LookKind kind, std::uint32_t jobId, int timeoutMs = 20000)
    {
        if (!Send(fd, kind, jobId))
            return std::nullopt;
        char buf[sizeof(judgewire::AnswerMessage) + 1];
        const ssize_t n = Receive(buf, sizeof buf, timeoutMs);
        vx::LookVerdict v;
        if (n <= 0 || !judgewire::ReadAnswer(buf, std::size_t(n), jobId, kind, &v))
            return std::nullopt;
        return v;
    }

    pid_t pid() const { return pid_; }

    // A helper started with --fork-workers: asks it for a worker on `socket` (its end of a
    // pair, which stays open here until closed by the caller).
    bool AskWorker(int socket)
    {
        judgewire::WorkerMessage m;
        iovec iov{&m, sizeof m};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &socket, sizeof socket);
        return ::sendmsg(socket_, &msg, MSG_NOSIGNAL) == ssize_t(sizeof m);
    }
    // Speaks to a worker of a forking helper through `socket` (taken over): the worker is
    // not this process's child, so Stop only closes the socket.
    void Adopt(int socket)
    {
        Stop();
        socket_ = socket;
    }

    // Closes the socket (the helper ends) and returns its wait status; -1 when none ran.
    int Stop()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        if (pid_ <= 0)
            return -1;
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR))
                break;
            if (i == 499) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            ::usleep(10000);
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

} // namespace vxtest
