#include "look/LookJudgeClient.h"
#include "look/JudgeProtocol.h"
#include "look/LookJudgeGroup.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {

constexpr const char* kHelperName = "vexilo-judge";

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// True once `pid` is gone (reaped here, or by someone else's wait).
bool Reaped(pid_t pid, bool wait)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, wait ? 0 : WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// One message without waiting: its length, 0 at the end of the stream, -1 when none is in
// (errno EAGAIN) or on an error. A message that came with descriptors or did not fit counts
// as garbage (-2): whatever rode along is closed by the system, never taken in. With
// `sender`, the sender's process id as the kernel attests it (SO_PASSCRED), -1 when none.
ssize_t ReceiveOne(int fd, void* buf, std::size_t size, pid_t* sender = nullptr)
{
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (sender) {
        *sender = -1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    ssize_t n;
    do
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n > 0 && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        return -2;
    if (n > 0 && sender)
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS
                && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                *sender = cred.pid;
            } else {
                return -2;
            }
        }
    return n;
}

// The processor seconds (user and system) a process has used, from /proc; -1 when unknown.
double ProcessorSeconds(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so count from its last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    ++p;
    unsigned long long utime = 0, stime = 0;
    // Fields 3.. after the name: state, then 10 numbers, then utime (14) and stime (15).
    if (std::sscanf(p, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return double(utime + stime) / double(ticks > 0 ? ticks : 100);
}

// How a helper that ended took its job with it: the kernel's processor limit (SIGXCPU at
// the soft limit, SIGKILL at the hard one) or anything else.
NotJudged ReasonOfEnd(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU || sig == SIGVTALRM || sig == SIGPROF)
            return NotJudged::OverBudget;
    }
    return NotJudged::Crashed;
}

} // namespace

std::string FindJudgeHelper()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string dir(buf, std::size_t(n));
    dir.erase(dir.rfind('/') + 1);
    for (const std::string& candidate :
         {dir + kHelperName, dir + "../libexec/vexilo/" + kHelperName})
        if (IsExecutableFile(candidate))
            return candidate;
    return {};
}

LookJudgeClient::LookJudgeClient() : LookJudgeClient(Options{}) {}

LookJudgeClient::LookJudgeClient(Options options)
    : options_(std::move(options)), places_(JudgePlacesOfThisProgram())
{
    if (!options_.modelPath.empty())
        places_.model = options_.modelPath;
    if (!options_.helperPath.empty())
        places_.helper = options_.helperPath;
}

void LookJudgeClient::Failed(JudgeFailure failure, const std::string& detail)
{
    lastFailure_ = failure;
    // The person reads the Japanese text; the library's own words are for whoever looks
    // at standard error.
    std::fprintf(stderr, "vexilo: vexilo-judge: %s%s%s\n", JudgeFailureName(failure),
                 detail.empty() ? "" : ": ", OneLineDetail(detail).c_str());
}

LookJudgeClient::~LookJudgeClient()
{
    Shutdown();
}

int SpawnJudgeHelper(const std::string& helper, std::vector<std::string> args, int socket, pid_t* pid)
{
    // Lifted clear of 0..3, so that setting up the child's first descriptors cannot close it.
    UniqueFd theirs(::fcntl(socket, F_DUPFD_CLOEXEC, 10));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    bool ok = theirs.ok();
    if (ok) {
        // The helper gets /dev/null as 0, 1 and 2 and its socket as 3, nothing else.
        ok = ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), judgewire::kHelperSocketFd) == 0
          && ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
          && ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0
          && ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0
          // Descriptors someone left without close-on-exec stay behind too.
          && ::posix_spawn_file_actions_addclosefrom_np(&actions, judgewire::kHelperSocketFd + 1) == 0;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        ok = ok && ::posix_spawnattr_setsigmask(&attr, &none) == 0
          && ::posix_spawnattr_setsigdefault(&attr, &all) == 0
          && ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    int spawnError = ok ? 0 : ENOMEM;
    if (ok)
        spawnError = ::posix_spawn(pid, helper.c_str(), &actions, &attr, argv.data(), envp);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    return spawnError;
}

