#pragma once
#include "look/JudgeFailure.h"
#include "look/Look.h"
#include "platform/UniqueFd.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vx {

class LookJudgeGroup;

// Judges files one at a time in the helper program vexilo-judge, started on demand with a
// clean environment and nothing but its socket. The helper bounds each job's processor time
// itself (the kernel ends it past the budget, which grows with the picture); the window
// ends a helper only when it is stuck: no processor time used for `stuckLimit` while a job
// is out. A crash, an early end, a stuck helper or a garbled answer kills the helper (it is
// started again by the next Submit) and makes the file not judged, with the reason. Never
// waits in Submit, Poll or Cancel.
class LookJudgeClient : public LookJudge {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // The helper program; empty: FindJudgeHelper().
        std::string helperPath;
        // The model file handed to the helper; empty: the helper's own default place.
        std::string modelPath;
        // A job whose helper uses no processor time for this long is stuck.
        Clock::duration stuckLimit = std::chrono::seconds(5);
        // How often the helper's processor time is looked at.
        Clock::duration progressInterval = std::chrono::milliseconds(100);
        // A backstop above any budget the helper sets itself: processor time one job may
        // use, in case the kernel's limit could not be set.
        double processorCeiling = 180;
        // From the helper's start to its ready message (loading the model).
        Clock::duration startBudget = std::chrono::seconds(10);
        // Where the helper comes from: a worker of this forking helper when it can make one
        // (the worker is then killed through its pid file descriptor and its end learnt
        // from the forking helper), else a lone helper of its own.
        std::shared_ptr<LookJudgeGroup> group;
        // One of several helpers at once: the model runs on one thread.
        bool oneThread = false;
        // A helper that only makes pictures to show: it loads no model and judges nothing.
        bool picturesOnly = false;
    };

    LookJudgeClient();
    explicit LookJudgeClient(Options options);
    ~LookJudgeClient() override;
    LookJudgeClient(const LookJudgeClient&) = delete;
    LookJudgeClient& operator=(const LookJudgeClient&) = delete;

    bool Prepare(std::string* errorText) override;
    bool HasRoom() const override { return !jobOutstanding_ && !answer_; }
    bool Submit(int fd, LookKind kind) override;
    std::optional<LookVerdict> Poll() override;
    bool Await(std::chrono::milliseconds limit) override;
    void Cancel() override;
    void Shutdown() override;

    // Starts the helper without waiting for it (Prepare or Submit then find it loading).
    void Launch() override;

    // A picture of a file for a person to see (the review window, the reports), made by the
    // helper under the same fences and budgets as a judgment: at most `edge` pixels on its
    // longer side (1 .. judgewire::kMaxPictureEdge); a film's frame at `atSeconds` (below 0:
    // at a tenth of its length). Takes the descriptor. A client asked for pictures is not
    // asked to judge. False when no answer will come.
    bool SubmitPicture(int fd, int edge, double atSeconds);
    // The picture once it is in, or why there is none (the helper's reason, or what became
    // of the helper, as Poll says it), without waiting. Everything the helper sent is
    // checked against what was asked before it is taken.
    std::optional<LookPicture> PollPicture();
    // Room for SubmitPicture now.
    bool HasRoomForPicture() const { return !jobOutstanding_ && !answer_ && !picture_ && !next_; }
    // Room for SubmitNextPicture now: one picture is out and none waits behind it.
    bool HasRoomForNextPicture() const { return jobOutstanding_ && pictureEdge_ && !next_; }
    // A second picture while one is out, sent at once, so that the helper starts on it
    // as soon as it has answered the first (it never idles while an answer travels).
    // PollPicture gives the pictures in the order asked; each answer is checked against
    // its own job. Should the helper fail on the first, the second goes to a new helper.
    // Takes the descriptor; false when no answer will come.
    bool SubmitNextPicture(int fd, int edge, double atSeconds);
    // What to wait on (readable) for the helper's next word while a job is out; -1 when none.
    int WaitDescriptor() const { return socket_.get(); }

    // The helper's process id while one runs (for tests), else -1; for a worker of a
    // forking helper, once it said ready.
    pid_t HelperPid() const { return pid_; }
    // What Await waits on: the helper's socket while a job is out, else -1.
    int AwaitDescriptor() const { return jobOutstanding_ && !answer_ ? socket_.get() : -1; }
    // True when the helper is a worker made by a forking helper.
    bool Forked() const { return forked_; }
    // Why the last Prepare failed (None after one that succeeded).
    JudgeFailure LastFailure() const { return lastFailure_; }

