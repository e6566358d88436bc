// A judging helper that misbehaves on command, for the client's tests. The "model" file it
// is given says how it starts: ready (or no model given), hang, crash, garbage, exit; or it
// refuses with a reason: missing (no such file), damaged (or any other text), wrong,
// nosandbox; or it sends a ready message that is not well formed: badcode (no reason of
// the helper's), okcode (ready, with a reason), lengthlie (a detail shorter than it says),
// overlong (a message longer than any ready message).
// Each job's file says how that job goes:
//   ok N        judged, adult score N %        notjudged   answered not judged (undecodable)
//   crash       aborts                          hang        never answers, using no processor
//   slow MS     answers (score 50 %) after MS   exit        ends without a word
//   spin MS     answers (score 50 %) after MS of processor time (slow but progressing)
//   spinforever never answers, using processor time all along
//   overbudget  spins past a processor limit of 1 s it sets itself, as the real helper's
//   after MS N  answers score N % after MS (sleeping)
//   novideo     answered not judged (no video stream)
//   garbage     a few bytes that are no answer  wrongid     an answer to another job
//   badsum      probabilities that are no softmax   long    an answer with a byte too many
//   kind        score 0 % for a picture, 100 % for a film
//   fds         score = number of open descriptors (%)   env  score = environment entries (%)
//   count       score = jobs received so far (%)
#include "look/JudgeProtocol.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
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

// A picture job's answers, well formed or not:
//   pic W H       a grey W x H picture          pic-none      none: undecodable
//   pic-oversize  a side past the edge asked    pic-lie       bytes that are not W x H x 3
//   pic-badreason none, for a reason that is not the helper's
//   pic-shortchunk a second chunk shorter than due   pic-longchunk the chunk a byte long
//   pic-dies      the first of two chunks, then gone   pic-answer a verdict, not a picture
void SendPicture(const wire::PictureJobMessage& job, const std::string& cmd)
{
    wire::PictureMessage m;
    m.jobId = job.jobId;
    int w = 8, h = 6;
    if (cmd.rfind("pic ", 0) == 0)
        std::sscanf(cmd.c_str() + 4, "%d %d", &w, &h);
    if (cmd == "pic-none" || cmd == "pic-badreason") {
        m.reason = std::uint16_t(cmd == "pic-none" ? vx::NotJudged::Undecodable : vx::NotJudged::Crashed);
        Send(&m, sizeof m);
        return;
    }
    if (cmd == "pic-answer") {
        Answer(job.jobId, 0.5f);
        return;
    }
    if (cmd == "pic-oversize")
        w = job.edge + 1;
    if (cmd == "pic-dies" || cmd == "pic-shortchunk")
        w = 300, h = 200;   // two chunks
    m.made = 1;
    m.width = std::uint16_t(w);
    m.height = std::uint16_t(h);
    m.bytes = std::uint32_t(w * h * 3 + (cmd == "pic-lie" ? 1 : 0));
    std::string pixels(std::size_t(w * h * 3), char(128));
    const std::size_t first = std::min(wire::kPictureChunk, pixels.size());
    std::string head(reinterpret_cast<const char*>(&m), sizeof m);
    head += pixels.substr(0, first);
    if (cmd == "pic-longchunk" && first == pixels.size())
        head += 'x';
    Send(head.data(), head.size());
    if (cmd == "pic-dies")
        std::exit(0);
    if (cmd == "pic-shortchunk") {
        Send(pixels.data(), 1);
        return;
    }
    for (std::size_t at = first; at < pixels.size(); at += wire::kPictureChunk)
        Send(pixels.data() + at, std::min(wire::kPictureChunk, pixels.size() - at));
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

double ProcessorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Uses `ms` milliseconds of processor time.
void Spin(int ms)
{
    const double until = ProcessorSeconds() + ms / 1000.0;
    volatile unsigned x = 1;
    while (ProcessorSeconds() < until)
        for (int i = 0; i < 10000; ++i)
            x = x * 1664525u + 1013904223u;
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
    if (start != "ready") {
        // A library's words, as OpenCV gives them: a line break and a long path included.
        const std::string detail = "OpenCV(4.6.0) onnx_importer.cpp:260: error: (-210:Unsupported "
                                   "format) Failed to parse ONNX model\n" + std::string(300, 'x');
        vx::JudgeFailure why = vx::JudgeFailure::ModelDamaged;
        if (start == "missing")
            why = vx::JudgeFailure::ModelMissing;
        else if (start == "wrong")
            why = vx::JudgeFailure::ModelNotThisNetwork;
        else if (start == "nosandbox")
            why = vx::JudgeFailure::NoSandbox;
        std::size_t size = 0;
        wire::ReadyMessage ready = wire::MakeReady(why, detail, &size);
        if (start == "badcode")
            ready.failure = 200;
        else if (start == "okcode")
            ready.ok = 1;
        else if (start == "lengthlie")
            ready.detailLength = std::uint16_t(ready.detailLength + 1);
        if (start == "overlong") {
            char big[sizeof ready + 8] = {};
            std::memcpy(big, &ready, sizeof ready);
            Send(big, sizeof big);
        } else {
            Send(&ready, size);
        }
        return 1;
    }
    std::size_t size = 0;
    const wire::ReadyMessage ready = wire::MakeReady(vx::JudgeFailure::None, {}, &size);
    Send(&ready, size);

    int jobs = 0;
    for (;;) {
        wire::JobMessage job;
        wire::PictureJobMessage pictureJob;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        char raw[sizeof pictureJob] = {};
        iovec iov{raw, sizeof raw};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(kSocket, &msg, 0);
        if (n <= 0)
            return 0;
        std::memcpy(&job, raw, sizeof job);
        std::memcpy(&pictureJob, raw, sizeof pictureJob);
        const bool picture = n == ssize_t(sizeof pictureJob);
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
        if (picture && cmd.rfind("pic", 0) == 0) {
            SendPicture(pictureJob, cmd);
        } else if (cmd.rfind("ok ", 0) == 0) {
            Answer(job.jobId, float(std::atoi(cmd.c_str() + 3)) / 100);
        } else if (cmd == "notjudged" || cmd == "novideo") {
            wire::AnswerMessage m;
            m.jobId = job.jobId;
            m.reason = std::uint16_t(cmd == "novideo" ? vx::NotJudged::NoVideo : vx::NotJudged::Undecodable);
            Send(&m, sizeof m);
        } else if (cmd.rfind("spin ", 0) == 0) {
            Spin(std::atoi(cmd.c_str() + 5));
            Answer(job.jobId, 0.5f);
        } else if (cmd == "spinforever") {
            for (;;)
                Spin(1000);
        } else if (cmd == "overbudget") {
            rlimit r{};
            ::getrlimit(RLIMIT_CPU, &r);
            r.rlim_cur = rlim_t(ProcessorSeconds()) + 1;
            ::setrlimit(RLIMIT_CPU, &r);
            for (;;)
                Spin(1000);
        } else if (cmd.rfind("after ", 0) == 0) {
            int ms = 0, score = 0;
            std::sscanf(cmd.c_str() + 6, "%d %d", &ms, &score);
            ::usleep(useconds_t(ms) * 1000);
            Answer(job.jobId, float(score) / 100);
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