bool LookJudgeClient::Start()
{
    forked_ = false;
    pidfd_.Reset();
    if (options_.group) {
        if (UniqueFd worker = options_.group->NewWorker(); worker.ok()) {
            forked_ = true;
            pid_ = -1;
            socket_ = std::move(worker);
            state_ = State::Starting;
            startDeadline_ = Clock::now() + options_.startBudget;
            return true;
        }
    }
    const std::string helper = options_.helperPath.empty() ? FindJudgeHelper() : options_.helperPath;
    if (helper.empty() || !IsExecutableFile(helper)) {
        Failed(JudgeFailure::HelperMissing, helper.empty() ? places_.helper : helper);
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        Failed(JudgeFailure::HelperCannotStart, std::string("socketpair: ") + std::strerror(errno));
        return false;
    }
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);
    std::vector<std::string> args{helper};
    if (!options_.modelPath.empty()) {
        args.push_back("--model");
        args.push_back(options_.modelPath);
    }
    if (options_.oneThread)
        args.push_back("--one-thread");
    if (options_.picturesOnly)
        args.push_back("--pictures-only");
    pid_t pid = -1;
    const int spawnError = SpawnJudgeHelper(helper, std::move(args), theirs.get(), &pid);
    if (spawnError != 0) {
        Failed(JudgeFailure::HelperCannotStart, helper + ": " + std::strerror(spawnError));
        return false;
    }
    pid_ = pid;
    socket_ = std::move(mine);
    state_ = State::Starting;
    startDeadline_ = Clock::now() + options_.startBudget;
    return true;
}

void LookJudgeClient::Kill()
{
    socket_.Reset();
    if (forked_) {
        // Not this process's child: its parent reaps it. Before it said ready it has no pid
        // file descriptor here, and ends by itself on finding its socket closed.
        if (pidfd_.ok()) {
            ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
            pollfd p{pidfd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                dyingForked_.push_back(std::move(pidfd_));
            pidfd_.Reset();
        }
    } else if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Gone within a moment as a rule; one stuck in the kernel (a dead drive) is reaped
        // on a later call rather than held for.
        const auto until = Clock::now() + std::chrono::milliseconds(50);
        bool reaped = Reaped(pid_, false);
        while (!reaped && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            reaped = Reaped(pid_, false);
        }
        if (!reaped)
            dying_.push_back(pid_);
    }
    pid_ = -1;
    state_ = State::Stopped;
}

