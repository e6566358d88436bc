#include "look/LookJudgeClient.h"
#include "look/JudgeProtocol.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// as garbage (-2): whatever rode along is closed by the system, never taken in.
ssize_t ReceiveOne(int fd, void* buf, std::size_t size)
{
    iovec iov{buf, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n;
    do
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n > 0 && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        return -2;
    return n;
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

LookJudgeClient::LookJudgeClient(Options options) : options_(std::move(options)) {}

LookJudgeClient::~LookJudgeClient()
{
    Shutdown();
}

bool LookJudgeClient::Start(std::string* errorText)
{
    const std::string helper = options_.helperPath.empty() ? FindJudgeHelper() : options_.helperPath;
    if (helper.empty() || !IsExecutableFile(helper)) {
        if (errorText)
            *errorText = "見た目で判定するためのプログラム vexilo-judge が見つかりません。";
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        if (errorText)
            *errorText = "見た目で判定するためのプログラム vexilo-judge を起動できません。";
        return false;
    }
    UniqueFd mine(pair[0]);
    // Lifted clear of 0..3, so that setting up the child's first descriptors cannot close it.
    UniqueFd theirs(::fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
    ::close(pair[1]);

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
    std::vector<std::string> args{helper};
    if (!options_.modelPath.empty()) {
        args.push_back("--model");
        args.push_back(options_.modelPath);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    pid_t pid = -1;
    if (ok)
        ok = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), envp) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (!ok) {
        if (errorText)
            *errorText = "見た目で判定するためのプログラム vexilo-judge を起動できません。";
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
    if (pid_ > 0) {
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
}

void LookJudgeClient::Fail()
{
    Kill();
    jobFd_.Reset();
    jobOutstanding_ = false;
    answer_ = LookVerdict{};
}

bool LookJudgeClient::CheckReady(bool* ready, std::string* reason, bool* unconfined)
{
    judgewire::ReadyMessage m;
    const ssize_t n = ReceiveOne(socket_.get(), &m, sizeof m);
    if (n < 0 && n != -2 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        *ready = false;
        return true;
    }
    bool ok = false;
    if (n <= 0 || !judgewire::ReadReady(&m, std::size_t(n), &ok, reason, unconfined))
        return false;
    *ready = true;
    if (!ok)
        return false;
    state_ = State::Idle;
    return true;
}

bool LookJudgeClient::SendJob()
{
    judgewire::JobMessage m;
    m.kind = jobKind_;
    m.jobId = jobId_;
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
    const int fd = jobFd_.get();
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t n;
    do
        n = ::sendmsg(socket_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof m))
        return false;
    jobFd_.Reset();
    state_ = State::Busy;
    jobDeadline_ = Clock::now()
        + (jobKind_ == LookKind::Film ? options_.filmBudget : options_.pictureBudget);
    return true;
}

bool LookJudgeClient::Prepare(std::string* errorText)
{
    ReapPending();
    if (state_ == State::Idle || state_ == State::Busy)
        return true;
    std::string ignored;
    std::string& error = errorText ? *errorText : ignored;
    if (state_ == State::Stopped && !Start(&error))
        return false;
    for (;;) {
        bool ready = false;
        bool unconfined = false;
        std::string reason;
        if (!CheckReady(&ready, &reason, &unconfined)) {
            const bool toldWhy = ready;
            if (jobOutstanding_)
                Fail();
            else
                Kill();
            if (!toldWhy)
                error = "見た目で判定するためのプログラム vexilo-judge が動きません。";
            else if (unconfined)
                error = "このコンピューターのカーネルでは判定するプログラムを閉じ込められないため、"
                        "見た目で判定できません。（" + reason + "）";
            else
                error = "見た目で判定するためのモデルを読み込めません。（" + reason + "）";
            return false;
        }
        if (ready)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            startDeadline_ - Clock::now());
        if (left.count() <= 0) {
            if (jobOutstanding_)
                Fail();
            else
                Kill();
            error = "見た目で判定するためのプログラム vexilo-judge が応答しません。";
            return false;
        }
        pollfd p{socket_.get(), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count() + 1, 1000)));
    }
    if (jobOutstanding_ && !SendJob())
        Fail();
    return true;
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
    if (state_ == State::Stopped && !Start(nullptr))
        return false;
    jobFd_ = std::move(file);
    jobKind_ = kind;
    jobOutstanding_ = true;
    ++jobId_;
    if (state_ == State::Idle && !SendJob()) {
        // The helper ended while it waited for work: a fresh one takes the job when it is up.
        Kill();
        if (!Start(nullptr)) {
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
            std::string reason;
            if (!CheckReady(&ready, &reason))
                Fail();
            else if (ready && !SendJob())
                Fail();
            else if (!ready && Clock::now() >= startDeadline_)
                Fail();
        } else if (state_ == State::Busy) {
            judgewire::AnswerMessage m;
            // Room for one byte more than an answer, so that a longer message shows as such.
            char buf[sizeof m + 1];
            const ssize_t n = ReceiveOne(socket_.get(), buf, sizeof buf);
            LookVerdict v;
            if (n > 0 && judgewire::ReadAnswer(buf, std::size_t(n), jobId_, &v)) {
                state_ = State::Idle;
                jobOutstanding_ = false;
                answer_ = v;
            } else if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (Clock::now() >= jobDeadline_)
                    Fail();
            } else {
                Fail();   // ended, crashed, or said something that is not an answer
            }
        } else {
            Fail();
        }
    }
    std::optional<LookVerdict> out;
    out.swap(answer_);
    return out;
}

void LookJudgeClient::Cancel()
{
    ReapPending();
    if (jobOutstanding_) {
        Kill();
        jobFd_.Reset();
        jobOutstanding_ = false;
    }
    answer_.reset();
}

void LookJudgeClient::Shutdown()
{
    Cancel();
    Kill();
    // A killed process is gone within moments; wait for it so that none is left behind,
    // but never for ever (one stuck in the kernel on a dead drive).
    const auto until = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        ReapPending();
        if (dying_.empty() || Clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace vx
