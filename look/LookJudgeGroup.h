#pragma once
#include "look/LookJudgeClient.h"
#include "platform/UniqueFd.h"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vx {

// One vexilo-judge started with --fork-workers: it loads the model and the decoders once,
// fences itself in, and makes a worker process for each socket it is sent, so that the
// model's memory and the libraries' are shared between the workers instead of loaded by
// each. The workers are its children, not the window's: it reports each one's end (its
// wait status), and each dies with it. Started when the first worker is asked for; ended by
// Stop (and with the window).
class LookJudgeGroup {
public:
    LookJudgeGroup(std::string helperPath, std::string modelPath);
    ~LookJudgeGroup();
    LookJudgeGroup(const LookJudgeGroup&) = delete;
    LookJudgeGroup& operator=(const LookJudgeGroup&) = delete;

    // The window's end of a new worker's socket (the worker says ready on it as a lone
    // helper does, with its process id in the credentials the kernel adds); the forking
    // helper is started first when none runs. Invalid when it cannot be started.
    UniqueFd NewWorker();
    // True when `pid` is a worker of the running forking helper (its parent is the helper).
    bool Owns(pid_t pid) const;
    // How worker `pid` ended, when the forking helper has said so within `wait`.
    std::optional<int> EndStatus(pid_t pid, std::chrono::milliseconds wait);
    // Ends the forking helper (and with it every worker) and reaps it.
    void Stop();

    // The forking helper's process id while it runs (for tests), else -1.
    pid_t Pid() const { return pid_; }

private:
    bool Start();
    bool Running();
    void ReadEnds();

    std::string helperPath_, modelPath_;
    pid_t pid_ = -1;
    UniqueFd control_;
    std::vector<std::pair<pid_t, int>> ended_;   // the latest ends reported, pid and status
};

// What makes each of `workers` judges for a LookJudgePool: with more than one, workers of
// one forking helper (LookJudgeGroup); with one, a lone helper as before.
// `options` are each worker's (its helper and model taken for the forking helper too).
std::function<std::unique_ptr<LookJudge>()> LookJudgeFactory(int workers, LookJudgeClient::Options options = {});

} // namespace vx