void LookJudgeClient::ReapPending()
{
    std::erase_if(dying_, [](pid_t pid) { return Reaped(pid, false); });
    std::erase_if(dyingForked_, [](const UniqueFd& fd) {
        pollfd p{fd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    });
}

void LookJudgeClient::Fail(NotJudged why)
{
    // A helper that ended by itself says how: give it a moment to become a zombie (it closed
    // its socket on the way out), then look at its status before anything is killed.
    if (why == NotJudged::Crashed && forked_ && pid_ > 0) {
        if (const std::optional<int> status = options_.group->EndStatus(pid_, std::chrono::milliseconds(5)))
            why = ReasonOfEnd(*status);
    } else if (why == NotJudged::Crashed && pid_ > 0) {
        const auto until = Clock::now() + std::chrono::milliseconds(5);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                why = ReasonOfEnd(status);
                pid_ = -1;
                break;
            }
            if (r < 0 || Clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    Kill();
    jobFd_.Reset();
    jobOutstanding_ = false;
    pictureEdge_ = 0;
    if (next_)
        next_->sent = false;   // the helper that had it is gone
    LookVerdict v;
    v.why = why;
    answer_ = v;
}

NotJudged LookJudgeClient::Progress()
{
    const auto now = Clock::now();
    if (now < nextCheck_)
        return NotJudged::None;
    nextCheck_ = now + options_.progressInterval;
    const double cpu = ProcessorSeconds(pid_);
    if (cpu < 0)
        return NotJudged::None;   // gone: the socket tells
    if (cpu > lastCpu_) {
        lastCpu_ = cpu;
        lastProgress_ = now;
    }
    if (cpu - jobCpuStart_ > options_.processorCeiling)
        return NotJudged::OverBudget;
    return now - lastProgress_ < options_.stuckLimit ? NotJudged::None : NotJudged::Stuck;
}

bool LookJudgeClient::CheckReady(bool* ready)
{
    judgewire::ReadyMessage m;
    pid_t sender = -1;
    const ssize_t n = ReceiveOne(socket_.get(), &m, sizeof m, forked_ ? &sender : nullptr);
    if (n < 0 && n != -2 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        *ready = false;
        return true;
    }
    bool ok = false;
    JudgeFailure failure = JudgeFailure::None;
    std::string detail;
    if (n <= 0 || !judgewire::ReadReady(&m, std::size_t(n), &ok, &failure, &detail)) {
        *ready = false;
        Failed(JudgeFailure::HelperStopped, n == 0 ? "ended before it was ready"
                                                   : "no well-formed ready message");
        return false;
    }
    *ready = true;
    if (!ok) {
        Failed(failure, detail);
        return false;
    }
    if (forked_) {
        // The worker is known by the pid the kernel gave its ready message, checked to be a
        // child of the forking helper once held by a pid file descriptor.
        const int passCred = 0;
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_PASSCRED, &passCred, sizeof passCred);
        if (sender > 0 && options_.group->Owns(sender))
            pidfd_ = UniqueFd(int(::syscall(SYS_pidfd_open, sender, 0)));
        if (!pidfd_.ok() || !options_.group->Owns(sender)) {
            Failed(JudgeFailure::HelperStopped, "a worker that cannot be told apart");
            return false;
        }
        pid_ = sender;
    }
    state_ = State::Idle;
    return true;
}

bool LookJudgeClient::SendJob()
{
    judgewire::JobMessage m;
    m.kind = jobKind_;
    m.jobId = jobId_;
    judgewire::PictureJobMessage p;
    p.edge = std::uint16_t(pictureEdge_);
    p.jobId = jobId_;
    p.atSeconds = float(pictureAt_);
    const bool sent = pictureEdge_ ? judgewire::SendWithDescriptor(socket_.get(), &p, sizeof p, jobFd_.get())
                                   : judgewire::SendWithDescriptor(socket_.get(), &m, sizeof m, jobFd_.get());
    if (!sent)
        return false;
    jobFd_.Reset();
    JobStarted();
    return true;
}

void LookJudgeClient::JobStarted()
{
    state_ = State::Busy;
    const auto now = Clock::now();
    jobCpuStart_ = std::max(0.0, ProcessorSeconds(pid_));
    lastCpu_ = jobCpuStart_;
    lastProgress_ = now;
    nextCheck_ = now + options_.progressInterval;
}

bool LookJudgeClient::SendNextPicture()
{
    judgewire::PictureJobMessage p;
    p.edge = std::uint16_t(next_->edge);
    p.jobId = next_->jobId;
    p.atSeconds = float(next_->atSeconds);
    if (!judgewire::SendWithDescriptor(socket_.get(), &p, sizeof p, next_->fd.get()))
        return false;
    next_->sent = true;
    return true;
}

void LookJudgeClient::PromoteNextPicture()
{
    if (!next_)
        return;
    NextPicture n = std::move(*next_);
    next_.reset();
    jobKind_ = LookKind::Picture;
    jobId_ = n.jobId;
    pictureEdge_ = n.edge;
    pictureAt_ = n.atSeconds;
    pictureHeader_ = false;
    pictureGot_ = 0;
    pictureIn_ = LookPicture{};
    jobOutstanding_ = true;
    if (n.sent) {
        JobStarted();   // the helper has it already
    } else {
        jobFd_ = std::move(n.fd);
        if (!SendJob())
            Fail(NotJudged::Crashed);
    }
}

bool LookJudgeClient::Prepare(std::string* errorText)
{
    ReapPending();
    lastFailure_ = JudgeFailure::None;
    if (state_ == State::Idle || state_ == State::Busy)
        return true;
    std::string ignored;
    std::string& error = errorText ? *errorText : ignored;
    if (state_ == State::Stopped && !Start()) {
        error = JudgeFailureText(lastFailure_, places_);
        return false;
    }
    for (;;) {
        bool ready = false;
        if (!CheckReady(&ready)) {
            if (jobOutstanding_)
                Fail(NotJudged::NoHelper);
            else
                Kill();
            error = JudgeFailureText(lastFailure_, places_);
            return false;
        }
        if (ready)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            startDeadline_ - Clock::now());
        if (left.count() <= 0) {
            if (jobOutstanding_)
                Fail(NotJudged::NoHelper);
            else
                Kill();
            Failed(JudgeFailure::HelperNoAnswer, "no ready message in time");
            error = JudgeFailureText(lastFailure_, places_);
            return false;
        }
        pollfd p{socket_.get(), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count() + 1, 1000)));
    }
    if (jobOutstanding_ && !SendJob())
        Fail(NotJudged::Crashed);
    return true;
}