private:
    enum class State { Stopped, Starting, Idle, Busy };

    // False with the reason in lastFailure_ (and its detail on standard error).
    bool Start();
    void Kill();
    void ReapPending();
    // Reads the ready message if it is in; false when the helper failed to start, with
    // `ready` telling whether it said why (in lastFailure_).
    bool CheckReady(bool* ready);
    void Failed(JudgeFailure failure, const std::string& detail);
    bool SendJob();
    // A job has gone to the helper: its processor time is counted from now.
    void JobStarted();
    // The job is answered not judged and the helper ended; `why` may be refined by how the
    // helper ended (its processor limit, a crash).
    void Fail(NotJudged why);
    // Takes in what has come of the picture asked for: its message, then its pixels.
    void ReceivePicture();
    // Reads the helper's processor time now and then: Stuck when it used none for too
    // long, OverBudget past the ceiling, else None.
    NotJudged Progress();

    Options options_;
    JudgePlaces places_;
    JudgeFailure lastFailure_ = JudgeFailure::None;
    State state_ = State::Stopped;
    pid_t pid_ = -1;
    UniqueFd socket_;
    Clock::time_point startDeadline_{};
    // The job waiting for the helper to come up, or sent and not yet answered.
    UniqueFd jobFd_;
    LookKind jobKind_ = LookKind::Picture;
    bool jobOutstanding_ = false;
    std::uint32_t jobId_ = 0;
    double lastCpu_ = -1;             // the helper's processor seconds when last read
    double jobCpuStart_ = 0;
    Clock::time_point lastProgress_{};
    Clock::time_point nextCheck_{};
    std::optional<LookVerdict> answer_;
    // The picture asked for while one is out: its edge, the film's time, what has come.
    int pictureEdge_ = 0;
    double pictureAt_ = -1;
    bool pictureHeader_ = false;
    std::size_t pictureGot_ = 0;
    LookPicture pictureIn_;
    std::optional<LookPicture> picture_;
    // The picture asked for behind the one out: kept open here (the helper got its own
    // copy when `sent`), so that a helper failing on the first does not lose it.
    struct NextPicture {
        UniqueFd fd;
        int edge = 0;
        double atSeconds = -1;
        std::uint32_t jobId = 0;
        bool sent = false;
    };
    std::optional<NextPicture> next_;
    // Sends next_ to the helper as it is; false when the socket would not take it.
    bool SendNextPicture();
    // The job out is answered: next_ becomes the job out.
    void PromoteNextPicture();
    // Helpers killed but not yet reaped (a kill takes effect within moments).
    std::vector<pid_t> dying_;
    // A worker of options_.group: not this process's child, so known by a pid file
    // descriptor (taken when it says ready), which no reuse of its number can mislead.
    bool forked_ = false;
    UniqueFd pidfd_;
    std::vector<UniqueFd> dyingForked_;
};

// Waits at most `limit` until one of `clients` has something for its Poll; true when one has.
bool AwaitAny(const std::vector<const LookJudgeClient*>& clients, std::chrono::milliseconds limit);

// Starts `helper` with `args` (argv[0] first), an empty environment, /dev/null as 0, 1, 2
// and `socket` as descriptor 3, nothing else; 0 or the error number.
int SpawnJudgeHelper(const std::string& helper, std::vector<std::string> args, int socket, pid_t* pid);

// Where vexilo-judge is: beside the running program (a build tree), else
// <program's folder>/../libexec/vexilo/vexilo-judge (installed). Empty when neither exists.
std::string FindJudgeHelper();

} // namespace vx
