#pragma once
#include "look/Look.h"
#include "platform/UniqueFd.h"
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vx {

// Judges files in the helper program vexilo-judge, started on demand with a clean
// environment and nothing but its socket; a job past its wall-clock budget, a crash, an
// early end or a garbled answer kills the helper (it is started again by the next Submit)
// and makes the file not judged. Never waits in Submit, Poll or Cancel.
class LookJudgeClient : public LookJudge {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // The helper program; empty: FindJudgeHelper().
        std::string helperPath;
        // The model file handed to the helper; empty: the helper's own default place.
        std::string modelPath;
        // Wall-clock budgets, from the moment the helper has the job.
        Clock::duration pictureBudget = std::chrono::milliseconds(500);
        Clock::duration filmBudget = std::chrono::seconds(2);
        // From the helper's start to its ready message (loading the model).
        Clock::duration startBudget = std::chrono::seconds(10);
    };

    LookJudgeClient();
    explicit LookJudgeClient(Options options);
    ~LookJudgeClient() override;
    LookJudgeClient(const LookJudgeClient&) = delete;
    LookJudgeClient& operator=(const LookJudgeClient&) = delete;

    bool Prepare(std::string* errorText) override;
    bool Submit(int fd, LookKind kind) override;
    std::optional<LookVerdict> Poll() override;
    void Cancel() override;
    void Shutdown() override;

    // The helper's process id while one runs (for tests), else -1.
    pid_t HelperPid() const { return pid_; }

private:
    enum class State { Stopped, Starting, Idle, Busy };

    bool Start(std::string* errorText);
    void Kill();
    void ReapPending();
    // Reads the ready message if it is in; false when the helper failed to start
    // (`unconfined`: it refused, unable to confine itself).
    bool CheckReady(bool* ready, std::string* reason, bool* unconfined = nullptr);
    bool SendJob();
    void Fail();   // the job is answered not judged and the helper ended

    Options options_;
    State state_ = State::Stopped;
    pid_t pid_ = -1;
    UniqueFd socket_;
    Clock::time_point startDeadline_{};
    // The job waiting for the helper to come up, or sent and not yet answered.
    UniqueFd jobFd_;
    LookKind jobKind_ = LookKind::Picture;
    bool jobOutstanding_ = false;
    std::uint32_t jobId_ = 0;
    Clock::time_point jobDeadline_{};
    std::optional<LookVerdict> answer_;
    // Helpers killed but not yet reaped (a kill takes effect within moments).
    std::vector<pid_t> dying_;
};

// Where vexilo-judge is: beside the running program (a build tree), else
// <program's folder>/../libexec/vexilo/vexilo-judge (installed). Empty when neither exists.
std::string FindJudgeHelper();

} // namespace vx