void LookJudgeClient::Launch()
{
    ReapPending();
    if (state_ == State::Stopped)
        Start();
}

bool LookJudgeClient::Submit(int fd, LookKind kind)
{
    UniqueFd file(fd);
    ReapPending();
    if (jobOutstanding_ || answer_ || !file.ok())
        return false;
    // Only a regular file ever reaches the helper: a FIFO could block it, a device or a
    // socket is not a film or a picture.
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (state_ == State::Stopped && !Start())
        return false;
    jobFd_ = std::move(file);
    jobKind_ = kind;
    jobOutstanding_ = true;
    ++jobId_;
    if (state_ == State::Idle && !SendJob()) {
        // The helper ended while it waited for work: a fresh one takes the job when it is up.
        Kill();
        if (!Start()) {
            jobFd_.Reset();
            jobOutstanding_ = false;
            return false;
        }
    }
    return true;
}

std::optional<LookVerdict> LookJudgeClient::Poll()
{
    ReapPending();
    if (!answer_ && jobOutstanding_) {
        if (state_ == State::Starting) {
            bool ready = false;
            if (!CheckReady(&ready))
                Fail(NotJudged::NoHelper);
            else if (ready && !SendJob())
                Fail(NotJudged::Crashed);
            else if (!ready && Clock::now() >= startDeadline_)
                Fail(NotJudged::NoHelper);
        } else if (state_ == State::Busy && pictureEdge_) {
            ReceivePicture();
        } else if (state_ == State::Busy) {
            judgewire::AnswerMessage m;
            // Room for one byte more than an answer, so that a longer message shows as such.
            char buf[sizeof m + 1];
            const ssize_t n = ReceiveOne(socket_.get(), buf, sizeof buf);
            LookVerdict v;
            if (n > 0 && judgewire::ReadAnswer(buf, std::size_t(n), jobId_, jobKind_, &v)) {
                state_ = State::Idle;
                jobOutstanding_ = false;
                answer_ = v;
            } else if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const NotJudged why = Progress(); why != NotJudged::None)
                    Fail(why);
            } else if (n > 0 || n == -2) {
                Fail(NotJudged::Garbled);   // said something that is not an answer
            } else {
                Fail(NotJudged::Crashed);   // ended or crashed (or over its processor limit)
            }
        } else {
            Fail(NotJudged::Crashed);
        }
    }
    std::optional<LookVerdict> out;
    out.swap(answer_);
    return out;
}

bool LookJudgeClient::Await(std::chrono::milliseconds limit)
{
    return answer_ || AwaitAny({this}, limit);
}

bool AwaitAny(const std::vector<const LookJudgeClient*>& clients, std::chrono::milliseconds limit)
{
    std::vector<pollfd> fds;
    for (const LookJudgeClient* c : clients)
        if (c && c->AwaitDescriptor() >= 0)
            fds.push_back({c->AwaitDescriptor(), POLLIN, 0});
    // Nothing out: Poll has nothing to wait for.
    return !fds.empty() && ::poll(fds.data(), fds.size(), int(limit.count())) > 0;
}

void LookJudgeClient::Cancel()
{
    ReapPending();
    if (jobOutstanding_) {
        Kill();
        jobFd_.Reset();
        jobOutstanding_ = false;
    }
    pictureEdge_ = 0;
    next_.reset();
    answer_.reset();
    picture_.reset();
}

bool LookJudgeClient::SubmitPicture(int fd, int edge, double atSeconds)
{
    if (edge < 1 || edge > judgewire::kMaxPictureEdge || picture_ || jobOutstanding_ || answer_) {
        UniqueFd drop(fd);
        return false;
    }
    pictureEdge_ = edge;
    pictureAt_ = std::isfinite(atSeconds) ? atSeconds : -1;
    pictureHeader_ = false;
    pictureGot_ = 0;
    pictureIn_ = LookPicture{};
    if (!Submit(fd, LookKind::Picture)) {
        pictureEdge_ = 0;
        return false;
    }
    return true;
}

