// vexilo-judge: judges pictures and films by their look for the window, which starts it with
// its end of a socket pair as descriptor 3 and sends each file as an open descriptor.
#include "look/JudgeProtocol.h"
#include "look/judge/DecoderPreload.h"
#include "look/judge/JudgeJobs.h"
#include "look/judge/JudgeSide.h"
#include "look/judge/Sandbox.h"
#include "look/judge/ViewPictures.h"
#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef VX_JUDGE_PROBE
#include "tests/support/look/JudgeProbe.h"
#endif

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace vx;
namespace wire = vx::judgewire;

constexpr int kSocket = wire::kHelperSocketFd;

bool SendAll(const void* data, std::size_t size, int socket = kSocket)
{
    ssize_t n;
    do
        n = ::send(socket, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(size);
}

// Ready (failure None), or why not: the reason's code and the library's words.
bool SendReady(JudgeFailure failure, const std::string& detail, int socket = kSocket)
{
    std::size_t size = 0;
    const wire::ReadyMessage m = wire::MakeReady(failure, detail, &size);
    return SendAll(&m, size, socket);
}

// The next job, with its descriptor; false at the end of the stream or on an error. A
// picture job (a person's view of the file) comes in `picture` with `isPicture` set. A
// message that is not a job, or brings other than exactly one descriptor, is answered not
// judged (fd -1) after closing whatever came along.
bool ReceiveJob(wire::JobMessage* job, wire::PictureJobMessage* picture, bool* isPicture, int* fd)
{
    char buf[sizeof(wire::PictureJobMessage) + 1];
    std::vector<int> fds;
    bool clean = false;
    const ssize_t n = wire::ReceiveWithDescriptors(kSocket, buf, sizeof buf, 0, &fds, &clean);
    if (n <= 0)
        return false;
    *fd = -1;
    *isPicture = false;
    *job = wire::JobMessage{};
    const bool oneFd = fds.size() == 1 && clean;
    if (n == ssize_t(sizeof *job) && oneFd) {
        std::memcpy(job, buf, sizeof *job);
        if (job->magic == wire::kMagic && job->type == wire::Type::Job
            && (job->kind == LookKind::Picture || job->kind == LookKind::Film)) {
            *fd = fds[0];
            return true;
        }
    }
    if (n == ssize_t(sizeof *picture) && oneFd) {
        std::memcpy(picture, buf, sizeof *picture);
        if (picture->magic == wire::kMagic && picture->type == wire::Type::PictureJob) {
            *isPicture = true;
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

// A person's view of the file: the picture message, then its pixels in chunks; false when
// the window has gone.
bool SendPicture(const wire::PictureJobMessage& job, int fd)
{
    wire::PictureMessage m;
    m.jobId = job.jobId;
    ViewPicture v;
    if (job.edge < 1 || job.edge > wire::kMaxPictureEdge) {
        v.why = NotJudged::Undecodable;
    } else {
        const JobBudget budget = [](double seconds) { SetJobProcessorBudget(seconds); };
        v = MakeViewPicture(fd, job.edge, job.atSeconds, budget);
    }
    const RgbImage& image = v.image;
    if (v.why != NotJudged::None || image.width < 1 || image.height < 1 || image.width > job.edge
        || image.height > job.edge) {
        m.reason = std::uint16_t(v.why == NotJudged::None ? NotJudged::Undecodable : v.why);
        return SendAll(&m, sizeof m);
    }
    m.made = 1;
    m.width = std::uint16_t(image.width);
    m.height = std::uint16_t(image.height);
    m.bytes = std::uint32_t(image.pixels.size());
    const std::size_t first = std::min(wire::kPictureChunk, image.pixels.size());
    std::vector<std::uint8_t> head(sizeof m + first);
    std::memcpy(head.data(), &m, sizeof m);
    std::memcpy(head.data() + sizeof m, image.pixels.data(), first);
    if (!SendAll(head.data(), head.size()))
        return false;
    for (std::size_t at = first; at < image.pixels.size(); at += wire::kPictureChunk)
        if (!SendAll(image.pixels.data() + at, std::min(wire::kPictureChunk, image.pixels.size() - at)))
            return false;
    return true;
}

// The model file's bytes in a sealed memory file anyone may open (through /proc/self/fd),
// so that the helper loads it by then as `nobody`; -1 when it cannot be read (the model's
// loader then says why, by its path).
int ModelCopy(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (off_t(1) << 28)) {
        if (file >= 0)
            ::close(file);
        return -1;
    }
    int copy = ::memfd_create("vexilo-model", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    char buf[1 << 16];
    for (off_t at = 0; copy >= 0;) {
        const ssize_t n = ::pread(file, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0 || ::write(copy, buf, std::size_t(n)) != n) {
            ::close(copy);
            copy = -1;
            break;
        }
        at += n;
    }
    ::close(file);
    if (copy >= 0)
        ::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    return copy;
}

// Judges the jobs that come on the socket until the window closes its end.
int ServeJobs(LookModel& model, bool picturesOnly)
{
    const LookClassifier classify = [&model](const RgbImage& image) { return model.Classify(image); };
    const LookSampleClassifier classifyPicture = [&model](const LookSamples& s) { return model.Classify(s); };
    for (;;) {
        wire::JobMessage job;
        wire::PictureJobMessage pictureJob;
        bool isPicture = false;
        int fd = -1;
        if (!ReceiveJob(&job, &pictureJob, &isPicture, &fd))
            return 0;   // the window closed its end
        if (isPicture) {
            // Bounded as a judgment of the same file is (JudgeJobs.h).
            SetJobProcessorBudget(kPictureBaseBudget);
            const bool sent = SendPicture(pictureJob, fd);
            ::close(fd);
            if (!sent)
                return 0;
            continue;
        }
        if (picturesOnly) {
            // Started without a model: a judgment asked of it is the window's fault.
            if (fd >= 0)
                ::close(fd);
            return 1;
        }
        wire::AnswerMessage answer;
        answer.jobId = job.jobId;
#ifdef VX_JUDGE_PROBE
        if (fd >= 0 && vxprobe::IsProbeJob(fd)) {
            vxprobe::RunProbes(fd, kSocket);
            ::close(fd);
            continue;
        }
#endif
        if (fd >= 0) {
            // The kernel counts each job's processor time: enough to read the header first,
            // then a budget that grows with what the file declares (JudgeJobs.h). Past it
            // the process ends, and the window lists the file as not judged.
            SetJobProcessorBudget(job.kind == LookKind::Film ? kFilmOpenBudget : kPictureBaseBudget);
            const JobBudget budget = [](double seconds) { SetJobProcessorBudget(seconds); };
            const LookVerdict v = job.kind == LookKind::Film
                ? JudgeFilmFile(fd, classify, FilmLimits{}, budget)
                : JudgePictureFile(fd, classifyPicture, budget);
            ::close(fd);
            answer.judged = v.judged ? 1 : 0;
            answer.reason = v.judged ? 0 : std::uint16_t(v.why);
            std::copy(v.probabilities.begin(), v.probabilities.end(), answer.probabilities);
            answer.score = v.score;
            answer.frameSeconds = v.judged && job.kind == LookKind::Film ? v.frameSeconds : 0;
        } else {
            answer.reason = std::uint16_t(NotJudged::NotRegular);
        }
        if (!SendAll(&answer, sizeof answer))
            return 0;
    }
}

// The forking helper's side: a new worker's socket from the window, with the message that
// asks for it; -1 when a message came without one (whatever rode along is closed), -2 at the
// end of the stream or on an error, -3 when nothing is in yet.
int ReceiveWorkerSocket()
{
    wire::WorkerMessage m;
    char buf[sizeof m + 1];
    std::vector<int> fds;
    bool clean = false;
    const ssize_t n = wire::ReceiveWithDescriptors(kSocket, buf, sizeof buf, MSG_DONTWAIT, &fds, &clean);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? -3 : -2;
    if (n == 0)
        return -2;
    if (n == ssize_t(sizeof m) && fds.size() == 1 && clean) {
        std::memcpy(&m, buf, sizeof m);
        if (m.magic == wire::kMagic && m.type == wire::Type::Worker)
            return fds[0];
    }
    for (int f : fds)
        ::close(f);
    return -1;
}

void ChildEnded(int) {}

// Tells the window how each worker that ended did (they are its children, not the window's).
void ReportEndedWorkers(std::vector<pid_t>* workers)
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        std::erase(*workers, pid);
        wire::EndedMessage m;
        m.pid = pid;
        m.status = status;
        SendAll(&m, sizeof m);
    }
}

// The forking helper, model and decoders loaded and fenced in but for making processes:
// a worker for each socket the window sends, until the window closes this one. Each worker
// is a copy of this process (the model's memory shared until written), single-threaded when
// made, that moves its socket onto descriptor 3, dies with this process, closes its own
// sandbox (its job timer, its filter on top of this one's) and judges as a lone helper does.
// A worker ending takes nothing else with it; this process never reads a file.
int ServeWorkers(LookModel& model, const SandboxLimits& limits, const SandboxReport& report,
                 JudgeFailure failure, const std::string& error)
{
    struct sigaction sa{};
    sa.sa_handler = ChildEnded;   // no SA_RESTART: the wait below wakes for it
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGCHLD, &sa, nullptr);
    sigset_t childSignal, waiting;
    ::sigemptyset(&childSignal);
    ::sigaddset(&childSignal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childSignal, &waiting);
    ::sigdelset(&waiting, SIGCHLD);
    const pid_t self = ::getpid();
    std::vector<pid_t> workers;
    for (;;) {
        ReportEndedWorkers(&workers);
        pollfd p{kSocket, POLLIN, 0};
        if (::ppoll(&p, 1, nullptr, &waiting) < 0 && errno != EINTR)
            return 1;
        const int socket = ReceiveWorkerSocket();
        if (socket == -2) {
            // The window closed its end: the workers end first and are reaped here, so that
            // none is left even as a zombie for the system to collect.
            for (pid_t w : workers)
                ::kill(w, SIGKILL);
            for (pid_t w : workers)
                while (::waitpid(w, nullptr, 0) < 0 && errno == EINTR) {
                }
            return 0;
        }
        if (socket < 0)
            continue;
        if (!Confined(report) || failure != JudgeFailure::None) {
            SendReady(Confined(report) ? failure : JudgeFailure::NoSandbox,
                      Confined(report) ? error : report.failure, socket);
            ::close(socket);
            continue;
        }
        const pid_t pid = ::fork();
        if (pid != 0) {
            if (pid < 0)
                SendReady(JudgeFailure::NoSandbox, std::string("fork: ") + std::strerror(errno), socket);
            else
                workers.push_back(pid);
            ::close(socket);
            continue;
        }
        // The worker.
        if (::dup2(socket, kSocket) != kSocket)
            ::_exit(1);
        ::close(socket);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(1);
        ::signal(SIGCHLD, SIG_DFL);
        ::sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
        SandboxReport own = report;
        own.filter = false;
        CloseSandbox(limits, kSocket, &own);
        if (!Confined(own)) {
            SendReady(JudgeFailure::NoSandbox, own.failure);
            ::_exit(1);
        }
        if (!SendReady(JudgeFailure::None, std::string()))
            ::_exit(0);
        ::_exit(ServeJobs(model, false));
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VX_ADDRESS_SANITIZER
// The leak checker's end-of-run pass needs a tracer process and /proc, neither of which the
// filter allows; the helper's environment is empty, so its options are set here.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(kSocket, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "vexilo-judge: this program is started by vexilo\n");
        return 2;
    }
    std::string modelPath;
    bool filter = true;
    bool forker = false;      // loads the model once and makes workers (ServeWorkers)
    bool oneThread = false;   // one of several helpers: each runs the model on one thread
    bool picturesOnly = false;   // makes pictures to show and judges nothing: no model
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc)
            modelPath = argv[++i];
#ifdef VX_JUDGE_PROBE
        // The benchmark's measure of what the filter costs; no installed helper has it.
        else if (std::strcmp(argv[i], "--no-syscall-filter") == 0)
            filter = false;
#endif
        else if (std::strcmp(argv[i], "--fork-workers") == 0)
            forker = true;
        else if (std::strcmp(argv[i], "--one-thread") == 0)
            oneThread = true;
        else if (std::strcmp(argv[i], "--pictures-only") == 0)
            picturesOnly = true;
    }

    CloseInheritedDescriptors(kSocket);
    ::signal(SIGPIPE, SIG_IGN);
    // Few malloc arenas: each reserves address space, which the memory limit counts.
    ::mallopt(M_ARENA_MAX, 2);
    if (modelPath.empty())
        modelPath = LookModelPath();
    // Read as whoever started the helper, which may read where `nobody` cannot, into memory
    // the helper parses once it is `nobody`.
    const int modelFd = picturesOnly ? -1 : ModelCopy(modelPath);

    // Every fence that binds threads goes up before the first thread is made (the model
    // makes its workers when it first runs).
    SandboxLimits limits;
    SandboxReport report;
    EnterSandbox(limits, &report);
    av_log_set_level(AV_LOG_QUIET);
    // Whatever a decoder would load when it first meets its format is loaded now, with the
    // system's own library paths (it makes no thread): once the filter is in, nothing more
    // can be opened.
    for (const std::string& format : PreloadDecoders())
        std::fprintf(stderr, "vexilo-judge: no decoder for %s\n", format.c_str());
    ForbidPaths({}, &report);

    // Several workers fill the processors between them; a worker is also made by copying a
    // process, which must then have no other thread.
    if (forker || oneThread)
        JudgeOnOneThread();
    LookModel model;
    std::string error;
    JudgeFailure failure = JudgeFailure::None;
    const std::string through = modelFd >= 0 ? "/proc/self/fd/" + std::to_string(modelFd) : modelPath;
    const bool loaded = picturesOnly || model.Load(through, &error, &failure);
    for (std::size_t at; modelFd >= 0 && (at = error.find(through)) != std::string::npos;)
        error.replace(at, through.size(), modelPath);
    if (modelFd >= 0)
        ::close(modelFd);
    if (::chdir("/") != 0) {
        // Nothing is opened by path from here on; the folder does not matter.
    }
#ifdef VX_JUDGE_PROBE
    if (!filter) {
        rlimit files{limits.openFiles, limits.openFiles};
        report.limits = ::setrlimit(RLIMIT_NOFILE, &files) == 0 && report.limits;
        report.filter = true;
    }
#endif
    if (forker) {
        if (filter)
            CloseSandbox(limits, kSocket, &report, true);
        return ServeWorkers(model, limits, report, loaded ? JudgeFailure::None : failure, error);
    }
    if (filter)
        CloseSandbox(limits, kSocket, &report);
    if (!Confined(report)) {
        SendReady(JudgeFailure::NoSandbox, report.failure);
        return 1;
    }
    if (!SendReady(loaded ? JudgeFailure::None : failure, loaded ? std::string() : error) || !loaded)
        return 1;

    return ServeJobs(model, picturesOnly);
}
