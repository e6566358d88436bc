// vexilo-judge: judges pictures and films by their look for the window, which starts it with
// its end of a socket pair as descriptor 3 and sends each file as an open descriptor.
#include "look/JudgeProtocol.h"
#include "look/judge/JudgeJobs.h"
#include "look/judge/JudgeSide.h"
#include "look/judge/Sandbox.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace vx;
namespace wire = vx::judgewire;

constexpr int kSocket = wire::kHelperSocketFd;

bool SendAll(const void* data, std::size_t size)
{
    ssize_t n;
    do
        n = ::send(kSocket, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(size);
}

// Ready (failure None), or why not: the reason's code and the library's words.
bool SendReady(JudgeFailure failure, const std::string& detail)
{
    std::size_t size = 0;
    const wire::ReadyMessage m = wire::MakeReady(failure, detail, &size);
    return SendAll(&m, size);
}

// The next job, with its descriptor; false at the end of the stream or on an error. A
// message that is not a job, or brings other than exactly one descriptor, is answered not
// judged (fd -1) after closing whatever came along.
bool ReceiveJob(wire::JobMessage* job, int* fd)
{
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    char buf[sizeof(wire::JobMessage) + 1];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(kSocket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int f;
            std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
            fds.push_back(f);
        }
    }
    *fd = -1;
    *job = wire::JobMessage{};
    if (n == ssize_t(sizeof *job) && fds.size() == 1 && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        std::memcpy(job, buf, sizeof *job);
        if (job->magic == wire::kMagic && job->type == wire::Type::Job
            && (job->kind == LookKind::Picture || job->kind == LookKind::Film)) {
            *fd = fds[0];
            return true;
        }
    }
    if (n >= ssize_t(sizeof *job))
        std::memcpy(job, buf, sizeof *job);
    for (int f : fds)
        ::close(f);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(kSocket, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "vexilo-judge: this program is started by vexilo\n");
        return 2;
    }
    std::string modelPath;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--model") == 0)
            modelPath = argv[++i];

    CloseInheritedDescriptors(kSocket);
    ::signal(SIGPIPE, SIG_IGN);
    // Few malloc arenas: each reserves address space, which the memory limit counts.
    ::mallopt(M_ARENA_MAX, 2);
    SandboxLimits limits;
    SandboxReport report;
    EnterSandbox(limits, &report);
    av_log_set_level(AV_LOG_QUIET);

    LookModel model;
    std::string error;
    JudgeFailure failure = JudgeFailure::None;
    if (modelPath.empty())
        modelPath = LookModelPath();
    const bool loaded = model.Load(modelPath, &error, &failure);
    CloseSandbox(limits, &report);
    if (::chdir("/") != 0) {
        // Nothing is opened by path from here on; the folder does not matter.
    }
    if (!SendReady(loaded ? JudgeFailure::None : failure, loaded ? std::string() : error) || !loaded)
        return 1;

    const LookClassifier classify = [&model](const RgbImage& image) { return model.Classify(image); };
    for (;;) {
        wire::JobMessage job;
        int fd = -1;
        if (!ReceiveJob(&job, &fd))
            return 0;   // the window closed its end
        wire::AnswerMessage answer;
        answer.jobId = job.jobId;
        if (fd >= 0) {
            // The kernel counts each job's processor time: enough to read the header first,
            // then a budget that grows with what the file declares (JudgeJobs.h). Past it
            // the process ends, and the window lists the file as not judged.
            SetJobProcessorBudget(job.kind == LookKind::Film ? kFilmOpenBudget : kPictureBaseBudget);
            const JobBudget budget = [](double seconds) { SetJobProcessorBudget(seconds); };
            const LookVerdict v = job.kind == LookKind::Film
                ? JudgeFilmFile(fd, classify, FilmLimits{}, budget)
                : JudgePictureFile(fd, classify, budget);
            ::close(fd);
            answer.judged = v.judged ? 1 : 0;
            answer.reason = v.judged ? 0 : std::uint16_t(v.why);
            std::copy(v.probabilities.begin(), v.probabilities.end(), answer.probabilities);
            answer.score = v.score;
        } else {
            answer.reason = std::uint16_t(NotJudged::NotRegular);
        }
        if (!SendAll(&answer, sizeof answer))
            return 0;
    }
}
