/*
 * Runs one forking helper (the judge program started with --fork-workers) and talks to it over a
 * control socket. NewWorker starts the helper on first use and asks it for a worker by sending one
 * end of a fresh socket pair. ReadEnds and EndStatus collect the helper's reports of ended
 * workers, and Owns checks a pid's parent in /proc. LookJudgeFactory shares one group among all
 * clients whenever more than one worker is asked for.
 */
#include "look/LookJudgeGroup.h"
#include "look/JudgeProtocol.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {

// The parent's process id of `pid`, from /proc; -1 when unknown.
pid_t ParentOf(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return -1;
    char buf[1024];
    // Reads at most one byte less than the buffer, so the terminator always fits; a longer stat
    // line is cut short, and ppid sits near its start.
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so count from its last ')'.
    const char* p = std::strrchr(buf, ')');
    int parent = -1;
    // Example: "12 (a) b) S 40 ..." gives " S 40" after the last ')'; %*c skips the state S and
    // parent becomes 40.
    if (!p || std::sscanf(p + 1, " %*c %d", &parent) != 1)
        return -1;
    return parent;
}

} // namespace

LookJudgeGroup::LookJudgeGroup(std::string helperPath, std::string modelPath)
    : helperPath_(std::move(helperPath)), modelPath_(std::move(modelPath))
{
}

LookJudgeGroup::~LookJudgeGroup()
{
    Stop();
}

bool LookJudgeGroup::Running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Zero means still running; a reaped pid or an error both count as ended.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    // Ended by itself: its workers with it.
    pid_ = -1;
    // The socket and end reports belonged to the old helper, so none of them may carry over to the
    // next Start.
    control_.Reset();
    ended_.clear();
    return false;
}

bool LookJudgeGroup::Start()
{
    const std::string helper = helperPath_.empty() ? FindJudgeHelper() : helperPath_;
    if (helper.empty())
        return false;
    int pair[2];
    // SEQPACKET keeps message boundaries, so each recv takes exactly one message; CLOEXEC keeps
    // both ends out of other programs this process starts.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);
    std::vector<std::string> args{helper, "--fork-workers"};
    if (!modelPath_.empty()) {
        args.push_back("--model");
        args.push_back(modelPath_);
    }
    pid_t pid = -1;
    if (SpawnJudgeHelper(helper, std::move(args), theirs.get(), &pid) != 0)
        return false;
    pid_ = pid;
    control_ = std::move(mine);
    ended_.clear();
    return true;
}

UniqueFd LookJudgeGroup::NewWorker()
{
    if (!Running() && !Start())
        return UniqueFd();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return UniqueFd();
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);
    // The worker's messages carry its pid; set before it can send any.
    const int on = 1;
    if (::setsockopt(mine.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        return UniqueFd();
    // The helper gets its end of the pair with this message. Our copy of theirs closes on return,
    // leaving the helper's copy and mine as the only ends.
    const judgewire::WorkerMessage m;
    if (!judgewire::SendWithDescriptor(control_.get(), &m, sizeof m, theirs.get()))
        return UniqueFd();
    return mine;
}

bool LookJudgeGroup::Owns(pid_t pid) const
{
    // A pid of -1 from ParentOf never matches, because pid_ is positive here; the helper itself is
    // excluded.
    return pid_ > 0 && pid > 0 && pid != pid_ && ParentOf(pid) == pid_;
}

void LookJudgeGroup::ReadEnds()
{
    for (;;) {
        judgewire::EndedMessage m;
        // One byte larger than a message, so an oversized one arrives as sizeof m + 1 bytes and is
        // skipped instead of being cut to a matching length.
        char buf[sizeof m + 1];
        const ssize_t n = ::recv(control_.get(), buf, sizeof buf, MSG_DONTWAIT);
        // Stops when nothing is waiting, the socket closed, or recv failed.
        if (n <= 0)
            return;
        if (n != ssize_t(sizeof m))
            continue;
        std::memcpy(&m, buf, sizeof m);
        if (m.magic != judgewire::kMagic || m.type != judgewire::Type::Ended)
            continue;
        // Only the latest few matter: each is asked for right after its worker's end.
        if (ended_.size() >= 64)
            ended_.erase(ended_.begin());
        ended_.emplace_back(m.pid, m.status);
    }
}

std::optional<int> LookJudgeGroup::EndStatus(pid_t pid, std::chrono::milliseconds wait)
{
    if (!control_.ok())
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        ReadEnds();
        // Newest first, so a reused pid yields its latest end.
        for (auto it = ended_.rbegin(); it != ended_.rend(); ++it)
            if (it->first == pid)
                return it->second;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{control_.get(), POLLIN, 0};
        ::poll(&p, 1, int(left.count()) + 1);
    }
}

void LookJudgeGroup::Stop()
{
    control_.Reset();
    if (pid_ <= 0)
        return;
    // Its socket closed, it ends its workers, reaps them and leaves; killed when it does not
    // within moments (its workers then die with it, and the system collects them).
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        // An error other than EINTR (such as no such child) is taken as already gone.
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            ended_.clear();
            return;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid_, SIGKILL);
    // Gone within moments as a rule; never waited for for ever.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cleared even when the two-second wait ran out unreaped.
    pid_ = -1;
    ended_.clear();
}

std::function<std::unique_ptr<LookJudge>()> LookJudgeFactory(int workers, LookJudgeClient::Options options)
{
    if (workers > 1) {
        options.group = std::make_shared<LookJudgeGroup>(options.helperPath, options.modelPath);
        options.oneThread = true;
    }
    // Each call makes a new client from a copy of options; with more than one worker, all of them
    // share the one group.
    return [options] { return std::make_unique<LookJudgeClient>(options); };
}

} // namespace vx