void LookJudgeClient::ReceivePicture()
{
    // Room for one byte more than any message due, so that a longer one shows as such.
    constexpr std::size_t kHead = sizeof(judgewire::PictureMessage);
    static thread_local std::vector<char> buf(kHead + judgewire::kPictureChunk + 1);
    for (;;) {
        const std::size_t due = pictureHeader_
            ? std::min(judgewire::kPictureChunk, pictureIn_.image.pixels.size() - pictureGot_)
            : kHead + judgewire::kPictureChunk;
        const ssize_t n = ReceiveOne(socket_.get(), buf.data(), due + 1);
        if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const NotJudged why = Progress(); why != NotJudged::None)
                Fail(why);
            return;
        }
        if (n == 0 || n == -1) {
            Fail(NotJudged::Crashed);
            return;
        }
        if (n == -2) {
            Fail(NotJudged::Garbled);
            return;
        }
        if (!pictureHeader_) {
            int width = 0, height = 0;
            NotJudged why = NotJudged::None;
            if (!judgewire::ReadPictureMessage(buf.data(), std::size_t(n), jobId_, pictureEdge_, &width,
                                               &height, &why)) {
                Fail(NotJudged::Garbled);
                return;
            }
            if (why == NotJudged::None) {
                pictureHeader_ = true;
                pictureIn_.image.width = width;
                pictureIn_.image.height = height;
                pictureIn_.image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
                // Its first chunk, as ReadPictureMessage measured it.
                pictureGot_ = std::size_t(n) - kHead;
                std::memcpy(pictureIn_.image.pixels.data(), buf.data() + kHead, pictureGot_);
                if (pictureGot_ < pictureIn_.image.pixels.size())
                    continue;
            } else {
                pictureIn_.why = why;
            }
        } else {
            if (std::size_t(n) != due) {
                Fail(NotJudged::Garbled);
                return;
            }
            std::memcpy(pictureIn_.image.pixels.data() + pictureGot_, buf.data(), due);
            pictureGot_ += due;
            lastProgress_ = Clock::now();
            if (pictureGot_ < pictureIn_.image.pixels.size())
                continue;
        }
        state_ = State::Idle;
        jobOutstanding_ = false;
        pictureEdge_ = 0;
        picture_ = std::move(pictureIn_);
        pictureIn_ = LookPicture{};
        PromoteNextPicture();
        return;
    }
}

bool LookJudgeClient::SubmitNextPicture(int fd, int edge, double atSeconds)
{
    UniqueFd file(fd);
    if (edge < 1 || edge > judgewire::kMaxPictureEdge || !HasRoomForNextPicture() || !file.ok())
        return false;
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    NextPicture n;
    n.fd = std::move(file);
    n.edge = edge;
    n.atSeconds = std::isfinite(atSeconds) ? atSeconds : -1;
    n.jobId = jobId_ + 1;
    next_ = std::move(n);
    // Not taken now (a helper still starting, a full socket): sent when the one out is in.
    if (state_ == State::Busy)
        SendNextPicture();
    return true;
}

std::optional<LookPicture> LookJudgeClient::PollPicture()
{
    // The first of two pictures in, held until taken: the second's answer stays unread.
    std::optional<LookPicture> out;
    if (picture_) {
        out.swap(picture_);
        return out;
    }
    // A helper that failed comes back as a verdict with the reason.
    const std::optional<LookVerdict> failed = Poll();
    if (picture_)
        out.swap(picture_);
    else if (failed) {
        out = LookPicture{};
        out->why = failed->why == NotJudged::None ? NotJudged::Garbled : failed->why;
        // The picture asked for behind it goes to a new helper.
        if (next_) {
            NextPicture n = std::move(*next_);
            next_.reset();
            if (!SubmitPicture(n.fd.Release(), n.edge, n.atSeconds)) {
                picture_ = LookPicture{};
                picture_->why = NotJudged::NoHelper;
            }
        }
    }
    return out;
}

void LookJudgeClient::Shutdown()
{
    Cancel();
    Kill();
    // Its forking helper goes too (the other workers die with it): nothing is kept for an
    // idle program.
    if (options_.group)
        options_.group->Stop();
    // A killed process is gone within moments; wait for it so that none is left behind,
    // but never for ever (one stuck in the kernel on a dead drive).
    const auto until = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        ReapPending();
        if ((dying_.empty() && dyingForked_.empty()) || Clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace vx
