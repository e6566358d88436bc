// A judging helper that misbehaves on command, for the client's tests. The "model" file it
// is given says how it starts: ready (or no model given), refuse, hang, crash, garbage, exit,
// unconfined (refuses for want of a system-call filter).
// Each job's file says how that job goes:
//   ok N        judged, adult score N %        notjudged   answered not judged
//   crash       aborts                          hang        never answers
//   slow MS     answers (score 50 %) after MS   exit        ends without a word
//   garbage     a few bytes that are no answer  wrongid     an answer to another job
//   badsum      probabilities that are no softmax   long    an answer with a byte too many
//   kind        score 0 % for a picture, 100 % for a film
//   fds         score = number of open descriptors (%)   env  score = environment entries (%)
//   count       score = jobs received so far (%)
#include "look/JudgeProtocol.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace wire = vx::judgewire;
constexpr int kSocket = wire::kHelperSocketFd;

std::string ReadAll(int fd)
{
    char buf[128];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

void Send(const void* data, std::size_t size)
{
    ::send(kSocket, data, size, MSG_NOSIGNAL);
}

void Answer(std::uint32_t jobId, float score)
{
    wire::AnswerMessage m;
    m.jobId = jobId;
    m.judged = 1;
    m.probabilities[vx::lcNeutral] = 1 - score;
    m.probabilities[vx::lcPorn] = score;
    m.score = score;
    Send(&m, sizeof m);
}

int CountOpenFds()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
        --n;   // the listing's own descriptor
    }
    return n;
}

[[noreturn]] void Hang()
{
    for (;;)
        ::pause();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Started with no environment: the leak check at its end would cost the time its start is
// measured by.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    std::string start = "ready";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--model") == 0) {
            const int fd = ::open(argv[i + 1], O_RDONLY | O_CLOEXEC);
            start = fd >= 0 ? ReadAll(fd) : "missing";
            if (fd >= 0)
                ::close(fd);
        }
    while (!start.empty() && (start.back() == '\n' || start.back() == ' '))
        start.pop_back();
    if (start == "hang")
        Hang();
    if (start == "crash")
        std::abort();
    if (start == "exit")
        return 0;
    if (start == "garbage") {
        Send("hello", 5);
        Hang();
    }
    wire::ReadyMessage ready;
    if (start != "ready") {
        ready.ok = start == "unconfined" ? wire::kReadyUnconfined : wire::kReadyFailed;
        const char* why = start == "unconfined" ? "no seccomp here" : "no model here";
        ready.reasonLength = std::uint16_t(std::strlen(why));
        std::memcpy(ready.reason, why, ready.reasonLength);
        Send(&ready, wire::kReadyHeaderSize + ready.reasonLength);
        return 1;
    }
    ready.ok = 1;
    Send(&ready, wire::kReadyHeaderSize);

    int jobs = 0;
    for (;;) {
        wire::JobMessage job;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        iovec iov{&job, sizeof job};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(kSocket, &msg, 0);
        if (n <= 0)
            return 0;
        ++jobs;
        int fd = -1;
        if (cmsghdr* c = CMSG_FIRSTHDR(&msg))
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        std::string cmd = fd >= 0 ? ReadAll(fd) : "";
        while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == ' '))
            cmd.pop_back();
        const int fds = CountOpenFds();
        if (fd >= 0)
            ::close(fd);
        if (cmd.rfind("ok ", 0) == 0) {
            Answer(job.jobId, float(std::atoi(cmd.c_str() + 3)) / 100);
        } else if (cmd == "notjudged") {
            wire::AnswerMessage m;
            m.jobId = job.jobId;
            Send(&m, sizeof m);
        } else if (cmd == "crash") {
            std::abort();
        } else if (cmd == "hang") {
            Hang();
        } else if (cmd.rfind("slow ", 0) == 0) {
            ::usleep(useconds_t(std::atoi(cmd.c_str() + 5)) * 1000);
            Answer(job.jobId, 0.5f);
        } else if (cmd == "exit") {
            return 0;
        } else if (cmd == "garbage") {
            Send("garbage", 7);
        } else if (cmd == "wrongid") {
            Answer(job.jobId + 1, 0.5f);
        } else if (cmd == "badsum") {
            wire::AnswerMessage m;
            m.jobId = job.jobId;
            m.judged = 1;
            m.probabilities[vx::lcPorn] = 0.9f;
            m.probabilities[vx::lcSexy] = 0.9f;
            m.score = 1.8f;
            Send(&m, sizeof m);
        } else if (cmd == "long") {
            char buf[sizeof(wire::AnswerMessage) + 1] = {};
            wire::AnswerMessage m;
            m.jobId = job.jobId;
            std::memcpy(buf, &m, sizeof m);
            Send(buf, sizeof buf);
        } else if (cmd == "kind") {
            Answer(job.jobId, job.kind == vx::LookKind::Film ? 1.f : 0.f);
        } else if (cmd == "fds") {
            Answer(job.jobId, float(fds) / 100);
        } else if (cmd == "env") {
            int count = 0;
            for (char** e = environ; *e; ++e)
                ++count;
            Answer(job.jobId, float(count) / 100);
        } else if (cmd == "count") {
            Answer(job.jobId, float(jobs) / 100);
        } else {
            Send("?", 1);
        }
    }
}
